# Runs the replay program of the failing targets (targets.cpp) in each case
# and checks how it ends: a failing input fails the run, and the last line
# names the target and the input, so that ctest's output shows what failed.
#   cmake -DPROGRAM=<replay program> -DDATA=<this folder> -P check.cmake
# A case: target;corpus folder;fails (1/0);regex of the output's last line.
set(cases
  "crash_on_crash|${DATA}/with_crash|1|^crash_on_crash: [^\n]*/with_crash/crash$"
  "crash_on_crash|${DATA}/fine|0|^crash_on_crash: replayed 1 inputs and the empty one$"
  "crash_on_empty|${DATA}/fine|1|^crash_on_empty: the empty input$"
  "crash_on_crash|${DATA}/missing|1|^crash_on_crash: no corpus directory [^\n]*/missing$"
  "no_such_target|${DATA}/fine|1|^targets: crash_on_crash crash_on_empty$")
set(failures 0)
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" case "${case}")
  list(GET case 0 target)
  list(GET case 1 corpus)
  list(GET case 2 fails)
  list(GET case 3 last_line)
  execute_process(COMMAND ${PROGRAM} ${target} ${corpus}
    OUTPUT_VARIABLE out ERROR_VARIABLE out RESULT_VARIABLE result)
  string(STRIP "${out}" out)
  # The sanitizers' reports come after the program's own last line.
  string(REGEX REPLACE "\n(=+\n)?==[0-9]+==.*" "" own "${out}")
  string(FIND "${own}" "\n" newline REVERSE)
  math(EXPR start "${newline} + 1")
  string(SUBSTRING "${own}" ${start} -1 last)
  if(result STREQUAL "0")
    set(failed 0)
  else()
    set(failed 1)
  endif()
  if(NOT failed EQUAL fails OR NOT last MATCHES "${last_line}")
    message(SEND_ERROR "${target} on ${corpus}: ended with ${result}, last line \"${last}\";"
      " expected to fail: ${fails}, a last line matching ${last_line}\nthe output:\n${out}")
    math(EXPR failures "${failures} + 1")
  endif()
endforeach()
if(failures EQUAL 0)
  message("every case ended as expected")
endif()
