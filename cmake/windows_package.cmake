# The folder a Windows user unpacks and runs: quillmere.exe, the Qt DLLs, the
# platform, style and TLS plugins, and the mingw-w64 runtime. `cpack -G ZIP`
# in the build folder makes the zip.
install(TARGETS quillmere RUNTIME DESTINATION .)

foreach(module Core Gui Widgets Network)
  install(FILES $<TARGET_FILE:Qt6::${module}> DESTINATION .)
endforeach()

# Qt looks for plugins in <folder of the exe>/<type>.
set(_qm_plugins
  QWindowsIntegrationPlugin platforms
  QWindowsVistaStylePlugin styles
  QSchannelBackendPlugin tls
)
while(_qm_plugins)
  list(POP_FRONT _qm_plugins plugin type)
  if(TARGET Qt6::${plugin})
    install(FILES $<TARGET_FILE:Qt6::${plugin}> DESTINATION ${type})
  elseif(NOT plugin STREQUAL "QWindowsVistaStylePlugin")
    message(FATAL_ERROR "The Windows build needs the Qt plugin ${plugin}")
  endif()
endwhile()

# The compiler's own runtime, which the program and Qt link against.
foreach(dll libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll}
                  OUTPUT_VARIABLE dll_path OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT IS_ABSOLUTE "${dll_path}" OR NOT EXISTS "${dll_path}")
    message(FATAL_ERROR "mingw-w64 runtime ${dll} not found")
  endif()
  file(REAL_PATH "${dll_path}" dll_path)
  install(FILES ${dll_path} DESTINATION .)
endforeach()

# CPACK_STRIP_FILES covers only our own targets: strip the copied DLLs too
# (the mingw runtime ships with its symbols, libstdc++ alone is 23 MB).
install(CODE "
  file(GLOB_RECURSE _qm_dlls \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/*.dll\")
  foreach(_qm_dll IN LISTS _qm_dlls)
    execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-unneeded \"\${_qm_dll}\" COMMAND_ERROR_IS_FATAL ANY)
  endforeach()")

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME quillmere)
set(CPACK_PACKAGE_VENDOR "Quillmere developers")
set(CPACK_PACKAGE_FILE_NAME quillmere-${PROJECT_VERSION}-win64)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_STRIP_FILES ON)

# `cpack -G NSIS` makes quillmere-<version>-win64-setup.exe with Debian's
# makensis. CMake's own template installs for all users only (it asks for an
# administrator); ours in cmake/nsis/ installs for the one user.
set(CPACK_MODULE_PATH ${CMAKE_CURRENT_LIST_DIR}/nsis)
set(CPACK_PACKAGE_INSTALL_DIRECTORY Quillmere)
set(CPACK_PACKAGE_INSTALL_REGISTRY_KEY Quillmere)
set(CPACK_NSIS_DISPLAY_NAME Quillmere)
set(CPACK_NSIS_PACKAGE_NAME Quillmere)
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/nsis/per_generator.cmake)
include(CPack)
