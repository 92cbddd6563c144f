# vyx_add_plugin(NAME SOURCES... [LIBS libs...])
# Builds a plug-in shared library into build/bin/plugins that exports only PKG_Init.
# Every plug-in is also a dependency of the target vyx_plugins, which builds them all.
add_custom_target(vyx_plugins)
function(vyx_add_plugin name)
  cmake_parse_arguments(P "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} MODULE ${P_SOURCES})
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
    -Wl,--version-script=${PROJECT_SOURCE_DIR}/cmake/plugin-exports.map -Wl,-z,noseparate-code)
  set_property(TARGET ${name} APPEND PROPERTY LINK_DEPENDS ${PROJECT_SOURCE_DIR}/cmake/plugin-exports.map)
endfunction()

# vyx_add_deferred_plugin(NAME ENTRY_SOURCES... [ENTRY_LIBS libs...] BODY_SOURCES...
#                         [BODY_LIBS libs...])
# A plug-in in two parts (support/deferred/body_protocol.h): NAME, the library the host loads,
# built from ENTRY_SOURCES (the registrations and what must happen at load), and its body
# NAME_body in bin/plugins/modules, built from BODY_SOURCES (the plug-in's own PKG_Init and
# functions) with the heavy libraries, opened at the first call of one of its functions.
# Building NAME builds both.
function(vyx_add_deferred_plugin name)
  cmake_parse_arguments(P "" "" "ENTRY_SOURCES;ENTRY_LIBS;BODY_SOURCES;BODY_LIBS" ${ARGN})
  vyx_add_plugin(${name} SOURCES ${P_ENTRY_SOURCES} LIBS vyxdeferred_entry ${P_ENTRY_LIBS})
  set(body ${name}_body)
  add_library(${body} MODULE ${P_BODY_SOURCES})
  set_target_properties(${body} PROPERTIES
    PREFIX ""
    LIBRARY_OUTPUT_DIRECTORY ${VYX_PLUGIN_DIR}/modules
    CXX_VISIBILITY_PRESET hidden
    C_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    # No search path: the host's library is loaded before any body is, and every other library
    # is the system's, which a search path would only make the loader look for in vain first.
    SKIP_BUILD_RPATH ON)
  target_link_libraries(${body} PRIVATE vyxdeferred_body vyxhost ${P_BODY_LIBS})
  target_link_options(${body} PRIVATE -Wl,--no-undefined
    -Wl,--version-script=${PROJECT_SOURCE_DIR}/cmake/body-exports.map)
  set_property(TARGET ${body} APPEND PROPERTY LINK_DEPENDS ${PROJECT_SOURCE_DIR}/cmake/body-exports.map)
  # The entry part opens only the body it was built with: the body's identity, taken from its
  # file whenever it is linked, is compiled into the entry part (support/deferred/body_identity.h).
  set(identity ${CMAKE_CURRENT_BINARY_DIR}/${name}_body_identity.cpp)
  add_custom_command(OUTPUT ${identity}
    COMMAND vyx_body_identity_tool ${name} $<TARGET_FILE:${body}> ${identity}
    DEPENDS ${body} vyx_body_identity_tool
    COMMENT "Identity of ${body}")
  target_sources(${name} PRIVATE ${identity})
  add_dependencies(${name} ${body})
endfunction()
