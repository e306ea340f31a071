# Cross-compiling for 64-bit Windows with Debian's mingw-w64, posix-thread flavour
# (std::thread and std::mutex need it; the win32 flavour lacks them).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(_mingw x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${_mingw}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_mingw}-g++-posix)
set(CMAKE_RC_COMPILER ${_mingw}-windres)
set(CMAKE_AR ${_mingw}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${_mingw}-ranlib CACHE FILEPATH "")
set(CMAKE_STRIP ${_mingw}-strip CACHE FILEPATH "")

# Libraries and headers only from the mingw sysroot and the cross-built Qt (and
# any prefix given in QUILLMERE_WIN_PREFIXES); build tools from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${_mingw})
if(DEFINED ENV{QUILLMERE_QT_WIN_PREFIX})
  list(APPEND CMAKE_FIND_ROOT_PATH $ENV{QUILLMERE_QT_WIN_PREFIX})
endif()
if(QUILLMERE_QT_WIN_PREFIX)
  list(APPEND CMAKE_FIND_ROOT_PATH ${QUILLMERE_QT_WIN_PREFIX})
endif()
if(QUILLMERE_WIN_PREFIXES)
  list(APPEND CMAKE_FIND_ROOT_PATH ${QUILLMERE_WIN_PREFIXES})
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
