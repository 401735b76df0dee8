cmake_minimum_required(VERSION 3.20)
# cmake -DHELP2MAN=... -DPROGRAM=... -DINCLUDE=... -DOUTPUT=... -P man_page.cmake: the program's
# manual page, made by help2man from its --help and --version, with the EXAMPLES, FILES and SEE
# ALSO of its include file; the page's NAME line is the summary that --help gives on its second
# line, and the help's "Exit status:" becomes the page's EXIT STATUS.
execute_process(COMMAND ${PROGRAM} --help OUTPUT_VARIABLE help RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} --help ended with ${status}")
endif()
string(REPLACE "\n" ";" lines "${help}")
list(GET lines 1 summary)
string(REGEX REPLACE "\\.$" "" summary "${summary}")
set(include_option)
if(INCLUDE)
  set(include_option --include=${INCLUDE})
endif()
execute_process(COMMAND ${HELP2MAN} --no-info --name=${summary} ${include_option}
                        --output=${OUTPUT} ${PROGRAM}
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "help2man failed on ${PROGRAM}")
endif()
# help2man knows no EXIT STATUS or DIAGNOSTICS heading: it makes the help's "Exit status:" and
# "Messages:" subsections.
file(READ ${OUTPUT} page)
string(REPLACE ".SS \"Exit status:\"" ".SH \"EXIT STATUS\"" page "${page}")
string(REPLACE ".SS \"Messages:\"" ".SH DIAGNOSTICS" page "${page}")
file(WRITE ${OUTPUT} "${page}")
