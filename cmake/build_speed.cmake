# Build time. Most files include the same Qt and standard headers, and parsing
# them was a large part of each file's compile time: they are compiled once
# into a precompiled header that the product's libraries, the tests and the
# benchmarks reuse. <QTest> stays out: it reads definitions that differ from
# one test folder to the next, and a header compiled with other definitions
# cannot be reused. Builds made once and thrown away (CI, the sanitizer pass)
# may add -DCMAKE_UNITY_BUILD=ON on top.
# The Windows build (the program alone, a few dozen files) goes without: there
# every file still has to compile from its own includes.
if(WIN32)
  option(QUILLMERE_PCH "Precompile the headers most files include" OFF)
else()
  option(QUILLMERE_PCH "Precompile the headers most files include" ON)
endif()

set(qm_pch_headers
  <algorithm> <array> <atomic> <chrono> <functional> <future> <memory> <mutex>
  <optional> <string> <string_view> <thread> <utility> <vector>
  <QApplication> <QByteArray> <QCoreApplication> <QDateTime> <QDir> <QFile>
  <QFileInfo> <QGuiApplication> <QHBoxLayout> <QImage> <QKeySequence> <QLabel>
  <QList> <QLoggingCategory> <QObject>
  <QPainter> <QPoint> <QPointer> <QProcess> <QPushButton> <QRegularExpression>
  <QScreen> <QString> <QStringList> <QTemporaryDir> <QThread> <QTimer> <QUrl>
  <QVBoxLayout> <QWidget>)

if(QUILLMERE_PCH)
  # ccache caches a file built with a precompiled header only when told that
  # the header's defines and time macros may be ignored, and that a header
  # made just before (the precompiled one) may be trusted; said here for these
  # builds alone rather than in the user's ccache configuration.
  if(CMAKE_CXX_COMPILER_LAUNCHER MATCHES "ccache")
    set(CMAKE_CXX_COMPILER_LAUNCHER
        env CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
        ${CMAKE_CXX_COMPILER_LAUNCHER})
    if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
      add_compile_options(-Xclang -fno-pch-timestamp)
    endif()
  endif()

  # The donor: an empty file with the Qt modules every target reusing its
  # header has. A header is reused only where each definition it was compiled
  # with is there too (a target may have more, as D-Bus or Test add).
  set(stub ${CMAKE_BINARY_DIR}/qm_pch.cpp)
  file(CONFIGURE OUTPUT ${stub} CONTENT "// Only here to carry the precompiled header.\n")
  add_library(qm_pch OBJECT ${stub})
  target_link_libraries(qm_pch PRIVATE Qt6::Widgets)
  target_precompile_headers(qm_pch PRIVATE ${qm_pch_headers})
endif()

# qm_precompiled_headers(TARGET...): each TARGET, which must link Qt's Widgets,
# uses the shared precompiled header. A target compiled with the
# fuzzer's coverage cannot, and gets one of its own.
function(qm_precompiled_headers)
  if(QUILLMERE_PCH)
    foreach(target ${ARGN})
      get_target_property(options ${target} COMPILE_OPTIONS)
      if(options MATCHES "-fsanitize=fuzzer")
        target_precompile_headers(${target} PRIVATE ${qm_pch_headers})
      else()
        target_precompile_headers(${target} REUSE_FROM qm_pch)
      endif()
    endforeach()
  endif()
endfunction()
