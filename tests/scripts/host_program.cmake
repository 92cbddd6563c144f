# What a user of the host program meets on the command line: help, files that cannot be read,
# error messages that give their position once, characters outside strings, and calls by name
# that fail without a script error to carry the message.
#   -DVYX=vyx -DFIXTURE=<fixture plug-in> -DWORK=dir
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})

# run(<name> ARGS... ) sets <name>_out, <name>_err and <name>_rc. Script texts go through files:
# an argument of a CMake function cannot hold a semicolon.
function(run var)
  execute_process(COMMAND ${VYX} ${ARGN} WORKING_DIRECTORY ${WORK}
    OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
  set(${var}_out "${out}" PARENT_SCOPE)
  set(${var}_err "${err}" PARENT_SCOPE)
  set(${var}_rc "${rc}" PARENT_SCOPE)
endfunction()

function(expect what actual expected)
  if(NOT "${actual}" STREQUAL "${expected}")
    message(FATAL_ERROR "${what}:\n--- expected:\n${expected}\n--- actual:\n${actual}")
  endif()
endfunction()

# help on standard output, status 0, for both spellings
foreach(option --help -h)
  run(help ${option})
  expect("${option}: status" "${help_rc}" "0")
  expect("${option}: standard error" "${help_err}" "")
  string(FIND "${help_out}" "usage: vyx [--plugin PATH]..." at)
  expect("${option}: usage first" "${at}" "0")
  string(FIND "${help_out}" "  --strict " at)
  if(at LESS 0)
    message(FATAL_ERROR "${option}: the options are not described:\n${help_out}")
  endif()
endforeach()

# a mistake on the command line: the usage on standard error, status 2
run(bad --bogus)
expect("unknown option: status" "${bad_rc}" "2")
expect("unknown option: output" "${bad_out}" "")
string(FIND "${bad_err}" "vyx: unknown option --bogus\nusage: vyx " at)
expect("unknown option: message" "${at}" "0")

# a file that cannot be read: the reason, as the system gives it
run(missing nosuch.vyx)
expect("missing file: status" "${missing_rc}" "1")
expect("missing file: message" "${missing_err}" "vyx: cannot read nosuch.vyx: No such file or directory\n")
run(folder .)
expect("folder: message" "${folder_err}" "vyx: cannot read .: Is a directory\n")

# errors give their position once, in front
file(WRITE ${WORK}/broken.vyx "x := 1;\ny := x mod 0;\n")
run(runtime --no-plugins broken.vyx)
expect("runtime error: status" "${runtime_rc}" "1")
expect("runtime error: message" "${runtime_err}" "broken.vyx:2: error: division by zero in 'mod'\n")
file(WRITE ${WORK}/unclosed.vyx "x := 1;\nx := (1;\n")
run(parse --no-plugins unclosed.vyx)
expect("parse error: message" "${parse_err}" "unclosed.vyx:2:8: parse error: expected ')', found ';'\n")

# a character outside a string is shown whole; a byte that is no UTF-8 by its code
file(WRITE ${WORK}/wide.vyx "x := 中;\n")
run(wide --no-plugins wide.vyx)
expect("non-ASCII character" "${wide_err}" "wide.vyx:1:6: parse error: unexpected character '中'\n")
string(ASCII 1 control)
file(WRITE ${WORK}/control.vyx "x := ${control};\n")
run(ctl --no-plugins control.vyx)
expect("control character" "${ctl_err}" "control.vyx:1:6: parse error: unexpected character '\\x01'\n")

# a call by name of a function that does not exist is reported as a failing task is
file(WRITE ${WORK}/unknown.vyx "echo(fx_call(\"no_such_fn\", 1));\necho(2);\n")
run(unknown --no-plugins --plugin ${FIXTURE} unknown.vyx)
expect("unknown name: status" "${unknown_rc}" "0")
expect("unknown name: output" "${unknown_out}" "array(0,NIL)\n2\n")
expect("unknown name: message" "${unknown_err}" "error in no_such_fn: unknown function 'no_such_fn'\n")
file(WRITE ${WORK}/task.vyx "g := taskgroup_create(1);\ntaskgroup_run(g, \"sum_too\", 1);\necho(taskgroup_wait_all(g));\n")
run(task task.vyx)
expect("unknown task function: output" "${task_out}" "array(0,(NIL))\n")
expect("unknown task function: message" "${task_err}" "error in sum_too: unknown function 'sum_too'\n")
