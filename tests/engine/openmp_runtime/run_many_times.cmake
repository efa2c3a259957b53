# SPDX-License-Identifier: MIT
# Runs PROGRAM TIMES times and fails at the first run that does not return 0.
foreach(run RANGE 1 ${TIMES})
  execute_process(COMMAND ${PROGRAM} RESULT_VARIABLE status OUTPUT_VARIABLE output
                  ERROR_VARIABLE output)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "run ${run} of ${TIMES} ended with ${status}:\n${output}")
  endif()
endforeach()
message(STATUS "${TIMES} runs passed")
