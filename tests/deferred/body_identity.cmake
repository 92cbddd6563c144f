# The entry part opens only the body it was built with, found in "modules" beside the plug-in's
# own file (also when the plug-in is loaded through a symbolic link). Another plug-in's body, or
# a body of another build, is reported as a body that cannot be loaded, with nothing of it run.
#   -DVYX=vyx -DPLUGIN=<entry part> -DBODY=<its body> -DFOREIGN=<another plug-in's body> -DWORK=dir
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/real/modules ${WORK}/elsewhere)
get_filename_component(name ${PLUGIN} NAME)
get_filename_component(body ${BODY} NAME)
string(REGEX REPLACE "\\.so$" "" plugin_name ${name})
file(COPY ${PLUGIN} DESTINATION ${WORK}/real)
set(script "echo(1); echo(fs_exists(\"/\")); echo(2);")

# Runs the plug-in at `path`; `expect` is "works" or "refused".
function(check what path expect)
  execute_process(COMMAND ${VYX} --no-plugins --plugin ${path} -e "${script}"
    OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc TIMEOUT 20)
  if(expect STREQUAL "works")
    if(NOT rc EQUAL 0 OR NOT out STREQUAL "1\n1\n2\n")
      message(FATAL_ERROR "${what}: expected the body to open and the call to answer, got status ${rc}:\n${out}\n${err}")
    endif()
  else()
    if(NOT rc EQUAL 1 OR NOT out STREQUAL "1\n")
      message(FATAL_ERROR "${what}: expected a script error (status 1) after the first line, got status ${rc}:\n${out}\n${err}")
    endif()
    if(NOT err MATCHES "${plugin_name}: cannot load its body: [^\n]*/real/modules/${body}")
      message(FATAL_ERROR "${what}: expected the error to name the plug-in and its body, got:\n${err}")
    endif()
  endif()
endfunction()

# another plug-in's body under this plug-in's body name
file(COPY_FILE ${FOREIGN} ${WORK}/real/modules/${body})
check("a foreign body" ${WORK}/real/${name} refused)

# a body of another build of the same plug-in: the same file with one more byte
file(COPY_FILE ${BODY} ${WORK}/real/modules/${body})
file(APPEND ${WORK}/real/modules/${body} "x")
check("another build's body" ${WORK}/real/${name} refused)

# bodies that are no body at all: each refused with its reason, none waited on or read for ever
set(modules ${WORK}/real/modules)
file(REMOVE ${modules}/${body})
file(WRITE ${modules}/${body} "")
check("an empty body" ${WORK}/real/${name} refused)
file(REMOVE ${modules}/${body})
execute_process(COMMAND sh -c "head -c 4096 '${BODY}' > '${modules}/${body}'")
check("a cut body" ${WORK}/real/${name} refused)
file(REMOVE ${modules}/${body})
file(MAKE_DIRECTORY ${modules}/${body})
check("a folder" ${WORK}/real/${name} refused)
file(REMOVE_RECURSE ${modules}/${body})
execute_process(COMMAND mkfifo ${modules}/${body} RESULT_VARIABLE fifo_rc)
if(NOT fifo_rc EQUAL 0)
  message(FATAL_ERROR "mkfifo failed")
endif()
check("a named pipe" ${WORK}/real/${name} refused)
file(REMOVE ${modules}/${body})
file(CREATE_LINK /dev/zero ${modules}/${body} SYMBOLIC)
check("a link to an endless device" ${WORK}/real/${name} refused)
file(REMOVE ${modules}/${body})
file(CREATE_LINK ${modules}/loop_b ${modules}/loop_a SYMBOLIC)
file(CREATE_LINK ${modules}/loop_a ${modules}/loop_b SYMBOLIC)
file(CREATE_LINK ${modules}/loop_a ${modules}/${body} SYMBOLIC)
check("a loop of symbolic links" ${WORK}/real/${name} refused)
file(REMOVE ${modules}/${body} ${modules}/loop_a ${modules}/loop_b)

# its own body, reached directly and through a symbolic link in another folder
file(COPY_FILE ${BODY} ${WORK}/real/modules/${body})
check("its own body" ${WORK}/real/${name} works)
file(CREATE_LINK ${WORK}/real/${name} ${WORK}/elsewhere/${name} SYMBOLIC)
check("a plug-in loaded through a symbolic link" ${WORK}/elsewhere/${name} works)
