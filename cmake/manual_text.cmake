# Renders a manual page as text for the Windows zip, whose readers have no
# man, open it in Notepad and find the chapters beside it:
#   cmake -DGROFF=groff -DPAGE=docs/ombrel.1 -DOUTPUT=ombrel.txt -P manual_text.cmake
# The page's installed paths become the zip's own folders. Lines are left
# ragged right and words whole (a justified, hyphenated page reads badly in
# a proportional font), hyphens are ASCII, lines end in CR LF, and a text
# that still holds other characters than ASCII starts with a UTF-8 mark so
# that every Notepad reads it as UTF-8. grotty's -c -b -u leave out the
# escape sequences and the overstriking that a pager would turn into bold
# and underlining.
file(READ ${PAGE} source)
string(REPLACE "\\%/usr/share/doc/ombrel/docs/" "docs\\(rs" source "${source}")
string(REPLACE ".B \\%/usr/share/doc/ombrel\n" "the folder of\n.B ombrel.exe\n" source "${source}")
if(source MATCHES "/usr/share/doc")
  message(FATAL_ERROR "${PAGE} names /usr/share/doc where the Windows zip has no such folder")
endif()
get_filename_component(name ${PAGE} NAME)
set(windows_page ${OUTPUT}.${name})
# Left-adjusted, and no line broken after a word's own hyphen either.
file(WRITE ${windows_page} ".ad l\n.cflags 0 -\\(hy\\(em\n${source}")
execute_process(COMMAND ${GROFF} -t -man -Tutf8 -rHY=0 -P-c -P-b -P-u ${windows_page}
                OUTPUT_VARIABLE text RESULT_VARIABLE failed)
file(REMOVE ${windows_page})
if(failed)
  message(FATAL_ERROR "groff cannot render ${PAGE}")
endif()
# Hyphens, minus signs and quotes as ASCII.
foreach(pair "‐;-" "‑;-" "−;-" "–;-" "‘;'" "’;'" "“;\"" "”;\"")
  list(GET pair 0 from)
  list(GET pair 1 to)
  string(REPLACE "${from}" "${to}" text "${text}")
endforeach()
string(REPLACE "\n" "\r\n" text "${text}")
string(REGEX REPLACE "[\t\r\n -~]" "" other "${text}")
if(NOT other STREQUAL "")
  string(ASCII 239 187 191 mark)
  set(text "${mark}${text}")
endif()
file(WRITE ${OUTPUT} "${text}")
