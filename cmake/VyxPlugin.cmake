# vyx_add_plugin(NAME SOURCES... [LIBS libs...])
# Builds a plug-in shared library into build/bin/plugins that exports only PKG_Init.
# Every plug-in is also a dependency of the target vyx_plugins, which builds them all.
function(vyx_add_plugin name)
  cmake_parse_arguments(P "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} MODULE ${P_SOURCES})
  if(NOT TARGET vyx_plugins)
    add_custom_target(vyx_plugins)
  endif()
  add_dependencies(vyx_plugins ${name})
  set_target_properties(${name} PROPERTIES
    PREFIX ""
    LIBRARY_OUTPUT_DIRECTORY ${VYX_PLUGIN_DIR}
    CXX_VISIBILITY_PRESET hidden
    C_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    BUILD_RPATH "$ORIGIN/..")
  target_link_libraries(${name} PRIVATE vyxhost ${P_LIBS})
  # Hidden visibility still leaves inline template instances and library symbols exported; the
  # version script keeps the dynamic symbol table to PKG_Init alone.
  target_link_options(${name} PRIVATE -Wl,--no-undefined
    -Wl,--version-script=${PROJECT_SOURCE_DIR}/cmake/plugin-exports.map)
  set_property(TARGET ${name} APPEND PROPERTY LINK_DEPENDS ${PROJECT_SOURCE_DIR}/cmake/plugin-exports.map)
endfunction()
