# SPDX-License-Identifier: MIT
# Starts the Wine server and Wine's own services with their output going nowhere, and keeps the
# server up for a minute after its last program ends. When a test's first Wine program starts
# them instead, they inherit that test's output pipe and hold it open, and CTest waits for the
# test until they end with the server, after the last test.
# Arguments: -DWINE=<wine> -DWINESERVER=<wineserver>
execute_process(COMMAND ${WINESERVER} -p60
                INPUT_FILE /dev/null OUTPUT_FILE /dev/null ERROR_FILE /dev/null)
execute_process(COMMAND ${CMAKE_COMMAND} -E env WINEDEBUG=-all ${WINE} cmd /c exit
                INPUT_FILE /dev/null OUTPUT_FILE /dev/null ERROR_FILE /dev/null
                RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "Wine could not run a program: ${result}")
endif()
