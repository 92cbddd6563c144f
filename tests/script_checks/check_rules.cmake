# Feeds made-up runs to the script-test checker and tells whether each verdict is the right one.
#   cmake -DWORK=<scratch folder> -P check_rules.cmake
cmake_minimum_required(VERSION 3.25)
set(checker ${CMAKE_CURRENT_LIST_DIR}/../../cmake/CheckRecordedRun.cmake)
set(failures "")

# run_case(NAME VERDICT STATUS EXPECTED_OUT EXPECTED_ERR OUT ERR [MESSAGE]): a run that printed
# OUT and ERR and ended with STATUS, checked against the expected files (EXPECTED_ERR "<none>":
# no .err file). VERDICT is pass or fail; a failure's message must contain MESSAGE.
function(run_case name verdict status expected_out expected_err out err)
  set(dir ${WORK}/${name})
  file(REMOVE_RECURSE ${dir})
  file(WRITE ${dir}/${name}.out "${expected_out}")
  if(NOT expected_err STREQUAL "<none>")
    file(WRITE ${dir}/${name}.err "${expected_err}")
  endif()
  file(WRITE ${dir}/run/stdout "${out}")
  file(WRITE ${dir}/run/stderr "${err}")
  execute_process(COMMAND ${CMAKE_COMMAND} -DSCRIPT=${dir}/${name}.vyx -DSTATUS=${status}
      -DOUT_FILE=${dir}/run/stdout -DERR_FILE=${dir}/run/stderr -DACTUAL_DIR=${dir}/actual
      -P ${checker}
    RESULT_VARIABLE rc OUTPUT_VARIABLE report ERROR_VARIABLE report)
  if(verdict STREQUAL "pass" AND NOT rc EQUAL 0)
    set(failures "${failures}${name}: expected to pass, failed:\n${report}\n" PARENT_SCOPE)
  elseif(verdict STREQUAL "fail")
    if(rc EQUAL 0)
      set(failures "${failures}${name}: expected to fail, passed\n" PARENT_SCOPE)
    elseif(ARGC GREATER 7)
      string(FIND "${report}" "${ARGV7}" at)
      if(at EQUAL -1)
        set(failures "${failures}${name}: the report lacks \"${ARGV7}\":\n${report}\n" PARENT_SCOPE)
      endif()
    endif()
  endif()
endfunction()

# Standard output and the exit status.
run_case(same_output pass 0 "a\nb\n" "<none>" "a\nb\n" "")
run_case(other_output fail 0 "a\nb\n" "<none>" "a\nc\n" "" "standard output differs")
run_case(missing_line_end fail 0 "a\n" "<none>" "a" "" "standard output differs")
run_case(extra_line fail 0 "a\n" "<none>" "a\nb\n" "")
run_case(failed_without_err fail 1 "" "<none>" "" "" "exit status 1, expected 0")
run_case(crashed fail 139 "" "<none>" "" "" "exit status 139, expected 0")
# Standard error: nothing without a .err file; with one, exactly its lines and exit status 1.
run_case(stray_stderr fail 0 "" "<none>" "" "oops\n" "standard error is not empty")
run_case(error_line pass 1 "" "line 3: bad\n" "" "line 3: bad\n")
run_case(error_and_more fail 1 "" "line 3: bad\n" "" "line 3: bad\nsomething else\n" "standard error differs")
run_case(error_part_only fail 1 "" "bad\n" "" "line 3: bad\n" "standard error differs")
run_case(error_but_success fail 0 "" "line 3: bad\n" "" "line 3: bad\n" "exit status 0, expected 1")
# A .err file can name the exit status: a warning on a successful run, or another status.
run_case(warning pass 0 "ok\n" "exit status: 0\ntake care\n" "ok\n" "take care\n")
run_case(warning_failed fail 1 "" "exit status: 0\ntake care\n" "" "take care\n" "exit status 1, expected 0")
run_case(other_status pass 3 "" "exit status: 3\nbye\n" "" "bye\n")
run_case(status_line_is_no_output fail 0 "" "exit status: 0\n" "" "exit status: 0\n")
# Masks: {*} stands for any text within one line.
run_case(masked_path pass 1 "" "{*}/x.vyx:3: bad\n" "" "/tmp/a b/x.vyx:3: bad\n")
run_case(masked_wrong_line fail 1 "" "{*}/x.vyx:3: bad\n" "" "/tmp/x.vyx:4: bad\n")
run_case(masks_in_order pass 0 "t={*}ms, n={*};[x{*}\n" "<none>" "t=12ms, n=3;[x]\n" "")
run_case(masks_need_their_pieces fail 0 "{*}ab{*}ab\n" "<none>" "xab\n" "")
run_case(mask_within_a_line fail 0 "a{*}b\n" "<none>" "a\nb\n" "")
run_case(mask_of_nothing pass 0 "a{*}b\n" "<none>" "ab\n" "")
run_case(masked_line_count fail 0 "{*}\n" "<none>" "a\nb\n" "")
run_case(masked_text_without_line_end pass 0 "a\n{*}" "<none>" "a\nbc" "")
# Lines that CMake lists would split or join: semicolons and brackets.
run_case(semicolons pass 0 "a;b\n[c;{*}\n" "<none>" "a;b\n[c;d]\n" "")
run_case(semicolons_differ fail 0 "a;b\n{*}\n" "<none>" "a,b\nc\n" "")
# A sanitizer report fails the run whatever the files say.
run_case(sanitizer fail 0 "" "exit status: 0\n{*}\n" "" "==1==ERROR: AddressSanitizer: heap-use-after-free\n"
  "sanitizer report")

# What a failing run printed is kept beside the checks, and nothing of a passing run.
function(expect_kept path text)
  if(NOT EXISTS ${path})
    set(failures "${failures}${path} was not written\n" PARENT_SCOPE)
    return()
  endif()
  file(READ ${path} kept)
  if(NOT kept STREQUAL text)
    set(failures "${failures}${path} holds \"${kept}\"\n" PARENT_SCOPE)
  endif()
endfunction()
expect_kept(${WORK}/other_output/actual/other_output.out.actual "a\nc\n")
expect_kept(${WORK}/stray_stderr/actual/stray_stderr.err.actual "oops\n")
if(EXISTS ${WORK}/same_output/actual/same_output.out.actual OR
   EXISTS ${WORK}/warning/actual/warning.err.actual)
  string(APPEND failures "a passing run left an .actual file\n")
endif()

if(failures)
  message(FATAL_ERROR "${failures}")
endif()
