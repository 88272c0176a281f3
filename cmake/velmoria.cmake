# velmoria_library(<name> SOURCES <files...> DEPS <targets...>)
# One static library per subsystem folder, built with the shared precompiled header.
function(velmoria_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  target_precompile_headers(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src/core/pch.h)
endfunction()

# velmoria_test(<name> SOURCES <files...> DEPS <targets...>)
# One GoogleTest executable per folder; CTest lists each case on its own.
function(velmoria_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)  # "support/..." helpers
  target_precompile_headers(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src/core/pch.h)
  target_compile_definitions(${name} PRIVATE VELMORIA_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
                                             VELMORIA_BINARY_DIR="${PROJECT_BINARY_DIR}")
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                       PROPERTIES LABELS "${ARG_LABELS}")
endfunction()

# velmoria_bench(<name> SOURCES <files...> DEPS <targets...>)
function(velmoria_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} benchmark::benchmark benchmark::benchmark_main)
endfunction()
