# pelto_module(NAME name SOURCES ... DEPS ...): one static library per module folder, included as
# "<folder>/<header>.h" from the repository root (e.g. #include "interfaces/crdt/document.h").
function(pelto_module)
  cmake_parse_arguments(M "" "NAME" "SOURCES;DEPS" ${ARGN})
  add_library(${M_NAME} STATIC ${M_SOURCES})
  target_include_directories(${M_NAME} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${M_NAME} PUBLIC ${M_DEPS})
endfunction()

# pelto_tests(NAME name LABEL label SOURCES ... DEPS ...): one GoogleTest binary; every test carries
# the module's label so `ctest -L label` runs one module.
function(pelto_tests)
  cmake_parse_arguments(T "" "NAME;LABEL;TIMEOUT" "SOURCES;DEPS;LABELS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_DEPS} GTest::gmock GTest::gtest_main)
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  gtest_discover_tests(${T_NAME} PROPERTIES TIMEOUT ${T_TIMEOUT} DISCOVERY_TIMEOUT 60)
  # gtest_discover_tests keeps only the first item of a list-valued property, so the labels are
  # set on the discovered tests by a script CTest includes after discovery.
  set(labels "${T_LABEL}")
  if(T_LABELS)
    list(APPEND labels ${T_LABELS})
  endif()
  list(JOIN labels "\\;" joined)
  set(script ${CMAKE_CURRENT_BINARY_DIR}/${T_NAME}_labels.cmake)
  file(WRITE ${script}
    "foreach(t IN LISTS ${T_NAME}_TESTS)\n  set_tests_properties(\"\${t}\" PROPERTIES LABELS \"${joined}\")\nendforeach()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${script})
endfunction()

# pelto_fuzz(NAME name SOURCES ... DEPS ... SEEDS folder [MAX_LEN n]): a libFuzzer target (only when
# PELTO_FUZZ is on) and a CTest run of it for PELTO_FUZZ_SECONDS, labelled fuzz. The run reads the
# checked-in seeds and writes what it finds to a corpus in the build tree, never to the source tree.
function(pelto_fuzz)
  cmake_parse_arguments(F "" "NAME;SEEDS;MAX_LEN" "SOURCES;DEPS" ${ARGN})
  if(NOT PELTO_FUZZ)
    return()
  endif()
  if(NOT F_MAX_LEN)
    set(F_MAX_LEN 4096)
  endif()
  add_executable(${F_NAME} ${F_SOURCES})
  target_link_libraries(${F_NAME} PRIVATE ${F_DEPS})
  target_link_options(${F_NAME} PRIVATE -fsanitize=fuzzer)
  set(corpus ${CMAKE_CURRENT_BINARY_DIR}/${F_NAME}-corpus)
  file(MAKE_DIRECTORY ${corpus})
  add_test(NAME ${F_NAME}
    COMMAND ${F_NAME} -max_total_time=${PELTO_FUZZ_SECONDS} -max_len=${F_MAX_LEN} -rss_limit_mb=2048
            -print_final_stats=1 ${corpus} ${F_SEEDS})
  math(EXPR timeout "${PELTO_FUZZ_SECONDS} * 3 + 60")
  set_tests_properties(${F_NAME} PROPERTIES LABELS "fuzz" TIMEOUT ${timeout})
  set_property(GLOBAL APPEND PROPERTY PELTO_FUZZ_TARGETS ${F_NAME})
endfunction()
