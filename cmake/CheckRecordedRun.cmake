# Checks a script run that a shell runner made and recorded in files, by the rules of every
# script test (CheckScriptOutput.cmake):
#   cmake -DSCRIPT=<script> -DSTATUS=<exit status> -DOUT_FILE=<its stdout> -DERR_FILE=<its stderr>
#         -DACTUAL_DIR=<folder> -P CheckRecordedRun.cmake
cmake_minimum_required(VERSION 3.25)
get_filename_component(dir ${SCRIPT} DIRECTORY)
get_filename_component(name ${SCRIPT} NAME_WE)
set(status ${STATUS})
file(READ ${OUT_FILE} out)
file(READ ${ERR_FILE} err)
include(${CMAKE_CURRENT_LIST_DIR}/CheckScriptOutput.cmake)
