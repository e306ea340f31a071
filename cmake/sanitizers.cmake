# AddressSanitizer + UndefinedBehaviorSanitizer over the whole build
# (QUILLMERE_SANITIZE), and libFuzzer coverage for the fuzz targets
# (QUILLMERE_FUZZ, clang only). ./test.sh builds both into build-asan/.
option(QUILLMERE_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(QUILLMERE_FUZZ "Build the libFuzzer targets (clang)" OFF)

if(QUILLMERE_SANITIZE)
  # Any report stops the process: a test cannot pass over one.
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

# The coverage the fuzzer steers by goes only into the libraries the targets
# call (tests/fuzz/CMakeLists.txt), not into every test.
if(QUILLMERE_FUZZ AND NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  message(FATAL_ERROR "QUILLMERE_FUZZ needs clang (libFuzzer)")
endif()
