# Runs one fuzz target for a fixed number of runs from its committed seeds and
# regression inputs. New inputs go to a directory of the build that starts
# empty every time, so that each run is the same and the sources stay clean.
#   cmake -DFUZZER=... -DRUNS=... -DMAX_LEN=... -DWORK=... -DINPUTS="dir;dir" [-DDICT=file]
#         -P run_fuzzer.cmake
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/new")
set(existing)
foreach(directory IN LISTS INPUTS)
  if(IS_DIRECTORY "${directory}")
    list(APPEND existing "${directory}")
  endif()
endforeach()
set(dictionary)
if(DICT)
  set(dictionary -dict=${DICT})
endif()
execute_process(
  COMMAND "${FUZZER}" -runs=${RUNS} -seed=1 -max_len=${MAX_LEN} -timeout=30
          -artifact_prefix=${WORK}/ ${dictionary} "${WORK}/new" ${existing}
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${FUZZER} found a failing input (exit ${result}); see ${WORK}/")
endif()
