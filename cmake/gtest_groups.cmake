# Run after a GoogleTest program links: lists its tests and writes the CTest file that declares
# them in groups, a suite to a test, a long suite cut into runs of GROUP tests. Every test still
# has a fresh fixture; a group shares only the process, whose start (the sanitizers and the
# libraries loaded) cost more than most tests themselves when each had one of its own.
#   -DPROGRAM=<file> -DOUTPUT=<ctest file> -DPREFIX=<name prefix> -DWORKDIR=<folder>
#   -DLABELS=<labels, comma-separated> -DFIXTURE=<fixture> -DGROUP=<tests a group>
execute_process(COMMAND "${PROGRAM}" --gtest_list_tests WORKING_DIRECTORY "${WORKDIR}"
                OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE status TIMEOUT 60)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "listing the tests of ${PROGRAM} failed (${status}):\n${listing}\n${errors}")
endif()
string(REPLACE "," ";" labels "${LABELS}")

set(script "")
set(suite "")
set(names "")
# One add_test for the names gathered so far.
macro(flush_group)
  list(LENGTH names count)
  if(count GREATER 0)
    math(EXPR group_index "${group_index} + 1")
    set(test_name "${PREFIX}.${suite}")
    if(group_index GREATER 1 OR split_suite)
      string(APPEND test_name "#${group_index}")
    endif()
    list(JOIN names ":" filter)
    string(APPEND script "add_test([==[${test_name}]==] \"${PROGRAM}\" [==[--gtest_filter=${filter}]==])\n")
    string(APPEND script "set_tests_properties([==[${test_name}]==] PROPERTIES WORKING_DIRECTORY \"${WORKDIR}\" "
                         "FIXTURES_REQUIRED ${FIXTURE}")
    if(labels)
      string(APPEND script " LABELS [==[${labels}]==]")
    endif()
    string(APPEND script ")\n")
    set(names "")
  endif()
endmacro()

string(REPLACE "\n" ";" lines "${listing}")
set(suite_tests "")
foreach(line IN LISTS lines)
  # "Suite." (a typed suite adds "  # TypeParam = ..."), then "  test" lines.
  if(line MATCHES "^([^ #][^ ]*)\\.( .*)?$")
    list(APPEND suite_tests "SUITE ${CMAKE_MATCH_1}")
  elseif(line MATCHES "^  ([^ ]+)")
    list(APPEND suite_tests "TEST ${CMAKE_MATCH_1}")
  endif()
endforeach()

# Counting each suite first, so a suite that must be cut says so in every group's name.
set(current "")
foreach(entry IN LISTS suite_tests)
  if(entry MATCHES "^SUITE (.*)$")
    set(current "${CMAKE_MATCH_1}")
    set(size_${current} 0)
  elseif(entry MATCHES "^TEST " AND NOT current STREQUAL "")
    math(EXPR size_${current} "${size_${current}} + 1")
  endif()
endforeach()

foreach(entry IN LISTS suite_tests)
  if(entry MATCHES "^SUITE (.*)$")
    flush_group()
    set(suite "${CMAKE_MATCH_1}")
    set(group_index 0)
    set(split_suite FALSE)
    if(size_${suite} GREATER GROUP)
      set(split_suite TRUE)
    endif()
  elseif(entry MATCHES "^TEST (.*)$")
    set(test "${CMAKE_MATCH_1}")
    # A disabled test stays out, as GoogleTest itself leaves it out.
    if(suite MATCHES "^DISABLED_" OR test MATCHES "^DISABLED_")
      continue()
    endif()
    list(APPEND names "${suite}.${test}")
    list(LENGTH names count)
    if(count EQUAL GROUP)
      flush_group()
    endif()
  endif()
endforeach()
flush_group()
file(WRITE "${OUTPUT}" "${script}")
