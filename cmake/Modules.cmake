# Helpers that give every folder the same shape:
#   <folder>/*.cpp          -> one static library (at_add_library)
#   <folder>/tests/*.cpp    -> one GoogleTest executable, registered with CTest
#   <folder>/bench/*.cpp    -> benchmarks (built only with AT_BUILD_BENCHMARKS)
#
# Public and private headers. A library exposes only its public headers to the
# folders that link it: they are linked into ${CMAKE_BINARY_DIR}/include/<target>,
# which is the only include directory the target hands on. Every header of the
# folder is public except those named *_internal.h or *_impl.h and those listed
# after PRIVATE_HEADERS. The folder's own sources, tests and benchmarks see all
# of its headers; any other folder that names a private header fails to build
# with "No such file or directory".

# at_add_library(<target> [SHARED] [UNITY] [DEPENDS <targets...>] [SYSTEM_LIBS <libs...>]
#                [PRIVATE_LIBS <libs...>] [PRIVATE_HEADERS <file names...>])
# SHARED makes "lib<target>.so" in ${CMAKE_BINARY_DIR}/lib instead of a static
# library (the platform layers, of which a process holds one copy), linked
# with --no-undefined. PRIVATE_LIBS are linked without being handed on.
# UNITY compiles the library's sources AT_UNITY_BATCH_SIZE at a time where
# unity builds are on (the test preset), as the test executables are: under
# the sanitizers a library source spends about a quarter of its time parsing
# headers, and a unity unit of six takes 30 % less than its sources apart.
# Its sources then share translation units: names in anonymous namespaces,
# static functions and macros must be distinct across the folder (a clash
# is a compile error of the test build).
function(at_add_library target)
  cmake_parse_arguments(ARG "SHARED;UNITY" "" "DEPENDS;SYSTEM_LIBS;PRIVATE_LIBS;PRIVATE_HEADERS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  file(GLOB headers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  foreach(name IN LISTS ARG_PRIVATE_HEADERS)
    if(NOT EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${name})
      message(FATAL_ERROR "at_add_library(${target}): private header ${name} is not in ${CMAKE_CURRENT_SOURCE_DIR}")
    endif()
  endforeach()
  set(public_dir ${CMAKE_BINARY_DIR}/include/${target})
  file(REMOVE_RECURSE ${public_dir})
  file(MAKE_DIRECTORY ${public_dir})
  foreach(header IN LISTS headers)
    get_filename_component(name ${header} NAME)
    if(name MATCHES "_(internal|impl)\\.h$" OR name IN_LIST ARG_PRIVATE_HEADERS)
      continue()
    endif()
    file(CREATE_LINK ${header} ${public_dir}/${name} SYMBOLIC)
  endforeach()
  if(ARG_SHARED)
    add_library(${target} SHARED ${sources})
    set_target_properties(${target} PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/lib)
    target_link_options(${target} PRIVATE -Wl,--no-undefined)
  else()
    add_library(${target} STATIC ${sources})
  endif()
  target_include_directories(${target} PUBLIC ${public_dir} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${target} PUBLIC ${ARG_DEPENDS} ${ARG_SYSTEM_LIBS} PRIVATE ${ARG_PRIVATE_LIBS})
  if(ARG_UNITY AND AT_UNITY_BUILD)
    _at_unity_batches(${target})
  endif()
endfunction()

# Test and benchmark code is compiled without optimisation and without debug
# information in the sanitizer build: the libraries keep -O1 and their line
# tables, where the sanitizers find the real faults and report them by file and
# line, while the much larger test code compiles about twice as fast (a failed
# expectation names its own file and line).
function(at_unoptimised exe)
  target_compile_options(${exe} PRIVATE $<$<CONFIG:Debug>:-O0 -g0>)
endfunction()

# One precompiled header, shared by every test executable: GoogleTest and the
# standard headers that most test sources include beside it. With the unity
# builds, parsing is still a sixth of a test unit's compile time; the
# standard headers in it save 5 to 8 % of each unit.
set(AT_TEST_PCH_HEADERS
  <gtest/gtest.h> <algorithm> <array> <cmath> <cstdio> <cstdlib> <cstring> <filesystem> <fstream>
  <functional> <map> <memory> <set> <sstream> <string> <utility> <vector>)
function(at_gtest_pch_target)
  if(TARGET at_gtest_pch)
    return()
  endif()
  add_library(at_gtest_pch OBJECT ${PROJECT_SOURCE_DIR}/cmake/gtest_pch.cpp)
  target_link_libraries(at_gtest_pch PRIVATE GTest::gtest)
  target_precompile_headers(at_gtest_pch PRIVATE ${AT_TEST_PCH_HEADERS})
  # The executables that reuse the header are position-independent
  # executables; the header must be built with the same code model.
  set_target_properties(at_gtest_pch PROPERTIES POSITION_INDEPENDENT_CODE OFF)
  target_compile_options(at_gtest_pch PRIVATE -fPIE)
  at_unoptimised(at_gtest_pch)
endfunction()

# Unity builds of the test executables (AT_UNITY_BUILD, on in the test
# preset): the test sources are most of the build, and each of them is small
# beside the GoogleTest and library headers it parses. Compiling them
# AT_UNITY_BATCH_SIZE at a time in one translation unit saves most of that
# parsing while keeping enough jobs for eight cores. Files of one executable
# therefore share a translation unit: helpers in anonymous namespaces need
# names of their own in each file, and a file that cannot share one is named
# in SKIP_UNITY_BUILD_INCLUSION. Inside a unity unit the test sources are
# included files, so GCC's -Wsubobject-linkage (meant for headers included by
# several units) would flag every GoogleTest case derived from a fixture in an
# anonymous namespace: each source is still compiled once, and the warning is
# off for these units.
function(at_unity exe)
  if(AT_UNITY_BUILD)
    _at_unity_batches(${exe})
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      target_compile_options(${exe} PRIVATE -Wno-subobject-linkage)
    endif()
  endif()
endfunction()

# The batches are written here rather than by CMake's UNITY_BUILD, whose
# units include their sources by absolute path: a unit that names the clone's
# folder misses the compiler cache in a clone at any other path, and the test
# units are most of the build. Ours include their sources by a path relative
# to the unit (the build folder sits in the clone), so a second clone, a CI
# clone anywhere, compiles them from the cache. The batches are made once the
# folder's CMakeLists.txt has been read, when the target's sources and their
# SKIP_UNITY_BUILD_INCLUSION are final; a source in a batch stays in the
# target as a header-only file. Same batches as CMake's: sources in their
# order, AT_UNITY_BATCH_SIZE to a unit.
function(_at_unity_batches target)
  cmake_language(EVAL CODE "cmake_language(DEFER CALL _at_write_unity_batches [[${target}]])")
endfunction()

function(_at_write_unity_batches target)
  get_target_property(sources ${target} SOURCES)
  get_target_property(source_dir ${target} SOURCE_DIR)
  set(unit_dir ${CMAKE_CURRENT_BINARY_DIR}/${target}_unity)
  set(batches "")
  set(batch "")
  set(count 0)
  foreach(src IN LISTS sources)
    if(NOT src MATCHES "\\.cpp$")
      continue()
    endif()
    get_filename_component(path ${src} ABSOLUTE BASE_DIR ${source_dir})
    get_source_file_property(skip ${path} SKIP_UNITY_BUILD_INCLUSION)
    get_source_file_property(generated ${path} GENERATED)
    if(skip OR generated)
      continue()
    endif()
    list(APPEND batch ${path})
    math(EXPR count "${count} + 1")
    if(count EQUAL AT_UNITY_BATCH_SIZE)
      string(REPLACE ";" "|" batch "${batch}")
      list(APPEND batches "${batch}")
      set(batch "")
      set(count 0)
    endif()
  endforeach()
  if(batch)
    string(REPLACE ";" "|" batch "${batch}")
    list(APPEND batches "${batch}")
  endif()
  set(index 0)
  foreach(batch IN LISTS batches)
    string(REPLACE "|" ";" batch "${batch}")
    set(unit ${unit_dir}/unity_${index}.cpp)
    set(text "// Generated by the build: these sources compiled as one translation unit.\n")
    foreach(path IN LISTS batch)
      file(RELATIVE_PATH rel ${unit_dir} ${path})
      string(APPEND text "#include \"${rel}\"\n")
      set_source_files_properties(${path} PROPERTIES HEADER_FILE_ONLY ON)
    endforeach()
    # Written only when it changes, so that a new configure does not compile
    # every unit again.
    file(CONFIGURE OUTPUT ${unit} CONTENT "${text}")
    target_sources(${target} PRIVATE ${unit})
    math(EXPR index "${index} + 1")
  endforeach()
endfunction()

# at_path_definitions(<target> <NAME> <path> [<NAME> <path> ...])
# Gives the target's sources the paths they need (test data, programs the
# tests run, the build's library folder) as the macros NAME, each a
# `const char *` expression. A path written on the command line as a
# definition would make every unit of the target miss the compiler cache in a
# clone at another path; here only one small generated source holds them.
# The paths may be generator expressions ($<TARGET_FILE:...>). The macro
# declares the path where it is used, by its assembler name: a source may use
# it inside an anonymous namespace, where a plain declaration would name a
# member of that namespace.
function(at_path_definitions target)
  set(args ${ARGN})
  list(GET args 0 first)
  set(text "// Generated by the build: the paths the target's sources are given.\n")
  while(args)
    list(POP_FRONT args name value)
    set(symbol at_path_${target}_${name})
    string(MAKE_C_IDENTIFIER ${symbol} symbol)
    string(APPEND text "extern const char ${symbol}[];\nconst char ${symbol}[] = \"${value}\";\n")
    target_compile_definitions(${target} PRIVATE
      "${name}=([] { extern const char ${symbol}[] __asm__(\"${symbol}\")\\; return static_cast<const char *>(${symbol})\\; }())")
  endwhile()
  set(file ${CMAKE_CURRENT_BINARY_DIR}/${target}_paths_${first}.cpp)
  file(GENERATE OUTPUT ${file} CONTENT "${text}")
  set_source_files_properties(${file} PROPERTIES GENERATED ON SKIP_UNITY_BUILD_INCLUSION ON
                                                 SKIP_PRECOMPILE_HEADERS ON)
  target_sources(${target} PRIVATE ${file})
endfunction()

# Where the environment variable CI is set when configuring, a skipped case
# fails: the CI machine has every outside tool, so a skip there is a lost
# check.
set(AT_CI OFF)
if(DEFINED ENV{CI} AND NOT "$ENV{CI}" MATCHES "^(|0|false)$")
  set(AT_CI ON)
endif()
set(AT_GTEST_GROUP_SIZE 16 CACHE STRING "Most GoogleTest cases of one suite that one CTest test runs")

# at_tests_alone(<case names...>)
# Keeps these cases of the folder's test executables as CTest tests of their
# own (see at_register_gtests): cases with a cost, a fixture or a limit of
# their own, which CTest must be able to name.
function(at_tests_alone)
  set_property(DIRECTORY APPEND PROPERTY AT_ALONE_TESTS ${ARGN})
  _at_schedule_alone_file()
endfunction()

function(_at_schedule_alone_file)
  get_directory_property(scheduled AT_ALONE_SCHEDULED)
  if(NOT scheduled)
    set_directory_properties(PROPERTIES AT_ALONE_SCHEDULED ON)
    cmake_language(DEFER CALL _at_write_alone_file)
  endif()
endfunction()

# A change of the long cases configures again.
set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${PROJECT_SOURCE_DIR}/cmake/long_cases.txt)

