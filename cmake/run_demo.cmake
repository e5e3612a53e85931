cmake_minimum_required(VERSION 3.25)
# Runs one demonstration program and checks its standard output against the
# expected lines (see at_add_demo_test in Modules.cmake).
#   cmake -DPROGRAM=<exe> -DARGS=<list> -DWORK_DIR=<dir> -DEXPECT=<file>
#         -DFILES=<list> -P run_demo.cmake
# Each line of the expected file is a regular expression that the output line
# of the same number must match as a whole (so that a CPU time can vary); the
# output must have exactly as many lines. Every name in FILES must then exist
# in the work folder and be non-empty.
string(REPLACE "|" ";" ARGS "${ARGS}")
string(REPLACE "|" ";" FILES "${FILES}")
file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")
execute_process(COMMAND "${PROGRAM}" ${ARGS}
  WORKING_DIRECTORY "${WORK_DIR}"
  OUTPUT_VARIABLE output
  ERROR_VARIABLE errors
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} ended with status ${status}\n${output}${errors}")
endif()

function(split_lines text out)
  string(REGEX REPLACE "\n$" "" text "${text}")
  string(REPLACE ";" "\\;" text "${text}")
  string(REPLACE "\n" ";" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

file(READ "${EXPECT}" patterns)
split_lines("${output}" got)
split_lines("${patterns}" want)
list(LENGTH got ngot)
list(LENGTH want nwant)
if(NOT ngot EQUAL nwant)
  message(FATAL_ERROR "${PROGRAM}: ${ngot} output lines, ${nwant} expected (${EXPECT})\n--- output:\n${output}")
endif()
if(nwant GREATER 0)
  math(EXPR last "${nwant} - 1")
  foreach(i RANGE ${last})
    list(GET got ${i} line)
    list(GET want ${i} pattern)
    if(NOT line MATCHES "^${pattern}$")
      math(EXPR number "${i} + 1")
      message(FATAL_ERROR "${PROGRAM}: output line ${number} is\n  '${line}'\nexpected to match\n  '${pattern}'")
    endif()
  endforeach()
endif()
foreach(name IN LISTS FILES)
  if(NOT EXISTS "${WORK_DIR}/${name}")
    message(FATAL_ERROR "${PROGRAM}: no file ${name} was written")
  endif()
  file(SIZE "${WORK_DIR}/${name}" size)
  if(size EQUAL 0)
    message(FATAL_ERROR "${PROGRAM}: file ${name} is empty")
  endif()
endforeach()
message(STATUS "${PROGRAM}: output as expected")
