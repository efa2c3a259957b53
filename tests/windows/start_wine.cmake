# SPDX-License-Identifier: MIT
# Starts the Wine server and Wine's own services with their output going nowhere, and keeps the
# server up for a minute after its last program ends. When a test's first Wine program starts
# them instead, they inherit that test's output pipe and hold it open, and CTest waits for the
# test until they end with the server, after the last test.
#
# Now and then wine fails at once with status 1 and no output (once in CI, 0.06 s after the
# start; once in about 11,000 starts of many at a time here), and a failure here fails every Wine
# test. So after a failure this ends the server and tries again, three times in all, and prints
# what Wine said each time. No Wine test runs yet, so none loses its server.
# Arguments: -DWINE=<wine> -DWINESERVER=<wineserver>
set(failures "")
foreach(attempt 1 2 3)
  execute_process(COMMAND ${WINESERVER} -p60
                  INPUT_FILE /dev/null OUTPUT_FILE /dev/null ERROR_FILE /dev/null)
  # Wine's own output goes to a file in the working folder: a pipe would be held open by the
  # services it starts.
  set(log ${CMAKE_CURRENT_BINARY_DIR}/start_wine_attempt_${attempt}.log)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env WINEDEBUG=-all ${WINE} cmd /c exit
                  INPUT_FILE /dev/null OUTPUT_FILE ${log} ERROR_FILE ${log}
                  RESULT_VARIABLE result)
  file(READ ${log} said)
  file(REMOVE ${log})
  if(result EQUAL 0)
    if(failures)
      message(WARNING "Wine ran a program at attempt ${attempt}, after:${failures}")
    endif()
    return()
  endif()
  string(APPEND failures "\n  attempt ${attempt}: status ${result}: ${said}")
  execute_process(COMMAND ${WINESERVER} -k INPUT_FILE /dev/null OUTPUT_QUIET ERROR_QUIET)
  execute_process(COMMAND ${WINESERVER} -w INPUT_FILE /dev/null OUTPUT_QUIET ERROR_QUIET
                  TIMEOUT 30)
endforeach()
message(FATAL_ERROR "Wine could not run a program:${failures}")
