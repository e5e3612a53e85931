# Registers the cases of one GoogleTest executable with CTest, a suite at a
# time. Run after each build of the executable (cmake -P) and, if the list of
# cases to keep alone has changed since, when CTest reads the tests.
#
# Every CTest test is one process, and a process of the sanitizer build costs
# a few tenths of a second to start and to check for leaks at its exit: run
# one by one, the short cases would spend more time there than in their own
# code. So the cases of a suite run together, GROUP_SIZE at most in one
# process, as the test "<suite>.*" (or "<suite>.*(2)", ... when a suite needs
# more than one). A case stays a test of its own when it is named in ALONE_FILE
# (cases with a cost, a fixture or a limit of their own), matches ALONE_REGEX
# (it then gets ALONE_TIMEOUT) or is disabled.
#
# Variables: EXE, OUT (the CTest file written), WORKDIR, LABELS (items
# separated by "|"), TIMEOUT (limit of one test), ALONE_FILE, ALONE_REGEX,
# ALONE_TIMEOUT, CI (ON: a skipped case fails), GROUP_SIZE; SHUFFLE_DIR,
# SHUFFLE_PARTS (default 1), SHUFFLE_TIMEOUT for the shuffled whole runs,
# whose seed the file written leaves to the variable AT_SHUFFLE_SEED_NOW of
# the file that includes it (set at configure time, from the commit).
#
# The shuffled whole run "<exe>.shuffled" (or "<exe>.shuffled(k/n)" when
# split by suites into n parts) runs every case but those named in
# ALONE_FILE in one process, shuffled with the seed of the configuration, in SHUFFLE_DIR: a
# case that depends on what an earlier one left in the process fails there.
# The cases named alone are left out: they have a cost that a second run
# would add to the CI's time, or a fixture of another test.

cmake_policy(VERSION 3.25)

execute_process(COMMAND "${EXE}" --gtest_list_tests
  WORKING_DIRECTORY "${WORKDIR}"
  RESULT_VARIABLE status OUTPUT_VARIABLE listing ERROR_VARIABLE errors
  TIMEOUT 60)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "Listing the cases of ${EXE} failed (${status}):\n${listing}${errors}")
endif()

set(alone "")
if(ALONE_FILE AND EXISTS "${ALONE_FILE}")
  file(STRINGS "${ALONE_FILE}" alone)
endif()
string(REPLACE "|" ";" labels "${LABELS}")

# Quoting of a value inside the written file.
macro(_at_bracket var value)
  set(${var} "[==[${value}]==]")
endmacro()

set(text "")
set(names "")
set(properties "WORKING_DIRECTORY [==[${WORKDIR}]==] LABELS [==[${labels}]==]")
if(CI)
  string(APPEND properties " FAIL_REGULAR_EXPRESSION [==[\\[  SKIPPED \\]]==]")
else()
  string(APPEND properties " SKIP_REGULAR_EXPRESSION [==[\\[  SKIPPED \\]]==]")
endif()

function(_at_add name filter timeout)
  set(extra "")
  if(ARGC GREATER 3)
    set(extra " ${ARGV3}")
  endif()
  string(APPEND text "add_test([==[${name}]==] [==[${EXE}]==] [==[--gtest_filter=${filter}]==])\n")
  string(APPEND text "set_tests_properties([==[${name}]==] PROPERTIES ${properties} TIMEOUT ${timeout}${extra})\n")
  set(text "${text}" PARENT_SCOPE)
  list(APPEND names "${name}")
  set(names "${names}" PARENT_SCOPE)
endfunction()

# One suite's pending cases become one or more grouped tests.
set(part 0)
set(group "")
set(group_size 0)
function(_at_flush suite)
  if(group_size EQUAL 0)
    return()
  endif()
  math(EXPR part "${part} + 1")
  set(name "${suite}.*")
  if(part GREATER 1)
    set(name "${suite}.*(${part})")
  endif()
  string(JOIN ":" filter ${group})
  _at_add("${name}" "${filter}" ${TIMEOUT})
  set(text "${text}" PARENT_SCOPE)
  set(names "${names}" PARENT_SCOPE)
  set(part ${part} PARENT_SCOPE)
  set(group "" PARENT_SCOPE)
  set(group_size 0 PARENT_SCOPE)
