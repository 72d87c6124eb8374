# parvo_dist(target [DLL name.dll]): place a program or shared object in the program folder.
# Shared objects keep their Windows file names, since the code loads them by those names.
function(parvo_dist target)
  cmake_parse_arguments(ARG "" "DLL" "" ${ARGN})
  set_target_properties(${target} PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY ${PARVO_DIST_DIR}
    LIBRARY_OUTPUT_DIRECTORY ${PARVO_DIST_DIR})
  if(ARG_DLL)
    get_filename_component(base ${ARG_DLL} NAME_WE)
    get_filename_component(ext ${ARG_DLL} LAST_EXT)
    set_target_properties(${target} PROPERTIES PREFIX "" OUTPUT_NAME ${base} SUFFIX ${ext})
  endif()
endfunction()

# parvo_add_tests(NAME name LABEL label SOURCES ... LIBS ... [DEPENDS target...] [CONCURRENT])
# One GoogleTest executable; each test case becomes a ctest test carrying the label.
# CONCURRENT marks the tests of concurrent code; the sanitizer builds (PARVO_CONCURRENT_ONLY)
# build and register only those.
function(parvo_add_tests)
  cmake_parse_arguments(ARG "CONCURRENT" "NAME;LABEL" "SOURCES;LIBS;DEPENDS" ${ARGN})
  if(PARVO_CONCURRENT_ONLY AND NOT ARG_CONCURRENT)
    return()
  endif()
  # (Their units are not compiled together: the Windows layer's socket headers and the system's
  # must stay in separate units.)
  add_executable(${ARG_NAME} ${ARG_SOURCES})
  set_property(GLOBAL APPEND PROPERTY PARVO_TEST_PROGRAMS ${ARG_NAME})
  target_link_libraries(${ARG_NAME} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  set_target_properties(${ARG_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  target_compile_definitions(${ARG_NAME} PRIVATE
    PARVO_DIST_DIR="${PARVO_DIST_DIR}" PARVO_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  # Nearly every unit parses these two, which cost about as much as the rest of a unit.
  target_precompile_headers(${ARG_NAME} PRIVATE <gtest/gtest.h> <nlohmann/json.hpp>)
  if(ARG_DEPENDS)
    add_dependencies(${ARG_NAME} ${ARG_DEPENDS})
  endif()
  # Parameterised tests are named by their cases' names, not by dumps of their parameters.
  # The tests keep the program's idle-priority loops at the normal priority (see the README).
  gtest_discover_tests(${ARG_NAME}
    PROPERTIES LABELS ${ARG_LABEL} TIMEOUT 120 ENVIRONMENT PARVO_TEST_NORMAL_PRIORITY=1
    DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES)
endfunction()

# parvo_tests: every test program of this tree and what its tests run (their DEPENDS), and
# nothing else; the sanitizer trees build this rather than everything.
function(parvo_add_tests_target)
  get_property(programs GLOBAL PROPERTY PARVO_TEST_PROGRAMS)
  add_custom_target(parvo_tests)
  if(programs)
    add_dependencies(parvo_tests ${programs})
  endif()
endfunction()

# parvo_build_lean(target...): for the stand-ins, whose own speed matters to no test. Their units
# are compiled together in batches, so the heavy headers they all include (Asio, Beast,
# nlohmann-json) are parsed and instantiated once per batch instead of once per unit, and at
# -O1, which compiles that template code in about two thirds of the time of -O2.
function(parvo_build_lean)
  foreach(target ${ARGN})
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
    target_compile_options(${target} PRIVATE $<$<NOT:$<CONFIG:Debug>>:-O1>)
  endforeach()
endfunction()

# parvo_build_unsanitized(target): a stand-in that only plays the other side for the tests of our
# code and whose own tests are not among the concurrent ones. The sanitizer trees compile it
# without instrumentation, whose build cost more than the tests it serves, but still link the
# sanitizer's runtime: it loads the tree's instrumented aes.dll, which needs that runtime first.
function(parvo_build_unsanitized target)
  get_target_property(options ${target} COMPILE_OPTIONS)
  if(options)
    list(FILTER options EXCLUDE REGEX "^-f(no-)?sanitize")
    set_target_properties(${target} PROPERTIES COMPILE_OPTIONS "${options}")
  endif()
endfunction()
