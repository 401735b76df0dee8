# cmake -DHELP2MAN=... -DPROGRAM=... -DOUTPUT=... -P man_page.cmake: the program's manual page,
# made by help2man from its --help and --version; the page's NAME line is the summary that
# --help gives on its second line.
execute_process(COMMAND ${PROGRAM} --help OUTPUT_VARIABLE help RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} --help ended with ${status}")
endif()
string(REPLACE "\n" ";" lines "${help}")
list(GET lines 1 summary)
string(REGEX REPLACE "\\.$" "" summary "${summary}")
execute_process(COMMAND ${HELP2MAN} --no-info --name=${summary} --output=${OUTPUT} ${PROGRAM}
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "help2man failed on ${PROGRAM}")
endif()
