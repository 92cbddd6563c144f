# vyx_add_script_tests(DIR [LABEL label])
# Registers one ctest test per DIR/*.vyx. Each script runs through build/bin/vyx (which loads every
# plug-in in bin/plugins); its standard output must equal DIR/<name>.out. When DIR/<name>.err exists,
# standard error must contain each of its lines, and the exit status must be 1; otherwise it must be 0.
function(vyx_add_script_tests dir)
  cmake_parse_arguments(S "" "LABEL" "" ${ARGN})
  file(GLOB scripts CONFIGURE_DEPENDS ${dir}/*.vyx)
  foreach(script ${scripts})
    get_filename_component(name ${script} NAME_WE)
    get_filename_component(area ${dir} NAME)
    add_test(NAME script.${area}.${name}
      COMMAND ${CMAKE_COMMAND}
        -DVYX=$<TARGET_FILE:vyx>
        -DSCRIPT=${script}
        -DACTUAL_DIR=${CMAKE_CURRENT_BINARY_DIR}
        -P ${PROJECT_SOURCE_DIR}/cmake/RunScriptTest.cmake
      WORKING_DIRECTORY ${dir})
    set_tests_properties(script.${area}.${name} PROPERTIES TIMEOUT 120)
    if(S_LABEL)
      set_tests_properties(script.${area}.${name} PROPERTIES LABELS ${S_LABEL})
    endif()
  endforeach()
endfunction()
