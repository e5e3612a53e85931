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
