# Helpers that give every folder the same shape:
#   <folder>/*.cpp          -> one static library (at_add_library)
#   <folder>/tests/*.cpp    -> one GoogleTest executable, registered with CTest
#   <folder>/bench/*.cpp    -> benchmarks (built only with AT_BUILD_BENCHMARKS)

# at_add_library(<target> [DEPENDS <targets...>] [SYSTEM_LIBS <libs...>])
function(at_add_library target)
  cmake_parse_arguments(ARG "" "" "DEPENDS;SYSTEM_LIBS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_library(${target} STATIC ${sources})
  target_include_directories(${target} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${target} PUBLIC ${ARG_DEPENDS} ${ARG_SYSTEM_LIBS})
endfunction()

# at_add_tests(<library target> [EXTRA_LIBS <libs...>] [LABELS <labels...>]
#              [EXTRA_TEST_INCLUDES <dirs...>])
# The tests run with the build directory's test work folder as their
# working directory so that files they write never land in the source tree.
# EXTRA_TEST_INCLUDES makes the test fixtures of other folders (their tests/
# directories) reachable, so that a fixture is written once.
function(at_add_tests target)
  if(NOT AT_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "EXTRA_LIBS;LABELS;EXTRA_TEST_INCLUDES" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
  if(NOT sources)
    return()
  endif()
  set(exe ${target}_tests)
  add_executable(${exe} ${sources})
  target_link_libraries(${exe} PRIVATE ${target} ${ARG_EXTRA_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_include_directories(${exe} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests ${ARG_EXTRA_TEST_INCLUDES})
  target_compile_definitions(${exe} PRIVATE
    AT_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/tests/data")
  set(workdir ${CMAKE_BINARY_DIR}/test-work/${target})
  file(MAKE_DIRECTORY ${workdir})
  gtest_discover_tests(${exe} NO_PRETTY_VALUES
    WORKING_DIRECTORY ${workdir}
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS "${target};${ARG_LABELS}")
endfunction()

# at_add_benchmarks(<library target> [EXTRA_TEST_INCLUDES <dirs...>])
# EXTRA_TEST_INCLUDES as for at_add_tests, for benchmarks that build their
# inputs with test fixtures (only those that need no GoogleTest).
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
    if(ARG_EXTRA_TEST_INCLUDES)
      target_include_directories(${name} PRIVATE ${ARG_EXTRA_TEST_INCLUDES})
    endif()
  endforeach()
endfunction()
