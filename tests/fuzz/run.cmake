# cmake -DFUZZER= -DSEEDS= -DDICT= -DWORK= -DSECONDS= -P run.cmake: runs one fuzz target for a
# bounded time. New inputs go to WORK (inside the build tree); the seeds stay untouched. A crash,
# a time-out of one input or a failed output check ends the run with the input saved in WORK.
file(MAKE_DIRECTORY "${WORK}/corpus")
set(args -max_total_time=${SECONDS} -timeout=10 -rss_limit_mb=4096 -print_final_stats=1
         -artifact_prefix=${WORK}/)
if(EXISTS "${DICT}")
  list(APPEND args -dict=${DICT})
endif()
execute_process(COMMAND "${FUZZER}" ${args} "${WORK}/corpus" "${SEEDS}" RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "fuzzer ${FUZZER} failed (exit ${rc}); see ${WORK}")
endif()
