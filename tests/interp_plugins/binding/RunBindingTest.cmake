cmake_minimum_required(VERSION 3.25)
# Runs binding/unbound.vyx with a copy of the host program in WORK whose folder holds either no
# interpreter library or the library LIBRARY. Standard output must equal unbound.out, standard
# error EXPECT (with <WORK> for the folder and {*} for any text within a line), the exit status 0;
# what a failing run printed is kept in WORK as unbound.out.actual and unbound.err.actual.
#   -DBIN=<folder of vyx> -DPLUGIN=<jobs_addon.so> -DWORK=<scratch folder> -DSOURCE=<this folder>
#   [-DLIBRARY=<library to place as libVYXInterp.so>] -DEXPECT=<standard error>
include(${CMAKE_CURRENT_LIST_DIR}/../../../cmake/ScriptTextMatch.cmake)
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/plugins)
file(COPY ${BIN}/vyx ${BIN}/libvyxhost.so DESTINATION ${WORK})
file(COPY ${PLUGIN} DESTINATION ${WORK}/plugins)
if(LIBRARY)
  file(COPY_FILE ${LIBRARY} ${WORK}/libVYXInterp.so)
endif()
execute_process(COMMAND ${WORK}/vyx ${SOURCE}/unbound.vyx
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
string(REPLACE "<WORK>" "${WORK}" expected_err "${EXPECT}")
file(READ ${SOURCE}/unbound.out expected_out)
set(faults "")
vyx_text_matches("${expected_out}" "${out}" same)
if(NOT same)
  file(WRITE ${WORK}/unbound.out.actual "${out}")
  string(APPEND faults "standard output differs from unbound.out (${WORK}/unbound.out.actual)\n")
endif()
vyx_text_matches("${expected_err}" "${err}" same)
if(NOT same)
  file(WRITE ${WORK}/unbound.err.actual "${err}")
  string(APPEND faults "standard error differs (${WORK}/unbound.err.actual)\n")
endif()
if(NOT status EQUAL 0)
  string(APPEND faults "exit status ${status}, expected 0\n")
endif()
if(faults)
  message(FATAL_ERROR "${faults}--- expected stdout:\n${expected_out}\n--- stdout:\n${out}\n"
    "--- expected stderr:\n${expected_err}\n--- stderr:\n${err}")
endif()
