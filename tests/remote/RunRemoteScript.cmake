# Runs one remote script test under the test service; see CMakeLists.txt.
get_filename_component(dir ${SCRIPT} DIRECTORY)
get_filename_component(name ${SCRIPT} NAME_WE)
execute_process(COMMAND ${SERVICE} --run ${VYX} ${SCRIPT}
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)

# Sanitizer reports fail the test whatever the exit status.
foreach(mark "ERROR: AddressSanitizer" "ERROR: LeakSanitizer" "runtime error:")
  string(FIND "${err}" "${mark}" pos)
  if(NOT pos EQUAL -1)
    message(FATAL_ERROR "sanitizer report\n--- stderr:\n${err}")
  endif()
endforeach()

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
  file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/${name}.actual "${out}")
  message(FATAL_ERROR "output differs from ${name}.out\n--- expected:\n${expected}\n--- actual:\n${out}\n--- stderr:\n${err}")
endif()
