# Runs PROGRAM on the malformed SCENARIO and checks the refusal: status 2, the file and line on
# stderr, nothing on stdout, and no output folder OUT.
file(REMOVE_RECURSE "${OUT}")
execute_process(COMMAND "${PROGRAM}" --scenario "${SCENARIO}" --out "${OUT}"
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
set(expected "${SCENARIO}:4: expected 'zoom <factor>': 'twice' is not a finite number\n")
if(NOT status EQUAL 2)
  message(FATAL_ERROR "exit status ${status}, expected 2")
endif()
if(NOT err STREQUAL expected)
  message(FATAL_ERROR "stderr was:\n${err}\nexpected:\n${expected}")
endif()
if(NOT out STREQUAL "")
  message(FATAL_ERROR "stdout was not empty:\n${out}")
endif()
if(EXISTS "${OUT}")
  message(FATAL_ERROR "${OUT} was created")
endif()
message(STATUS "refused as expected: ${err}")
