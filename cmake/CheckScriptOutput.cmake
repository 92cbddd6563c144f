# Checks the outcome of one script run; included by the script-test runners after they ran it.
# Expects: dir and name (the script's folder and base name), status, out and err (exit status,
# standard output and standard error) and ACTUAL_DIR, the folder that receives what the run printed
# when it differs from what was expected: <name>.out.actual and <name>.err.actual.
#
# Standard output must equal <name>.out line by line, and standard error <name>.err (no .err file:
# nothing may appear on standard error). In either file the mark {*} stands for any text within
# one line (a path, a time, an address: what differs from machine to machine or run to run).
# The exit status is 0 without a .err file and 1 with one; a .err file whose first line is
# "exit status: N" expects N instead (0 for a script that warns but succeeds), and that line is
# not part of the expected standard error. A sanitizer report fails the test whatever the rest.
cmake_policy(VERSION 3.25)
if(NOT ACTUAL_DIR)
  message(FATAL_ERROR "CheckScriptOutput.cmake: ACTUAL_DIR is not set")
endif()

include(${CMAKE_CURRENT_LIST_DIR}/ScriptTextMatch.cmake)

foreach(mark "ERROR: AddressSanitizer" "ERROR: LeakSanitizer" "runtime error:" "ThreadSanitizer")
  string(FIND "${err}" "${mark}" pos)
  if(NOT pos EQUAL -1)
    file(WRITE ${ACTUAL_DIR}/${name}.err.actual "${err}")
    message(FATAL_ERROR "sanitizer report\n--- stderr:\n${err}")
  endif()
endforeach()

set(expected_status 0)
set(expected_err "")
if(EXISTS ${dir}/${name}.err)
  set(expected_status 1)
  file(READ ${dir}/${name}.err expected_err)
  if(expected_err MATCHES "^exit status: ([0-9]+)\n")
    set(expected_status ${CMAKE_MATCH_1})
    string(LENGTH "${CMAKE_MATCH_0}" header_length)
    string(SUBSTRING "${expected_err}" ${header_length} -1 expected_err)
  endif()
endif()
if(EXISTS ${dir}/${name}.out)
  file(READ ${dir}/${name}.out expected_out)
else()
  message(FATAL_ERROR "${dir}/${name}.out is missing (an empty file expects no output)")
endif()

set(faults "")
vyx_text_matches("${expected_out}" "${out}" out_same)
if(NOT out_same)
  file(WRITE ${ACTUAL_DIR}/${name}.out.actual "${out}")
  string(APPEND faults "standard output differs from ${name}.out (${ACTUAL_DIR}/${name}.out.actual)\n")
else()
  file(REMOVE ${ACTUAL_DIR}/${name}.out.actual)
endif()
vyx_text_matches("${expected_err}" "${err}" err_same)
if(NOT err_same)
  file(WRITE ${ACTUAL_DIR}/${name}.err.actual "${err}")
  if(EXISTS ${dir}/${name}.err)
    string(APPEND faults "standard error differs from ${name}.err (${ACTUAL_DIR}/${name}.err.actual)\n")
  else()
    string(APPEND faults "standard error is not empty and there is no ${name}.err (${ACTUAL_DIR}/${name}.err.actual)\n")
  endif()
else()
  file(REMOVE ${ACTUAL_DIR}/${name}.err.actual)
endif()
if(NOT "${status}" STREQUAL "${expected_status}")
  string(APPEND faults "exit status ${status}, expected ${expected_status}\n")
endif()
if(faults)
  message(FATAL_ERROR "${faults}--- expected stdout:\n${expected_out}\n--- stdout:\n${out}\n"
    "--- expected stderr:\n${expected_err}\n--- stderr:\n${err}")
endif()
