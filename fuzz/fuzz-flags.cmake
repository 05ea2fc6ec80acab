# Included by the top-level CMakeLists.txt before any program folder when
# ZELMORA_FUZZ is on: every library is compiled with libFuzzer's coverage and
# with AddressSanitizer and UndefinedBehaviorSanitizer, so that a fault in any
# of them stops a fuzz target.
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  message(FATAL_ERROR "ZELMORA_FUZZ needs clang (libFuzzer): configure with "
                      "-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++")
endif()
add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
                    -fno-omit-frame-pointer -g)
add_link_options(-fsanitize=address,undefined)
