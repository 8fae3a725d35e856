# A plain configure on a machine without valijson (system folders not searched, a fresh build tree
# without the unpacked copy) must fail before anything else is looked for, and say what to run.
file(REMOVE_RECURSE "${WORK_DIR}")
execute_process(
  COMMAND "${CMAKE_COMMAND}" -S "${SOURCE_DIR}" -B "${WORK_DIR}" -DCMAKE_FIND_USE_CMAKE_SYSTEM_PATH=OFF
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
file(REMOVE_RECURSE "${WORK_DIR}")
if(status EQUAL 0)
  message(FATAL_ERROR "configure succeeded without valijson:\n${out}")
endif()
if(NOT out MATCHES "valijson's headers were not found" OR NOT out MATCHES "Run scripts/setup")
  message(FATAL_ERROR "configure failed without naming valijson and scripts/setup:\n${out}")
endif()
# The check comes before the packages are looked for.
if(out MATCHES "GTest|Configuring done")
  message(FATAL_ERROR "configure went on past the valijson check:\n${out}")
endif()
