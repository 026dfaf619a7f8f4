# Renders a manual page as plain UTF-8 text, for readers without man:
#   cmake -DGROFF=groff -DPAGE=docs/ombrel.1 -DOUTPUT=ombrel.txt -P manual_text.cmake
# grotty's -c -b -u leave out the escape sequences and the overstriking that
# a pager would turn into bold and underlining.
execute_process(COMMAND ${GROFF} -t -man -Tutf8 -P-c -P-b -P-u ${PAGE}
                OUTPUT_FILE ${OUTPUT} RESULT_VARIABLE failed)
if(failed)
  file(REMOVE ${OUTPUT})
  message(FATAL_ERROR "groff cannot render ${PAGE}")
endif()
