# SPDX-License-Identifier: MIT
# Makes the Windows release zip with CPack and checks it: one folder holding exactly the program,
# the README, the licence and the change log, each the same bytes as the built program and the
# source tree's files.
# Arguments: -DBUILD_DIR=<build tree> -DCPACK=<cpack> -DFOLDER=<the zip's folder name>
#            -DPROGRAM=<quorlith.exe> -DSOURCE_DIR=<source tree> -DWORK_DIR=<scratch folder>
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR}/package ${WORK_DIR}/unpacked)
execute_process(COMMAND ${CPACK} --config ${BUILD_DIR}/CPackConfig.cmake -B ${WORK_DIR}/package
                RESULT_VARIABLE packed)
if(NOT packed EQUAL 0)
  message(FATAL_ERROR "cpack failed: ${packed}")
endif()
set(zip ${WORK_DIR}/package/${FOLDER}.zip)
file(ARCHIVE_EXTRACT INPUT ${zip} DESTINATION ${WORK_DIR}/unpacked)
file(GLOB_RECURSE entries RELATIVE ${WORK_DIR}/unpacked ${WORK_DIR}/unpacked/*)
list(SORT entries)
set(expected "${FOLDER}/CHANGELOG.md;${FOLDER}/LICENSE;${FOLDER}/README.md;${FOLDER}/quorlith.exe")
if(NOT entries STREQUAL expected)
  message(FATAL_ERROR "the zip holds ${entries}, not ${expected}")
endif()
foreach(pair IN ITEMS "quorlith.exe|${PROGRAM}" "README.md|${SOURCE_DIR}/README.md"
                      "LICENSE|${SOURCE_DIR}/LICENSE" "CHANGELOG.md|${SOURCE_DIR}/CHANGELOG.md")
  string(REPLACE "|" ";" pair "${pair}")
  list(GET pair 0 name)
  list(GET pair 1 original)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${WORK_DIR}/unpacked/${FOLDER}/${name}
                          ${original}
                  RESULT_VARIABLE differs)
  if(NOT differs EQUAL 0)
    message(FATAL_ERROR "${name} in the zip differs from ${original}")
  endif()
endforeach()
