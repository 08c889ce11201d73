# Test script: dist/Quorvane --selftest prints what the plain executable prints, exits 0 and
# leaves nothing in its temporary folder.
#   cmake -DONEFILE=... -DPLAIN=... -DTEMP=... -P CompareSelftest.cmake
file(REMOVE_RECURSE "${TEMP}")
file(MAKE_DIRECTORY "${TEMP}")
set(ENV{TMPDIR} "${TEMP}")
execute_process(COMMAND "${ONEFILE}" --selftest OUTPUT_VARIABLE packed RESULT_VARIABLE packed_rc
                TIMEOUT 120)
execute_process(COMMAND "${PLAIN}" --selftest OUTPUT_VARIABLE plain RESULT_VARIABLE plain_rc
                TIMEOUT 120)
file(GLOB left "${TEMP}/*")
file(REMOVE_RECURSE "${TEMP}")
if(NOT packed_rc EQUAL 0 OR NOT plain_rc EQUAL 0)
  message(FATAL_ERROR "exit codes: one-file ${packed_rc}, plain ${plain_rc}")
endif()
if(NOT packed STREQUAL plain OR packed STREQUAL "")
  message(FATAL_ERROR "the one-file self-test differs:\n${packed}\n---\n${plain}")
endif()
if(left)
  message(FATAL_ERROR "left behind: ${left}")
endif()
