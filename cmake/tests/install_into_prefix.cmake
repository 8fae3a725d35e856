# `cmake --install` into a fresh prefix puts the three programs in its bin folder, and the installed
# agent runs.
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}"
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed (${status}):\n${out}")
endif()
foreach(program pelto-agent pelto-broker pelto-room)
  if(NOT EXISTS "${PREFIX}/bin/${program}")
    message(FATAL_ERROR "${program} is not in ${PREFIX}/bin:\n${out}")
  endif()
endforeach()
execute_process(COMMAND "${PREFIX}/bin/pelto-agent" --help
  RESULT_VARIABLE status OUTPUT_VARIABLE help ERROR_VARIABLE err)
file(REMOVE_RECURSE "${PREFIX}")
if(NOT status EQUAL 0 OR NOT help MATCHES "--workspace <WORKSPACE>" OR NOT err STREQUAL "")
  message(FATAL_ERROR "installed pelto-agent --help exited ${status}\nstdout:\n${help}\nstderr:\n${err}")
endif()
