# SPDX-License-Identifier: MIT
# Builds a project of a user's own that takes the engine as HOW says (package: installed into a
# scratch prefix first; subdirectory; fetchcontent), with the given compiler and C++ standard, and
# runs its programs: the README's example, and one that includes the engine, calls nothing and
# must find its environment unchanged with nothing printed. The project must have no tests.
file(REMOVE_RECURSE ${WORK_DIR})
function(run)
  execute_process(COMMAND ${ARGV} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "failed (${status}): ${ARGV}\n${out}\n${err}")
  endif()
  set(out "${out}" PARENT_SCOPE)
  set(err "${err}" PARENT_SCOPE)
endfunction()
set(options -DHOW=${HOW} -DQUORLITH_SOURCE=${SOURCE_DIR} -DCMAKE_CXX_COMPILER=${COMPILER}
            -DCMAKE_CXX_STANDARD=${STANDARD} -DCMAKE_BUILD_TYPE=Release)
if(HOW STREQUAL "package")
  # The engine alone: its install needs neither GoogleTest nor Google Benchmark.
  run(${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${WORK_DIR}/engine -G ${GENERATOR}
      -DCMAKE_CXX_COMPILER=${COMPILER} -DQUORLITH_BUILD_PROGRAM=OFF -DBUILD_TESTING=OFF
      -DQUORLITH_BUILD_BENCHMARKS=OFF)
  run(${CMAKE_COMMAND} --install ${WORK_DIR}/engine --prefix ${WORK_DIR}/prefix --component engine)
  list(APPEND options -DCMAKE_PREFIX_PATH=${WORK_DIR}/prefix)
endif()
run(${CMAKE_COMMAND} -S ${SOURCE_DIR}/tests/engine/consumers/consumer -B ${WORK_DIR}/build
    -G ${GENERATOR} ${options})
run(${CMAKE_COMMAND} --build ${WORK_DIR}/build)
run(${WORK_DIR}/build/readme_example)
if(NOT out MATCHES "^\\(1 3\\) \\(1 9\\) \\(2 1\\) \\(2 5\\) \nengine 20100, ")
  message(FATAL_ERROR "the README's example printed:\n${out}")
endif()
run(${CMAKE_COMMAND} -E env --unset=KMP_HOT_TEAMS_MAX_LEVEL --unset=KMP_LOCK_KIND
    OMP_NUM_THREADS=3x ${WORK_DIR}/build/untouched_environment)
if(NOT err STREQUAL "" OR NOT out STREQUAL "")
  message(FATAL_ERROR "including the engine printed:\n${out}${err}")
endif()
execute_process(COMMAND ${CMAKE_CTEST_COMMAND} -N WORKING_DIRECTORY ${WORK_DIR}/build
                OUTPUT_VARIABLE listed)
if(NOT listed MATCHES "Total Tests: 0")
  message(FATAL_ERROR "the engine added tests to the user's project:\n${listed}")
endif()