endfunction()

string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(suite "")
set(shuffle_suites "")      # suites with a case of the shuffled run
set(shuffle_left_out "")    # cases named alone
foreach(line IN LISTS lines)
  if(line MATCHES "^([^ #][^ ]*)\\.( .*)?$")
    _at_flush("${suite}")
    set(suite "${CMAKE_MATCH_1}")
    set(part 0)
  elseif(line MATCHES "^  ([^ ]+)" AND NOT suite STREQUAL "")
    set(full "${suite}.${CMAKE_MATCH_1}")
    if(NOT full MATCHES "(^|[./])DISABLED_")
      if(full IN_LIST alone)
        list(APPEND shuffle_left_out "${full}")
      elseif(NOT "${suite}" IN_LIST shuffle_suites)
        list(APPEND shuffle_suites "${suite}")
      endif()
    endif()
    if(full MATCHES "(^|[./])DISABLED_")
      _at_add("${full}" "${full}" ${TIMEOUT} "DISABLED TRUE")
    elseif(full IN_LIST alone)
      _at_add("${full}" "${full}" ${TIMEOUT})
    elseif(NOT ALONE_REGEX STREQUAL "" AND full MATCHES "${ALONE_REGEX}")
      _at_add("${full}" "${full}" ${ALONE_TIMEOUT})
    else()
      list(APPEND group "${full}")
      math(EXPR group_size "${group_size} + 1")
      if(group_size EQUAL GROUP_SIZE)
        _at_flush("${suite}")
      endif()
    endif()
  endif()
endforeach()
_at_flush("${suite}")

# The shuffled whole runs, the suites dealt out in turn among the parts.
if(SHUFFLE_DIR AND shuffle_suites)
  get_filename_component(exe_name "${EXE}" NAME)
  if(NOT SHUFFLE_PARTS)
    set(SHUFFLE_PARTS 1)
  endif()
  list(LENGTH shuffle_suites nsuites)
  if(SHUFFLE_PARTS GREATER nsuites)
    set(SHUFFLE_PARTS ${nsuites})
  endif()
  string(JOIN ":" negative ${shuffle_left_out})
  if(negative)
    set(negative "-${negative}")
  endif()
  set(shuffle_properties "WORKING_DIRECTORY [==[${SHUFFLE_DIR}]==] LABELS [==[${labels};shuffled]==]")
  if(CI)
    string(APPEND shuffle_properties " FAIL_REGULAR_EXPRESSION [==[\\[  SKIPPED \\]]==]")
  else()
    string(APPEND shuffle_properties " SKIP_REGULAR_EXPRESSION [==[\\[  SKIPPED \\]]==]")
  endif()
  math(EXPR last "${nsuites} - 1")
  foreach(k RANGE 1 ${SHUFFLE_PARTS})
    # Suites k, k + n, k + 2n, ... (1-based): the long suites of a folder,
    # often written side by side, fall into different parts.
    set(positive "")
    math(EXPR first "${k} - 1")
    foreach(i RANGE ${first} ${last} ${SHUFFLE_PARTS})
      list(GET shuffle_suites ${i} s)
      list(APPEND positive "${s}.*")
    endforeach()
    string(JOIN ":" positive ${positive})
    set(name "${exe_name}.shuffled")
    if(SHUFFLE_PARTS GREATER 1)
      set(name "${name}(${k}/${SHUFFLE_PARTS})")
    endif()
    if(SHUFFLE_PARTS EQUAL 1)
      set(positive "*")
    endif()
    string(APPEND text "add_test([==[${name}]==] [==[${EXE}]==] [==[--gtest_filter=${positive}${negative}]==] "
                       "--gtest_shuffle \"--gtest_random_seed=\${AT_SHUFFLE_SEED_NOW}\")\n")
    string(APPEND text "set_tests_properties([==[${name}]==] PROPERTIES ${shuffle_properties} "
                       "TIMEOUT ${SHUFFLE_TIMEOUT})\n")
  endforeach()
endif()

file(WRITE "${OUT}" "${text}")
