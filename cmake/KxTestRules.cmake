# The rules a test file keeps so that the test batches (kx_test_batches)
# compile it as the build without batches does (cmake/kxtestrules.cpp says
# which and why). Configure checks every folder's test files with or without
# batches, so that both builds stop at the same file, and names the file, the
# line and the rule.
#
# kx_test_rules_tool(): builds the checker once a build folder (again when
# its source changes) and sets KX_TEST_RULES_TOOL.
# kx_check_test_rules(<files...>): stops configure on a file that breaks one.
#
# As a script (tests/layers/testrules.cmake runs it on files of its own):
#   cmake -DKX_TEST_RULES_TOOL=<checker> -DFILES=<a;b> -P cmake/KxTestRules.cmake

set(KX_TEST_RULES_SOURCE "${CMAKE_CURRENT_LIST_DIR}/kxtestrules.cpp")

function(kx_test_rules_tool)
  if(KX_TEST_RULES_TOOL)
    return() # given (the test of the rules configures with one)
  endif()
  set(tool "${CMAKE_BINARY_DIR}/kxtestrules")
  if(NOT EXISTS "${tool}" OR "${KX_TEST_RULES_SOURCE}" IS_NEWER_THAN "${tool}")
    execute_process(COMMAND "${CMAKE_CXX_COMPILER}" -std=c++20 -O1 -o "${tool}" "${KX_TEST_RULES_SOURCE}"
                    RESULT_VARIABLE failed ERROR_VARIABLE errors)
    if(failed)
      message(FATAL_ERROR "The test files' rule checker did not compile:\n${errors}")
    endif()
  endif()
  set_property(DIRECTORY "${CMAKE_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${KX_TEST_RULES_SOURCE}")
  set(KX_TEST_RULES_TOOL "${tool}" PARENT_SCOPE)
endfunction()

function(kx_check_test_rules)
  if(NOT ARGN)
    return()
  endif()
  set(names)
  foreach(f IN LISTS ARGN)
    if(CMAKE_SOURCE_DIR)
      file(RELATIVE_PATH f "${CMAKE_SOURCE_DIR}" "${f}")
    endif()
    list(APPEND names "${f}")
  endforeach()
  execute_process(COMMAND "${KX_TEST_RULES_TOOL}" ${names}
                  WORKING_DIRECTORY "${CMAKE_SOURCE_DIR}"
                  OUTPUT_VARIABLE breaks RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "The test files' rule checker failed (${failed}) on ${names}")
  endif()
  if(breaks)
    message(FATAL_ERROR
      "These test files break a rule that keeps the test batches compiling them as the build "
      "without batches does (docs/ARCHITECTURE.md, \"Adding a test file\"):\n${breaks}")
  endif()
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  kx_check_test_rules(${FILES})
endif()
