# Makes the Windows release zip and checks it: one folder holding exactly the program and the
# README, both the same bytes as the built program and the source tree's README.
# Arguments: -DBUILD_DIR=<build tree> -DZIP=<zip path> -DPROGRAM=<quorlith.exe> -DREADME=<README.md>
#            -DWORK_DIR=<scratch folder>
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD_DIR} --target release_zip
                RESULT_VARIABLE built)
if(NOT built EQUAL 0)
  message(FATAL_ERROR "building release_zip failed: ${built}")
endif()

file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
file(ARCHIVE_EXTRACT INPUT ${ZIP} DESTINATION ${WORK_DIR})
get_filename_component(folder ${ZIP} NAME_WLE)
file(GLOB_RECURSE entries RELATIVE ${WORK_DIR} ${WORK_DIR}/*)
list(SORT entries)
set(expected "${folder}/README.md;${folder}/quorlith.exe")
if(NOT entries STREQUAL expected)
  message(FATAL_ERROR "the zip holds ${entries}, not ${expected}")
endif()
foreach(pair IN ITEMS "quorlith.exe|${PROGRAM}" "README.md|${README}")
  string(REPLACE "|" ";" pair "${pair}")
  list(GET pair 0 name)
  list(GET pair 1 original)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${WORK_DIR}/${folder}/${name} ${original}
                  RESULT_VARIABLE differs)
  if(NOT differs EQUAL 0)
    message(FATAL_ERROR "${name} in the zip differs from ${original}")
  endif()
endforeach()
