# Runs one script test inside a fresh scratch directory, which is removed afterwards.
# The script runs with the scratch directory as its working directory and gets two script
# arguments: the scratch directory and the path of the host program (for child processes).
# Standard output must equal <name>.out; with <name>.err standard error must contain each of its
# lines and the exit status must be 1.
get_filename_component(dir ${SCRIPT} DIRECTORY)
get_filename_component(name ${SCRIPT} NAME_WE)
set(scratch ${SCRATCH_ROOT}/${name})
file(REMOVE_RECURSE ${scratch})
file(MAKE_DIRECTORY ${scratch})

execute_process(COMMAND ${VYX} ${SCRIPT} ${scratch} ${VYX}
  WORKING_DIRECTORY ${scratch}
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
# Make everything removable again (tests take permissions away).
execute_process(COMMAND chmod -R u+rwx ${scratch} OUTPUT_QUIET ERROR_QUIET)
file(REMOVE_RECURSE ${scratch})

set(expected_status 0)
if(EXISTS ${dir}/${name}.err)
  set(expected_status 1)
  file(STRINGS ${dir}/${name}.err err_lines)
  foreach(line IN LISTS err_lines)
    string(FIND "${err}" "${line}" pos)
    if(pos EQUAL -1)
      message(FATAL_ERROR "standard error lacks: ${line}\n--- stderr:\n${err}")
    endif()
  endforeach()
endif()
if(NOT "${status}" STREQUAL "${expected_status}")
  message(FATAL_ERROR "exit status ${status}, expected ${expected_status}\n--- stdout:\n${out}\n--- stderr:\n${err}")
endif()

file(READ ${dir}/${name}.out expected)
if(NOT out STREQUAL expected)
  file(WRITE ${SCRATCH_ROOT}/${name}.actual "${out}")
  message(FATAL_ERROR "output differs from ${name}.out\n--- expected:\n${expected}\n--- actual:\n${out}\n--- stderr:\n${err}")
endif()
