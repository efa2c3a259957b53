# SPDX-License-Identifier: MIT
# Makes the Linux packages with CPack and checks that each holds the program, compare_sorts, the
# engine's headers and CMake package, and the licence, and that the .deb names its dependencies.
# Arguments: -DBUILD_DIR=<build tree> -DCPACK=<cpack> -DVERSION=<x.y.z> -DWORK_DIR=<scratch folder>
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR}/unpacked)
execute_process(COMMAND ${CPACK} --config ${BUILD_DIR}/CPackConfig.cmake -B ${WORK_DIR}
                RESULT_VARIABLE packed OUTPUT_QUIET)
if(NOT packed EQUAL 0)
  message(FATAL_ERROR "cpack failed: ${packed}")
endif()
set(expected bin/quorlith bin/compare_sorts include/quorlith/sort_engine.hpp
             include/quorlith/sort_engine/version.hpp
             include/quorlith/sort_engine/detail/recursion.hpp
             lib/cmake/quorlith_sort_engine/quorlith_sort_engineConfig.cmake
             share/doc/quorlith/LICENSE share/doc/quorlith/README.md)
file(ARCHIVE_EXTRACT INPUT ${WORK_DIR}/quorlith-${VERSION}-Linux.tar.gz
     DESTINATION ${WORK_DIR}/unpacked)
foreach(entry IN LISTS expected)
  if(NOT EXISTS ${WORK_DIR}/unpacked/quorlith-${VERSION}-Linux/${entry})
    message(FATAL_ERROR "the .tar.gz lacks ${entry}")
  endif()
endforeach()
find_program(dpkg_deb dpkg-deb REQUIRED)
execute_process(COMMAND ${dpkg_deb} -c ${WORK_DIR}/quorlith_${VERSION}_amd64.deb
                OUTPUT_VARIABLE listing RESULT_VARIABLE listed)
execute_process(COMMAND ${dpkg_deb} -f ${WORK_DIR}/quorlith_${VERSION}_amd64.deb Depends
                OUTPUT_VARIABLE depends)
if(NOT listed EQUAL 0)
  message(FATAL_ERROR "dpkg-deb cannot read the .deb")
endif()
foreach(entry IN LISTS expected)
  if(NOT listing MATCHES "\\./usr/${entry}\n")
    message(FATAL_ERROR "the .deb lacks /usr/${entry}")
  endif()
endforeach()
if(NOT depends MATCHES "libstdc")
  message(FATAL_ERROR "the .deb names no dependencies: ${depends}")
endif()
