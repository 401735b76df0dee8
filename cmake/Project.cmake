# Small helpers so that every folder declares its targets in a line or two.

include(GoogleTest)

# project_library(NAME [DIRS dir...] [LIBS lib...]): a static library of every .cpp in DIRS
# (default: the current folder).
function(project_library name)
  cmake_parse_arguments(ARG "" "" "DIRS;LIBS" ${ARGN})
  if(NOT ARG_DIRS)
    set(ARG_DIRS ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  set(sources)
  foreach(dir ${ARG_DIRS})
    file(GLOB found CONFIGURE_DEPENDS ${dir}/*.cpp)
    list(APPEND sources ${found})
  endforeach()
  add_library(${name} STATIC ${sources})
  target_link_libraries(${name} PUBLIC ${ARG_LIBS})
endfunction()

# project_test(NAME [WALL_CLOCK] LIBS lib...): one GoogleTest program of every .cpp in the current
# folder; each of its cases is a test of its own to ctest, named NAME.Suite.Case, so that
# `ctest -R 'pc_tests\.Pit'` runs a few. WALL_CLOCK: its cases measure real time (pacing, a
# window, a terminal), so ctest runs each of them alone, never beside a busy sanitized test.
function(project_test name)
  cmake_parse_arguments(ARG "WALL_CLOCK" "" "LIBS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} kit_test_main)
  set(properties)
  if(ARG_WALL_CLOCK)
    set(properties PROPERTIES RUN_SERIAL TRUE)
  endif()
  # The cases are listed when ctest runs, not at each build, so that a build only builds.
  gtest_discover_tests(${name} TEST_PREFIX "${name}." NO_PRETTY_VALUES DISCOVERY_MODE PRE_TEST
                       ${properties})
endfunction()

# project_bench(NAME SOURCES src... LIBS lib...): a Google Benchmark program (skipped when the
# library is not installed).
function(project_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  if(NOT TARGET benchmark::benchmark)
    return()
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} benchmark::benchmark benchmark::benchmark_main)
  # `make bench` builds the `benchmarks` target and runs every bench/*_bench program.
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
  add_dependencies(benchmarks ${name})
endfunction()

# project_fuzz(NAME SOURCE src LIBS lib...): with FUZZ, a libFuzzer program fuzz_NAME; always a
# replay program replay_NAME that runs the target once per file named on its command line, and a
# test that replays every kept input in fuzz/regressions/NAME/.
function(project_fuzz name)
  cmake_parse_arguments(ARG "" "SOURCE" "LIBS" ${ARGN})
  if(FUZZ)
    add_executable(fuzz_${name} ${ARG_SOURCE})
    target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
    target_link_libraries(fuzz_${name} PRIVATE ${ARG_LIBS})
  endif()
  add_executable(replay_${name} ${ARG_SOURCE} ${CMAKE_SOURCE_DIR}/fuzz/replay_main.cpp)
  target_link_libraries(replay_${name} PRIVATE ${ARG_LIBS})
  set(kept ${CMAKE_SOURCE_DIR}/fuzz/regressions/${name})
  if(EXISTS ${kept})
    add_test(NAME replay_${name} COMMAND replay_${name} ${kept})
  endif()
endfunction()
