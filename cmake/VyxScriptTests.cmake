# vyx_add_script_tests(DIR LABEL label [GROUP group] [RUNNER file.cmake] [DEFINES -Dname=value...]
#                      [LAUNCHER command...] [TIMEOUT seconds] [ENVIRONMENT name=value...]
#                      [PROPERTIES name value...])
# Registers one ctest test script.<GROUP>.<name> per DIR/<name>.vyx (GROUP defaults to DIR's own
# name), labelled LABEL, with the ENVIRONMENT and the other test PROPERTIES given. The test runs
#   [LAUNCHER...] cmake -DVYX=<host> -DSCRIPT=<script> -DACTUAL_DIR=<build folder>/GROUP [DEFINES...]
#                 -P RUNNER
# in DIR. RUNNER (default cmake/RunScriptTest.cmake: the script through build/bin/vyx, which loads
# every plug-in in bin/plugins) runs the script and includes cmake/CheckScriptOutput.cmake, which
# holds the rules: standard output must match DIR/<name>.out, standard error DIR/<name>.err (no
# .err file: nothing on standard error), the exit status 0, or 1 with a .err file, or the status
# the .err file names. What a failing run printed lands in ACTUAL_DIR as <name>.out.actual and
# <name>.err.actual.
function(vyx_add_script_tests dir)
  cmake_parse_arguments(S "" "LABEL;GROUP;RUNNER;TIMEOUT" "DEFINES;LAUNCHER;ENVIRONMENT;PROPERTIES" ${ARGN})
  if(NOT S_LABEL)
    message(FATAL_ERROR "vyx_add_script_tests(${dir}): every test needs a LABEL (its area)")
  endif()
  if(NOT S_GROUP)
    get_filename_component(S_GROUP ${dir} NAME)
  endif()
  if(NOT S_RUNNER)
    set(S_RUNNER ${PROJECT_SOURCE_DIR}/cmake/RunScriptTest.cmake)
  endif()
  if(NOT S_TIMEOUT)
    set(S_TIMEOUT 120)
  endif()
  file(GLOB scripts CONFIGURE_DEPENDS ${dir}/*.vyx)
  if(NOT scripts)
    message(FATAL_ERROR "vyx_add_script_tests: no *.vyx script in ${dir}")
  endif()
  set(actual_dir ${CMAKE_CURRENT_BINARY_DIR}/${S_GROUP})
  file(MAKE_DIRECTORY ${actual_dir})
  foreach(script ${scripts})
    get_filename_component(name ${script} NAME_WE)
    add_test(NAME script.${S_GROUP}.${name}
      COMMAND ${S_LAUNCHER} ${CMAKE_COMMAND}
        -DVYX=$<TARGET_FILE:vyx>
        -DSCRIPT=${script}
        -DACTUAL_DIR=${actual_dir}
        ${S_DEFINES}
        -P ${S_RUNNER}
      WORKING_DIRECTORY ${dir})
    set_tests_properties(script.${S_GROUP}.${name} PROPERTIES
      TIMEOUT ${S_TIMEOUT} LABELS ${S_LABEL} ENVIRONMENT "${S_ENVIRONMENT}" ${S_PROPERTIES})
  endforeach()
endfunction()
