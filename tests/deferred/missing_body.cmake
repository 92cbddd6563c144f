# An entry part copied without its body: it loads, registers its functions, and each call then
# reports a script error naming the plug-in and the missing module; the process does not crash.
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
get_filename_component(name ${PLUGIN} NAME)
file(COPY ${PLUGIN} DESTINATION ${WORK})

execute_process(
  COMMAND ${VYX} --no-plugins --plugin ${WORK}/${name}
          -e "echo(1); x := dbi_session(\"sqlite://:memory:\"); echo(2);"
  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
if(NOT out STREQUAL "1\n")
  message(FATAL_ERROR "expected the plug-in to load and the script to start, got output:\n${out}\n${err}")
endif()
if(rc EQUAL 0 OR rc GREATER 1)
  message(FATAL_ERROR "expected a script error (exit status 1), got ${rc}:\n${err}")
endif()
if(NOT err MATCHES "sqldb_addon: cannot load its body: [^\n]*/modules/sqldb_addon_body\\.so")
  message(FATAL_ERROR "expected the error to name the plug-in and its missing body, got:\n${err}")
endif()
