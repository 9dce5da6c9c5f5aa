# Shared settings for every target of the project.

set(KWB_WARNINGS -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion
    -Wformat=2 -Wundef -Wcast-qual -Wnon-virtual-dtor -Woverloaded-virtual)

if(KWB_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "KWB_FUZZ needs clang (CC=clang CXX=clang++)")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

if(KWB_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

# kwb_target(<target>): warnings for one of our own targets.
function(kwb_target target)
  target_compile_options(${target} PRIVATE ${KWB_WARNINGS})
endfunction()

# kwb_library(<name> SOURCES ... [DEPS ...]): a static library of one subsystem folder. Its
# headers are included by folder from the program's root (KWB_INCLUDE_ROOT, set by the
# program's CMakeLists), as in "sectors/sector.h".
function(kwb_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  if(KWB_INCLUDE_ROOT)
    target_include_directories(${name} PUBLIC ${KWB_INCLUDE_ROOT})
  else()
    target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  kwb_target(${name})
endfunction()

# kwb_test(<name> SOURCES ... [DEPS ...] [PROPERTIES ...]): a GoogleTest binary registered
# with CTest; PROPERTIES (pairs of a test property and its value) go to each of its tests.
function(kwb_test name)
  if(NOT KWB_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PROPERTIES" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gmock GTest::gtest_main)
  target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR} ${KWB_INCLUDE_ROOT})
  kwb_target(${name})
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
                       PROPERTIES ENVIRONMENT "KWB_TEST_TMP=${CMAKE_CURRENT_BINARY_DIR}/CaseTmp"
                                  ${ARG_PROPERTIES})
endfunction()

# kwb_benchmark(<name> SOURCES ... [DEPS ...]): a Google Benchmark binary (not run by CTest).
function(kwb_benchmark name)
  if(NOT KWB_BENCHMARKS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} benchmark::benchmark)
  kwb_target(${name})
endfunction()

# kwb_fuzzer(<name> SOURCES ... [DEPS ...] [CORPUS dir] [SECONDS n]): a libFuzzer target and a
# CTest case that runs it for a bounded time over its seed corpus.
function(kwb_fuzzer name)
  if(NOT KWB_FUZZ)
    return()
  endif()
  cmake_parse_arguments(ARG "" "CORPUS;SECONDS" "SOURCES;DEPS" ${ARGN})
  if(NOT ARG_SECONDS)
    set(ARG_SECONDS 60)
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  kwb_target(${name})
  set(work ${CMAKE_CURRENT_BINARY_DIR}/${name}-corpus)
  if(NOT ARG_CORPUS)
    set(ARG_CORPUS ${CMAKE_CURRENT_BINARY_DIR}/${name}-no-seeds)  # starts from nothing
  endif()
  add_test(NAME ${name}
           COMMAND ${CMAKE_SOURCE_DIR}/tools/run-fuzzer $<TARGET_FILE:${name}> ${ARG_CORPUS}
                   ${work} ${ARG_SECONDS})
  set_tests_properties(${name} PROPERTIES LABELS fuzz TIMEOUT 900)
endfunction()
