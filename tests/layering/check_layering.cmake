# Reads the #include lines of the product folders and fails when one reaches
# a folder that is not below it (or beside it on the same floor).
#   cmake -DSOURCE_DIR=<repository> -P check_layering.cmake
#
# Floors, from the ground up: core; settings, capture, overlay, hotkey; summary; app.
# A folder may include itself and any folder on a lower floor.

if(NOT SOURCE_DIR)
  message(FATAL_ERROR "SOURCE_DIR is not set")
endif()

set(floor_core 0)
set(floor_settings 1)
set(floor_capture 1)
set(floor_overlay 1)
set(floor_hotkey 1)
set(floor_summary 2)
set(floor_app 3)
set(folders core settings capture overlay hotkey summary app)

set(violations "")
set(checked 0)
foreach(folder IN LISTS folders)
  file(GLOB_RECURSE sources RELATIVE "${SOURCE_DIR}"
       "${SOURCE_DIR}/${folder}/*.h" "${SOURCE_DIR}/${folder}/*.cpp")
  foreach(source IN LISTS sources)
    math(EXPR checked "${checked} + 1")
    file(STRINGS "${SOURCE_DIR}/${source}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line IN LISTS lines)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*$" "\\1" included "${line}")
      if(NOT included MATCHES "/")
        continue() # beside the file itself: generated moc output and the like
      endif()
      string(REGEX REPLACE "/.*$" "" target "${included}")
      if(DEFINED floor_${target})
        if(target STREQUAL folder)
          continue()
        endif()
        if(floor_${target} LESS floor_${folder})
          continue()
        endif()
      endif()
      list(APPEND violations "${source}: #include \"${included}\" (${folder} may not include ${target}/)")
    endforeach()
  endforeach()
endforeach()

if(checked EQUAL 0)
  message(FATAL_ERROR "no product sources found under ${SOURCE_DIR}")
endif()
if(violations)
  list(JOIN violations "\n  " text)
  message(FATAL_ERROR "Includes that reach upward or sideways:\n  ${text}")
endif()
message(STATUS "${checked} files, every include on its own floor or below")
