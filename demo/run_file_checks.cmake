cmake_minimum_required(VERSION 3.25)
# Runs a demonstration program on what a user may meet and checks how it
# ends (see demo/CMakeLists.txt):
#   cmake -DPROGRAM=<exe> -DARGS=<list> -DWORK_DIR=<dir> -DMODE=<mode> [-DLIMIT=<blocks>]
#         [-DFORMER=<file>] [-DDONE=<line>] -P run_file_checks.cmake
# MODE "limit": under a file-size limit (ulimit -f LIMIT in sh, 512-byte
#   blocks; 8 unless given) the program ends with status 1 and a line that
#   names the file it could not write and the reason ("File too large"), and
#   leaves no temporary file of the atomic writer (".<name>.~part-XXXXXX",
#   ".<name>.~old-XXXXXX") behind. With FORMER, the working folder first
#   holds a user's file of that name, which the program fails to replace:
#   the line names it, and it stays byte for byte.
# MODE "keep": the first of ARGS is a folder that already holds a user's
#   files named like the temporaries of an earlier writer; the program
#   writes its files there (status 0) and every one of them stays as it was.
# MODE "unwritable": the program runs once; then its file FORMER (a path
#   below the working folder) is one it cannot replace but can still read,
#   as on a full disk: a link reaches the former file by a path longer than
#   a file name may be (the system follows the link, but a writer cannot
#   make its file beside that path: "File name too long"). Run again, the
#   program ends with status 1, names FORMER and the reason, never prints
#   DONE, the line that vouches for every file it wrote, and leaves the
#   former file as it was.
string(REPLACE "|" ";" ARGS "${ARGS}")
file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")

# Runs PROGRAM with ARGS in WORK_DIR: its output, errors and status.
macro(run_program)
  execute_process(COMMAND "${PROGRAM}" ${ARGS}
    WORKING_DIRECTORY "${WORK_DIR}"
    OUTPUT_VARIABLE output
    ERROR_VARIABLE errors
    RESULT_VARIABLE status)
endmacro()

if(MODE STREQUAL "limit")
  if(NOT LIMIT)
    set(LIMIT 8)
  endif()
  if(FORMER)
    set(former_text "the user's ${FORMER}, kept byte for byte\n")
    file(WRITE "${WORK_DIR}/${FORMER}" "${former_text}")
  endif()
  # The limit is set by the shell the program then replaces; the program's
  # own arguments reach it unchanged as the shell's "$0" and "$@".
  execute_process(COMMAND sh -c "ulimit -f ${LIMIT} && exec \"$0\" \"$@\"" "${PROGRAM}" ${ARGS}
    WORKING_DIRECTORY "${WORK_DIR}"
    OUTPUT_VARIABLE output
    ERROR_VARIABLE errors
    RESULT_VARIABLE status)
  if(NOT status EQUAL 1)
    message(FATAL_ERROR "${PROGRAM} under a file-size limit ended with status ${status}, not 1\n${output}${errors}")
  endif()
  if(NOT "${output}${errors}" MATCHES "[A-Za-z0-9_+./-]+: File too large")
    message(FATAL_ERROR "${PROGRAM} under a file-size limit did not name the file and the reason\n${output}${errors}")
  endif()
  if(FORMER)
    string(FIND "${output}${errors}" "${FORMER}: File too large" at)
    if(at EQUAL -1)
      message(FATAL_ERROR "${PROGRAM} under a file-size limit did not name ${FORMER} and the reason\n${output}${errors}")
    endif()
    if(NOT EXISTS "${WORK_DIR}/${FORMER}")
      message(FATAL_ERROR "${PROGRAM} under a file-size limit removed the user's ${FORMER}")
    endif()
    file(READ "${WORK_DIR}/${FORMER}" text)
    if(NOT text STREQUAL former_text)
      message(FATAL_ERROR "${PROGRAM} under a file-size limit changed the user's ${FORMER}")
    endif()
  endif()
  file(GLOB_RECURSE left LIST_DIRECTORIES true "${WORK_DIR}/*")
  list(FILTER left INCLUDE REGEX "/[.][^/]*[.]~(part|old)-[A-Za-z0-9][A-Za-z0-9][A-Za-z0-9][A-Za-z0-9][A-Za-z0-9][A-Za-z0-9]$")
  if(left)
    message(FATAL_ERROR "${PROGRAM} under a file-size limit left ${left}")
  endif()
elseif(MODE STREQUAL "keep")
  list(GET ARGS 0 out)
  set(user ${out}/cube.ugrid.abc123.part ${out}/cube.ugrid.abc123.old ${out}/cube.ugrid.Xabcde.part/important.txt)
  foreach(f IN LISTS user)
    file(WRITE "${WORK_DIR}/${f}" "the user's ${f}\n")
  endforeach()
  run_program()
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${PROGRAM} ended with status ${status}\n${output}${errors}")
  endif()
  foreach(f IN LISTS user)
    if(NOT EXISTS "${WORK_DIR}/${f}")
      message(FATAL_ERROR "${PROGRAM} removed the user's file ${f}")
    endif()
    file(READ "${WORK_DIR}/${f}" text)
    if(NOT text STREQUAL "the user's ${f}\n")
      message(FATAL_ERROR "${PROGRAM} changed the user's file ${f}")
    endif()
  endforeach()
elseif(MODE STREQUAL "unwritable")
  run_program()
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${PROGRAM} ended with status ${status}\n${output}${errors}")
  endif()
  get_filename_component(folder "${WORK_DIR}/${FORMER}" DIRECTORY)
  file(RENAME "${WORK_DIR}/${FORMER}" "${folder}/former")
  file(READ "${folder}/former" former_text)
  file(MAKE_DIRECTORY "${folder}/x")
  # 4085 bytes of detour: with the folder's own path, more than PATH_MAX.
  string(REPEAT "x/../" 817 detour)
  file(CREATE_LINK "${detour}former" "${WORK_DIR}/${FORMER}" SYMBOLIC)
  run_program()
  if(NOT status EQUAL 1)
    message(FATAL_ERROR "${PROGRAM} that cannot write ${FORMER} ended with status ${status}, not 1\n${output}${errors}")
  endif()
  string(FIND "${output}${errors}" "${FORMER}: File name too long" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${PROGRAM} did not name ${FORMER} and the reason\n${output}${errors}")
  endif()
  string(FIND "${output}" "${DONE}" at)
  if(NOT at EQUAL -1)
    message(FATAL_ERROR "${PROGRAM} said \"${DONE}\" over the former ${FORMER}\n${output}${errors}")
  endif()
  file(READ "${folder}/former" text)
  if(NOT text STREQUAL former_text)
    message(FATAL_ERROR "${PROGRAM} changed the former ${FORMER}")
  endif()
else()
  message(FATAL_ERROR "unknown MODE ${MODE}")
endif()
message(STATUS "${PROGRAM}: ${MODE} as expected")
