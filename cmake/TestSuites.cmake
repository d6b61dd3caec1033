# Writes a ctest file for a GoogleTest program: the program lists its tests,
# and each suite of quick tests runs in a process of its own with a filter
# naming its tests. A process per suite, not per test: a sanitizer build
# spends a third of a second starting each process (the address sanitizer's
# globals, the leak check at exit), more than most unit tests take. The
# end-to-end tests (any label but "unit") take seconds each and run one per
# process, so that a suite of them spreads over the cores.
# Run after each link of the program, with
#   -D EXECUTABLE=<program> [-D EMULATOR=<wrapper;args>] -D FILTER=<gtest filter>
#   -D LABEL=<label> -D WORKING_DIR=<dir> -D TIMEOUT=<s> -D OUT=<ctest file>
# A test that skipped itself, or a suite whose every test did, reads as
# skipped. Larger suites are started first (ctest's COST), so that none is
# left running alone at the end.
cmake_minimum_required(VERSION 3.25)
set(listing ${EMULATOR} "${EXECUTABLE}" --gtest_list_tests "--gtest_filter=${FILTER}")
execute_process(COMMAND ${listing}
    WORKING_DIRECTORY "${WORKING_DIR}"
    TIMEOUT ${TIMEOUT}
    OUTPUT_VARIABLE listed
    ERROR_VARIABLE errors
    RESULT_VARIABLE failed)
if(failed)
    file(REMOVE "${OUT}")
    message(FATAL_ERROR "${EXECUTABLE} did not list its tests (${failed}):\n${listed}\n${errors}")
endif()

# The listing: a suite's line ("Suite." or "Prefix/Suite/0.", maybe with a
# "# TypeParam = ..." comment), then its tests indented by two spaces (maybe
# with a "# GetParam() = ..." comment).
string(REPLACE ";" "\\;" listed "${listed}")
string(REPLACE "\n" ";" lines "${listed}")
set(suites)
set(suite "")
foreach(line IN LISTS lines)
    string(REGEX REPLACE " *#.*$" "" line "${line}")
    if(line MATCHES "^  ([^ ]+)$")
        if(suite STREQUAL "")
            message(FATAL_ERROR "${EXECUTABLE}: a test outside a suite in its listing: ${line}")
        endif()
        list(APPEND "tests_${suite}" "${suite}.${CMAKE_MATCH_1}")
    elseif(line MATCHES "^([^ ]+)\\.$")
        set(suite "${CMAKE_MATCH_1}")
        if(NOT suite IN_LIST suites)
            list(APPEND suites "${suite}")
        endif()
    endif()
endforeach()

set(script "")
macro(add_one name filter count cost)
    set(command "")
    foreach(word IN LISTS EMULATOR ITEMS "${EXECUTABLE}" "--gtest_filter=${filter}")
        string(APPEND command " [==[${word}]==]")
    endforeach()
    if(${count} EQUAL 1)
        set(skipped "\\[  SKIPPED \\] 1 test, listed below")
    else()
        set(skipped "\\[  SKIPPED \\] ${count} tests, listed below")
    endif()
    string(APPEND script
        "add_test([==[${name}]==]${command})\n"
        "set_tests_properties([==[${name}]==] PROPERTIES WORKING_DIRECTORY [==[${WORKING_DIR}]==]"
        " LABELS [==[${LABEL}]==] SKIP_REGULAR_EXPRESSION [==[${skipped}]==] COST ${cost})\n")
endmacro()
foreach(suite IN LISTS suites)
    list(LENGTH "tests_${suite}" count)
    if(count EQUAL 0)
        continue()
    endif()
    if(LABEL STREQUAL "unit")
        list(JOIN "tests_${suite}" ":" names)
        add_one("${suite}" "${names}" ${count} ${count})
    else()
        # (An end-to-end test takes about as long as twenty unit tests.)
        foreach(test IN LISTS "tests_${suite}")
            add_one("${test}" "${test}" 1 20)
        endforeach()
    endif()
endforeach()
file(WRITE "${OUT}" "${script}")
