# Checks the outcome of one script run; included by the script-test runners after they ran it.
# Expects: dir and name (the script's folder and base name), status, out and err (exit status,
# standard output and standard error); ACTUAL_DIR, when set, receives <name>.actual on a mismatch.
#
# Standard output must equal <name>.out. When <name>.err exists, standard error must contain each
# of its lines and the exit status must be 1; otherwise it must be 0. A sanitizer report fails the
# test whatever the exit status.
foreach(mark "ERROR: AddressSanitizer" "ERROR: LeakSanitizer" "runtime error:" "ThreadSanitizer")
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
  if(ACTUAL_DIR)
    file(WRITE ${ACTUAL_DIR}/${name}.actual "${out}")
  endif()
  message(FATAL_ERROR "output differs from ${name}.out\n--- expected:\n${expected}\n--- actual:\n${out}\n--- stderr:\n${err}")
endif()
