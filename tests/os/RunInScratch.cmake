# Runs one script test inside a fresh scratch directory, which is removed afterwards.
# The script runs with the scratch directory as its working directory and gets two script
# arguments: the scratch directory and the path of the host program (for child processes).
# Checked as every script test (cmake/CheckScriptOutput.cmake).
#   -DVYX=<host> -DSCRIPT=<script> -DACTUAL_DIR=<folder> -DSCRATCH_ROOT=<folder of scratch dirs>
cmake_minimum_required(VERSION 3.25)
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

include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/CheckScriptOutput.cmake)
