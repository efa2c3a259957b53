# SPDX-License-Identifier: MIT
# Configures the project as a machine without Google Benchmark would, with no tests. Asked to
# require it (QUORLITH_REQUIRE_BENCHMARKS), the configure fails with a message; otherwise it says
# in one line that compare_sorts is left out, builds, and makes .tar.gz packages that hold the
# program and the engine, without compare_sorts.
# Arguments: -DSOURCE_DIR=<project> -DWORK_DIR=<scratch folder> -DGENERATOR=<CMake generator>
#            -DCXX=<C++ compiler>
file(REMOVE_RECURSE ${WORK_DIR})
# Asked to require it, the configure fails and says why.
execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${WORK_DIR}/required -G ${GENERATOR}
                        -DCMAKE_CXX_COMPILER=${CXX} -DBUILD_TESTING=OFF
                        -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON -DQUORLITH_REQUIRE_BENCHMARKS=ON
                RESULT_VARIABLE configured OUTPUT_VARIABLE said ERROR_VARIABLE complained)
if(configured EQUAL 0 OR NOT complained MATCHES "compare_sorts needs Google Benchmark")
  message(FATAL_ERROR "a configure that requires Google Benchmark went on without it:\n"
                      "${said}${complained}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${WORK_DIR}/build -G ${GENERATOR}
                        -DCMAKE_CXX_COMPILER=${CXX} -DBUILD_TESTING=OFF
                        -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON
                RESULT_VARIABLE configured OUTPUT_VARIABLE said ERROR_VARIABLE complained)
if(NOT configured EQUAL 0)
  message(FATAL_ERROR "configure failed without Google Benchmark:\n${said}${complained}")
endif()
if(NOT said MATCHES "compare_sorts is left out: Google Benchmark was not found")
  message(FATAL_ERROR "the configure did not say that compare_sorts is left out:\n${said}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${WORK_DIR}/build RESULT_VARIABLE built
                OUTPUT_VARIABLE build_output ERROR_VARIABLE build_output)
if(NOT built EQUAL 0)
  message(FATAL_ERROR "the build failed without Google Benchmark:\n${build_output}")
endif()
execute_process(COMMAND ${CMAKE_CPACK_COMMAND} -G TGZ --config ${WORK_DIR}/build/CPackConfig.cmake
                        -B ${WORK_DIR}/packages
                RESULT_VARIABLE packed OUTPUT_VARIABLE pack_output ERROR_VARIABLE pack_output)
if(NOT packed EQUAL 0)
  message(FATAL_ERROR "cpack failed without Google Benchmark:\n${pack_output}")
endif()
set(listing "")
foreach(package headers programs)
  file(GLOB archive ${WORK_DIR}/packages/quorlith-*-Linux-${package}.tar.gz)
  if(NOT archive)
    message(FATAL_ERROR "cpack made no ${package} .tar.gz")
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -E tar tzf ${archive} OUTPUT_VARIABLE entries)
  string(APPEND listing "${entries}")
endforeach()
foreach(entry bin/quorlith include/quorlith/sort_engine.hpp)
  if(NOT listing MATCHES "/${entry}\n")
    message(FATAL_ERROR "the packages lack ${entry}:\n${listing}")
  endif()
endforeach()
if(listing MATCHES "bin/compare_sorts")
  message(FATAL_ERROR "the packages hold compare_sorts, which was left out")
endif()
message(STATUS "built and packed without Google Benchmark")