# Written once the folder's CMakeLists.txt has been read; rewritten only when
# the list changes.
function(_at_write_alone_file)
  get_directory_property(names AT_ALONE_TESTS)
  # The long cases of every folder (cmake/long_cases.txt).
  file(STRINGS ${PROJECT_SOURCE_DIR}/cmake/long_cases.txt long_cases REGEX "^[^#]")
  list(APPEND names ${long_cases})
  list(REMOVE_DUPLICATES names)
  string(REPLACE ";" "\n" text "${names}")
  file(GENERATE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/at_alone_tests.txt CONTENT "${text}\n")
endfunction()

# The seed of the shuffled whole runs: AT_SHUFFLE_SEED when given (to replay
# a failed order), else one derived from the commit, so that every commit
# tries another order and a failure names the order it met. GoogleTest prints
# it at the head of the run ("Randomizing tests' orders with a seed of N"),
# which CTest shows with the failed test's output. The test registrations
# read it when CTest loads them (AT_SHUFFLE_SEED_NOW), and a new commit makes
# the build configure again, so a rebuild is not needed for a new seed.
if(AT_SHUFFLE_SEED)
  set(AT_SHUFFLE_SEED_USED ${AT_SHUFFLE_SEED})
else()
  set(AT_SHUFFLE_SEED_USED 1216)
  find_package(Git QUIET)
  if(GIT_FOUND)
    execute_process(COMMAND ${GIT_EXECUTABLE} rev-parse --short=7 HEAD
      WORKING_DIRECTORY ${PROJECT_SOURCE_DIR} OUTPUT_VARIABLE at_head
      RESULT_VARIABLE at_git_status OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(at_git_status EQUAL 0 AND at_head MATCHES "^[0-9a-f]+$")
      # gtest takes seeds 1 ... 99999.
      math(EXPR AT_SHUFFLE_SEED_USED "0x${at_head} % 99999 + 1")
      # Configure again when HEAD moves: the file HEAD (another branch) and
      # the branch's own ref (a new commit).
      execute_process(COMMAND ${GIT_EXECUTABLE} symbolic-ref -q HEAD
        WORKING_DIRECTORY ${PROJECT_SOURCE_DIR} OUTPUT_VARIABLE at_ref
        OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
      foreach(what HEAD ${at_ref})
        execute_process(COMMAND ${GIT_EXECUTABLE} rev-parse --git-path ${what}
          WORKING_DIRECTORY ${PROJECT_SOURCE_DIR} OUTPUT_VARIABLE at_path
          OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
        get_filename_component(at_path "${at_path}" ABSOLUTE BASE_DIR ${PROJECT_SOURCE_DIR})
        if(EXISTS "${at_path}")
          set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${at_path}")
        endif()
      endforeach()
    endif()
  endif()
endif()
if(AT_BUILD_TESTS)
  message(STATUS "Shuffled test runs use the seed ${AT_SHUFFLE_SEED_USED}")
endif()

# at_register_gtests(<executable> WORKING_DIRECTORY <dir> LABELS <labels...>
#                    [TIMEOUT <seconds>])
# Registers the cases of a GoogleTest executable with CTest after each build
# of it (cmake/gtest_groups.cmake): the cases of a suite run together, up to
# AT_GTEST_GROUP_SIZE in one process, as the test "<suite>.*"; cases named
# with at_tests_alone or at_test_properties, or matching at_tests_timeout's
# pattern, are tests of their own under their GoogleTest names. TIMEOUT is the
# limit of one case (default AT_TEST_TIMEOUT); an executable given a TIMEOUT
# of its own keeps every case alone, so that the limit holds for each.
#
# Besides, the test "<executable>.shuffled" (label "shuffled") runs all its
# cases but those kept alone by name (their cost, a fixture) in one process,
# in the order of --gtest_shuffle with the seed AT_SHUFFLE_SEED_USED: a case that
# leaves process-wide state behind (a registry value, a hook, a kept store)
# for the next fails there even when every group happens to run in a good
# order. at_shuffle_parts splits it by suites.
function(at_register_gtests exe)
  cmake_parse_arguments(ARG "" "WORKING_DIRECTORY;TIMEOUT" "LABELS" ${ARGN})
  set(group_size ${AT_GTEST_GROUP_SIZE})
  if(ARG_TIMEOUT)
    set(group_size 1)
  else()
    set(ARG_TIMEOUT ${AT_TEST_TIMEOUT})
  endif()
  file(MAKE_DIRECTORY ${ARG_WORKING_DIRECTORY})
  _at_schedule_alone_file()
  set(ctest_file ${CMAKE_CURRENT_BINARY_DIR}/${exe}_groups.cmake)
  set(alone_file ${CMAKE_CURRENT_BINARY_DIR}/at_alone_tests.txt)
  set(script ${PROJECT_SOURCE_DIR}/cmake/gtest_groups.cmake)
  string(REPLACE ";" "|" labels "${ARG_LABELS}")
  set(regex "$<TARGET_PROPERTY:${exe},AT_ALONE_REGEX>")
  set(regex_timeout "$<TARGET_PROPERTY:${exe},AT_ALONE_TIMEOUT>")
  set(shuffle_parts "$<TARGET_PROPERTY:${exe},AT_SHUFFLE_PARTS>")
  # The shuffled whole runs work in a folder of their own beside the test
  # work folder, at the same depth: they run at the same time as the
  # executable's other tests, which may write the same names.
  string(REPLACE "/test-work/" "/test-shuffled/" shuffle_dir "${ARG_WORKING_DIRECTORY}")
  file(MAKE_DIRECTORY ${shuffle_dir})
  add_custom_command(TARGET ${exe} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -DEXE=$<TARGET_FILE:${exe}> -DOUT=${ctest_file}
            -DWORKDIR=${ARG_WORKING_DIRECTORY} -DLABELS=${labels} -DTIMEOUT=${ARG_TIMEOUT}
            -DALONE_FILE=${alone_file} -DALONE_REGEX=${regex} -DALONE_TIMEOUT=${regex_timeout}
            -DCI=${AT_CI} -DGROUP_SIZE=${group_size} -DSHUFFLE_DIR=${shuffle_dir}
            -DSHUFFLE_PARTS=${shuffle_parts}
            -DSHUFFLE_TIMEOUT=${AT_TEST_TIMEOUT} -P ${script}
    VERBATIM)
  # What CTest reads: the registrations, made again first if the list of
  # cases to keep alone changed after the last build.
  file(GENERATE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/${exe}_include.cmake CONTENT
"set(AT_SHUFFLE_SEED_NOW ${AT_SHUFFLE_SEED_USED})
if(EXISTS [==[$<TARGET_FILE:${exe}>]==] AND (NOT EXISTS [==[${ctest_file}]==] OR
   (EXISTS [==[${alone_file}]==] AND [==[${alone_file}]==] IS_NEWER_THAN [==[${ctest_file}]==])))
  set(EXE [==[$<TARGET_FILE:${exe}>]==])
  set(OUT [==[${ctest_file}]==])
  set(WORKDIR [==[${ARG_WORKING_DIRECTORY}]==])
  set(LABELS [==[${labels}]==])
  set(TIMEOUT ${ARG_TIMEOUT})
  set(ALONE_FILE [==[${alone_file}]==])
  set(ALONE_REGEX [==[${regex}]==])
  set(ALONE_TIMEOUT [==[${regex_timeout}]==])
  set(CI ${AT_CI})
  set(GROUP_SIZE ${group_size})
  set(SHUFFLE_DIR [==[${shuffle_dir}]==])
  set(SHUFFLE_PARTS [==[${shuffle_parts}]==])
  set(SHUFFLE_TIMEOUT ${AT_TEST_TIMEOUT})
  include([==[${script}]==])
endif()
if(EXISTS [==[${ctest_file}]==])
  include([==[${ctest_file}]==])
else()
  add_test(${exe}_NOT_BUILT ${exe}_NOT_BUILT)
endif()
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${CMAKE_CURRENT_BINARY_DIR}/${exe}_include.cmake)
endfunction()

# at_shuffle_parts(<executable> <parts>)
# Splits the executable's shuffled whole run (see at_register_gtests) into
# <parts> runs, each of a share of its suites, for an executable whose cases
# together take more than a test may (60 s on two cores).
function(at_shuffle_parts exe parts)
  if(TARGET ${exe})
    set_target_properties(${exe} PROPERTIES AT_SHUFFLE_PARTS ${parts})
  endif()
endfunction()

# at_test_properties(TESTS <test names...> PROPERTIES <name> <value> ...)
# Sets CTest properties of GoogleTest cases, which are registered only when
# the test executable has been built; call it after at_add_tests. The cases
# named become tests of their own (at_tests_alone). Names that do not exist
# (any more) are ignored.
function(at_test_properties)
  cmake_parse_arguments(ARG "" "" "TESTS;PROPERTIES" ${ARGN})
  at_tests_alone(${ARG_TESTS})
  string(MD5 key "${ARG_TESTS}")
  set(file ${CMAKE_CURRENT_BINARY_DIR}/at_test_properties_${key}.cmake)
  set(text "")
  foreach(test IN LISTS ARG_TESTS)
    string(APPEND text "set_tests_properties(\"${test}\" PROPERTIES")
    foreach(item IN LISTS ARG_PROPERTIES)
      string(APPEND text " \"${item}\"")
    endforeach()
    string(APPEND text ")\n")
  endforeach()
  file(WRITE ${file} "${text}")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${file})
endfunction()

# at_add_tests(<library target> [EXTRA_LIBS <libs...>] [LABELS <labels...>]
#              [EXTRA_TEST_INCLUDES <dirs...>] [TIMEOUT <seconds>])
# The tests run with the build directory's test work folder as their
# working directory so that files they write never land in the source tree.
# EXTRA_TEST_INCLUDES makes the test fixtures of other folders (their tests/
# directories) reachable, so that a fixture is written once. TIMEOUT is the
# CTest limit of each case (default AT_TEST_TIMEOUT).
function(at_add_tests target)
  if(NOT AT_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "TIMEOUT" "EXTRA_LIBS;LABELS;EXTRA_TEST_INCLUDES" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
  if(NOT sources)
    return()
  endif()
  set(exe ${target}_tests)
  add_executable(${exe} ${sources})
  target_link_libraries(${exe} PRIVATE ${target} ${ARG_EXTRA_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_include_directories(${exe} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests ${CMAKE_CURRENT_SOURCE_DIR}
                                            ${ARG_EXTRA_TEST_INCLUDES})
  at_path_definitions(${exe} AT_TEST_DATA_DIR ${CMAKE_CURRENT_SOURCE_DIR}/tests/data)
  at_unoptimised(${exe})
  at_unity(${exe})
  # CTest starts the executable once for each of its cases; as a
  # position-dependent executable it starts without relocating its own data
  # (with the sanitizers' tables, tens of megabytes), a good part of the
  # start-up of a short case.
  target_link_options(${exe} PRIVATE -no-pie)
  at_gtest_pch_target()
  target_precompile_headers(${exe} REUSE_FROM at_gtest_pch)
  set(timeout "")
  if(ARG_TIMEOUT)
    set(timeout TIMEOUT ${ARG_TIMEOUT})
  endif()
  at_register_gtests(${exe} WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/test-work/${target}
                     LABELS ${target} ${ARG_LABELS} ${timeout})
endfunction()

# at_add_march_test(<library target> <test source> <level> [HEADERS_OF <targets...>])
# One test source of the folder that needs no library (the header-only
# helpers it tests, which may include the public headers of the targets
# HEADERS_OF) built alone for the processor level <level> (for
# example x86-64-v3: AVX2 and FMA) at -O2, where GCC would contract
# floating-point expressions into fused multiply-adds but for the build's
# -ffp-contract=off, and run whole as the test "<source name>.<level>"
# (label <target>). The processor is asked first whether it has the level's
# instructions (cmake/cpu_level.cpp): without them the test is skipped, in
# CI (CI=true) it fails. Nothing happens where the compiler does not know
# the level.
function(at_add_march_test target source level)
  if(NOT AT_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "HEADERS_OF" ${ARGN})
  include(CheckCXXCompilerFlag)
  string(MAKE_C_IDENTIFIER "AT_HAVE_MARCH_${level}" have)
  check_cxx_compiler_flag(-march=${level} ${have})
  if(NOT ${have})
    return()
  endif()
  get_filename_component(name ${source} NAME_WE)
  string(MAKE_C_IDENTIFIER "${name}_${level}" exe)
  # Compiled through a unit of its own that includes it by a relative path
  # (as the unity units do, for the compiler cache): the source itself is
  # a header-only member of the folder's unity build.
  set(unit ${CMAKE_CURRENT_BINARY_DIR}/${exe}.cpp)
  file(RELATIVE_PATH rel ${CMAKE_CURRENT_BINARY_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/${source})
  file(CONFIGURE OUTPUT ${unit} CONTENT "// Generated by the build: ${source} for ${level}.\n#include \"${rel}\"\n")
  add_executable(${exe} ${unit})
  target_link_libraries(${exe} PRIVATE GTest::gtest GTest::gtest_main)
  target_include_directories(${exe} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/tests)
  foreach(other IN LISTS ARG_HEADERS_OF)
    target_include_directories(${exe} PRIVATE $<TARGET_PROPERTY:${other},INTERFACE_INCLUDE_DIRECTORIES>)
  endforeach()
  target_compile_options(${exe} PRIVATE -march=${level} -O2)
  if(NOT TARGET at_cpu_level)
    add_executable(at_cpu_level ${PROJECT_SOURCE_DIR}/cmake/cpu_level.cpp)
  endif()
  add_test(NAME ${name}.${level} COMMAND at_cpu_level ${level} $<TARGET_FILE:${exe}>)
  set_tests_properties(${name}.${level} PROPERTIES LABELS ${target} SKIP_RETURN_CODE 77)
endfunction()

# at_tests_timeout(<library target> <regex> <seconds>)
# A CTest limit for the cases of <target>_tests whose names match <regex>,
# each then a test of its own, so that a case that must end quickly (a
# damaged input that could hang a reader) fails as a timeout instead of
# stalling the run.
function(at_tests_timeout target regex seconds)
  if(NOT AT_BUILD_TESTS OR NOT TARGET ${target}_tests)
    return()
  endif()
  set_target_properties(${target}_tests PROPERTIES AT_ALONE_REGEX "${regex}" AT_ALONE_TIMEOUT ${seconds})
endfunction()

# at_add_benchmarks(<library target> [EXTRA_LIBS <targets...>]
#                   [EXTRA_TEST_INCLUDES <dirs...>])
# EXTRA_LIBS and EXTRA_TEST_INCLUDES as for at_add_tests, for benchmarks that
# build their inputs with test fixtures (only those that need no GoogleTest)
# or drive the library through another one. The test
# build checks the benchmarks too, so that none of them goes stale, but never
# runs them: with AT_CHECK_BENCHMARKS (on in the test preset) each benchmark is
# an object library of the same name whose source is compiled with
# -fsyntax-only (cmake/syntax_only.sh): every declaration, call and template
# instantiation is checked against the libraries' headers, at about 60 % of
# the cost of compiling and linking an executable that nobody runs. What
# escapes the check is a function declared but never defined.
function(at_add_benchmarks target)
  if(NOT AT_BUILD_BENCHMARKS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "EXTRA_LIBS;EXTRA_TEST_INCLUDES" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/bench/*.cpp)
  foreach(src IN LISTS sources)
    get_filename_component(name ${src} NAME_WE)
    if(AT_CHECK_BENCHMARKS)
      add_library(${name} OBJECT ${src})
      set_target_properties(${name} PROPERTIES RULE_LAUNCH_COMPILE "sh ${PROJECT_SOURCE_DIR}/cmake/syntax_only.sh")
    else()
      add_executable(${name} ${src})
    endif()
    target_link_libraries(${name} PRIVATE ${target} ${ARG_EXTRA_LIBS} benchmark::benchmark)
    target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR} ${ARG_EXTRA_TEST_INCLUDES})
    at_unoptimised(${name})
    # The sanitizer build only checks that the benchmarks still compile: their
    # own code needs neither instrumentation nor debug information.
    if(AT_SANITIZE)
      target_compile_options(${name} PRIVATE -fno-sanitize=all -g0)
    endif()
  endforeach()
endfunction()

# at_add_demo_test(<name> PROGRAM <target> EXPECT <file> [ARGS <arguments...>]
#                  [FILES <file names...>])
# Runs a demonstration program as a CTest test in a fresh folder below the test
# work folder. Its standard output must match <file> line by line (each line
# of <file> a regular expression for the whole output line), its exit status
# must be 0, and each of FILES must have been written. Labelled "demo".
function(at_add_demo_test name)
  if(NOT AT_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "PROGRAM;EXPECT" "ARGS;FILES" ${ARGN})
  set(workdir ${CMAKE_BINARY_DIR}/test-work/demo/${name})
  # Lists travel to the script with "|" between their items.
  string(REPLACE ";" "|" args "${ARG_ARGS}")
  string(REPLACE ";" "|" files "${ARG_FILES}")
  add_test(NAME ${name}
    COMMAND ${CMAKE_COMMAND} -DWORK_DIR=${workdir} -DEXPECT=${ARG_EXPECT}
            "-DPROGRAM=$<TARGET_FILE:${ARG_PROGRAM}>" "-DARGS=${args}" "-DFILES=${files}"
            -P ${PROJECT_SOURCE_DIR}/cmake/run_demo.cmake)
  set_tests_properties(${name} PROPERTIES LABELS demo)
endfunction()

# at_add_plugin(<name> SOURCES <files...> [DEPENDS <targets...>])
# A shared object "<name>.so" in ${CMAKE_BINARY_DIR}/lib, the directory the host
# searches for plug-ins (as $ZIR_ROOT/lib). Linked with --no-undefined so a
# missing symbol fails the build, not the load; built with hidden visibility,
# so only the entry points marked for export are seen by the host.
function(at_add_plugin name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPENDS" ${ARGN})
  add_library(${name} MODULE ${ARG_SOURCES})
  set_target_properties(${name} PROPERTIES
    PREFIX ""
    OUTPUT_NAME ${name}
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/lib)
  target_link_options(${name} PRIVATE -Wl,--no-undefined)
  target_link_libraries(${name} PRIVATE ${ARG_DEPENDS})
endfunction()

# at_add_analysis_plugin(<name> DEPENDS <targets...>)
# An analysis plug-in "<name>.so" whose nine aim* entry points come from the
# libraries it depends on; a version script exports only them.
function(at_add_analysis_plugin name)
  cmake_parse_arguments(ARG "" "" "DEPENDS" ${ARGN})
  set(entry ${PROJECT_SOURCE_DIR}/framework/utils/plugins/aim_entry_points)
  at_add_plugin(${name} SOURCES ${entry}.cpp DEPENDS ${ARG_DEPENDS})
  target_link_options(${name} PRIVATE -Wl,--version-script=${entry}.map)
  set_property(TARGET ${name} APPEND PROPERTY LINK_DEPENDS ${entry}.map)
endfunction()
