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

# at_add_library(<target> [SHARED] [DEPENDS <targets...>] [SYSTEM_LIBS <libs...>]
#                [PRIVATE_LIBS <libs...>] [PRIVATE_HEADERS <file names...>])
# SHARED makes "lib<target>.so" in ${CMAKE_BINARY_DIR}/lib instead of a static
# library (the platform layers, of which a process holds one copy), linked
# with --no-undefined. PRIVATE_LIBS are linked without being handed on.
function(at_add_library target)
  cmake_parse_arguments(ARG "SHARED" "" "DEPENDS;SYSTEM_LIBS;PRIVATE_LIBS;PRIVATE_HEADERS" ${ARGN})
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
endfunction()

# Test and benchmark code is compiled without optimisation in the sanitizer
# build: the libraries keep -O1, where the sanitizers find the real faults,
# while the much larger test code compiles about twice as fast.
function(at_unoptimised exe)
  target_compile_options(${exe} PRIVATE $<$<CONFIG:Debug>:-O0>)
endfunction()

# One precompiled GoogleTest header, shared by every test executable.
function(at_gtest_pch_target)
  if(TARGET at_gtest_pch)
    return()
  endif()
  add_library(at_gtest_pch OBJECT ${PROJECT_SOURCE_DIR}/cmake/gtest_pch.cpp)
  target_link_libraries(at_gtest_pch PRIVATE GTest::gtest)
  target_precompile_headers(at_gtest_pch PRIVATE <gtest/gtest.h>)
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
# in SKIP_UNITY_BUILD_INCLUSION.
function(at_unity exe)
  if(AT_UNITY_BUILD)
    set_target_properties(${exe} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${AT_UNITY_BATCH_SIZE})
  endif()
endfunction()

# CTest properties of every GoogleTest case (AT_GTEST_PROPERTIES, for
# gtest_discover_tests' PROPERTIES). A case may run AT_TEST_TIMEOUT seconds by
# default (at_add_tests' TIMEOUT gives an executable its own limit). Where
# the environment variable CI is set when configuring, a skipped case fails:
# the CI machine has every outside tool, so a skip there is a lost check.
set(AT_GTEST_PROPERTIES "")
if(DEFINED ENV{CI} AND NOT "$ENV{CI}" MATCHES "^(|0|false)$")
  set(AT_GTEST_PROPERTIES SKIP_REGULAR_EXPRESSION "^CI: nothing is skipped$" FAIL_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
endif()

# at_test_properties(TESTS <test names...> PROPERTIES <name> <value> ...)
# Sets CTest properties of tests that gtest_discover_tests registers only when
# the test executable has been built, which set_tests_properties cannot name
# at configure time; call it after at_add_tests. Names that do not exist
# (any more) are ignored.
function(at_test_properties)
  cmake_parse_arguments(ARG "" "" "TESTS;PROPERTIES" ${ARGN})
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
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT ${AT_TEST_TIMEOUT})
  endif()
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
  if(NOT sources)
    return()
  endif()
  set(exe ${target}_tests)
  add_executable(${exe} ${sources})
  target_link_libraries(${exe} PRIVATE ${target} ${ARG_EXTRA_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_include_directories(${exe} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests ${CMAKE_CURRENT_SOURCE_DIR}
                                            ${ARG_EXTRA_TEST_INCLUDES})
  target_compile_definitions(${exe} PRIVATE
    AT_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/tests/data")
  at_unoptimised(${exe})
  at_unity(${exe})
  at_gtest_pch_target()
  target_precompile_headers(${exe} REUSE_FROM at_gtest_pch)
  set(workdir ${CMAKE_BINARY_DIR}/test-work/${target})
  file(MAKE_DIRECTORY ${workdir})
  gtest_discover_tests(${exe} NO_PRETTY_VALUES
    WORKING_DIRECTORY ${workdir}
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS "${target};${ARG_LABELS}" TIMEOUT ${ARG_TIMEOUT} ${AT_GTEST_PROPERTIES})
endfunction()

# at_tests_timeout(<library target> <regex> <seconds>)
# A CTest timeout for the tests of <target>_tests whose names match <regex>,
# so that a case that must end quickly (a damaged input that could hang a
# reader) fails as a timeout instead of stalling the run. Applied when CTest
# reads the tests that gtest_discover_tests found.
function(at_tests_timeout target regex seconds)
  if(NOT AT_BUILD_TESTS OR NOT TARGET ${target}_tests)
    return()
  endif()
  set(script ${CMAKE_CURRENT_BINARY_DIR}/${target}_timeouts.cmake)
  file(WRITE ${script}
    "foreach(t IN LISTS ${target}_tests_TESTS)\n"
    "  if(t MATCHES \"${regex}\")\n"
    "    set_tests_properties(\"\${t}\" PROPERTIES TIMEOUT ${seconds})\n"
    "  endif()\n"
    "endforeach()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${script})
endfunction()

# at_add_benchmarks(<library target> [EXTRA_TEST_INCLUDES <dirs...>])
# EXTRA_TEST_INCLUDES as for at_add_tests, for benchmarks that build their
# inputs with test fixtures (only those that need no GoogleTest). The test
# build compiles the benchmarks too, so that none of them goes stale, but
# never runs them.
function(at_add_benchmarks target)
  if(NOT AT_BUILD_BENCHMARKS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "EXTRA_TEST_INCLUDES" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/bench/*.cpp)
  foreach(src IN LISTS sources)
    get_filename_component(name ${src} NAME_WE)
    add_executable(${name} ${src})
    target_link_libraries(${name} PRIVATE ${target} benchmark::benchmark)
    target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR} ${ARG_EXTRA_TEST_INCLUDES})
    at_unoptimised(${name})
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
