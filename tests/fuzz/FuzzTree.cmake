# The fuzz tree: the libraries the fuzz targets reach, instrumented for libFuzzer's coverage and
# built with ASan and UBSan, and the targets themselves linked with libFuzzer's driver. Nothing
# else is built here. scripts/fuzz configures it:
#   cmake -S . -B build-fuzz -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DPARVO_FUZZ=ON
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  message(FATAL_ERROR "PARVO_FUZZ needs clang, whose libFuzzer the targets link")
endif()

# Little optimisation and line tables only: the tree is rebuilt in CI, and a report needs lines,
# not variables.
foreach(config DEBUG RELEASE RELWITHDEBINFO MINSIZEREL)
  set(CMAKE_C_FLAGS_${config} "-O1 -g1")
  set(CMAKE_CXX_FLAGS_${config} "-O1 -g1")
endforeach()
add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
                    -fno-sanitize-recover=all -Wno-mismatched-tags)
add_link_options(-fsanitize=address,undefined)

# Only what a target links is built: the folders' programs and tests stay out of "all".
foreach(dir platform/win32 platform/control platform/soui platform/wke platform/automation app events nfapi accel services
            standins/aes standins/companion)
  add_subdirectory(${dir} EXCLUDE_FROM_ALL)
endforeach()
# The encryption library stand-in is the outside world, not a reader of ours, and the companion
# unloads it after each use: coverage counters of an unloaded library would crash libFuzzer.
target_compile_options(aes PRIVATE -fno-sanitize=fuzzer-no-link)
# The web engine stand-in is the outside world too: no coverage of its own to steer by.
target_compile_options(parvo_wke PRIVATE -fno-sanitize=fuzzer-no-link)
add_subdirectory(tests/fuzz)
