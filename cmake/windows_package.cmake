# The Windows zip: ombrel.exe, ombrel-sim.exe, the README, its chapters, the
# scripts they cite, the report's schema, the manual pages as text and the
# licence in one folder.
# The test board library is never installed, so never packaged.
#   cmake --build build-win --target package
install(TARGETS ombrel ombrel-sim RUNTIME DESTINATION .)
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION .)
file(GLOB doc_scripts CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/docs/*.py)
install(FILES ${OMBREL_DOC_CHAPTERS} ${doc_scripts} ${PROJECT_SOURCE_DIR}/docs/report.schema.json
        DESTINATION docs)
# A Windows user has no man: the pages as text (docs\ombrel.txt), rendered by
# the build machine's groff for Notepad (cmake/manual_text.cmake).
find_program(OMBREL_GROFF groff)
if(OMBREL_GROFF)
  set(manual_texts "")
  foreach(page ombrel ombrel-sim)
    set(text ${PROJECT_BINARY_DIR}/manual/${page}.txt)
    add_custom_command(OUTPUT ${text}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/manual
      COMMAND ${CMAKE_COMMAND} -DGROFF=${OMBREL_GROFF} -DPAGE=${PROJECT_SOURCE_DIR}/docs/${page}.1
              -DOUTPUT=${text} -P ${PROJECT_SOURCE_DIR}/cmake/manual_text.cmake
      DEPENDS ${PROJECT_SOURCE_DIR}/docs/${page}.1 ${PROJECT_SOURCE_DIR}/cmake/manual_text.cmake
      VERBATIM)
    list(APPEND manual_texts ${text})
  endforeach()
  add_custom_target(manual_texts ALL DEPENDS ${manual_texts})
  install(FILES ${manual_texts} DESTINATION docs)
else()
  message(WARNING "groff is missing (apt-get install groff-base): the zip will hold no manual")
endif()
if(EXISTS ${PROJECT_SOURCE_DIR}/LICENSE)
  install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION .)
endif()

# The programs in the zip carry no symbols: a tenth of their size.
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME ombrel)
set(CPACK_PACKAGE_FILE_NAME ombrel-${PROJECT_VERSION}-windows-x86_64)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
include(CPack)
