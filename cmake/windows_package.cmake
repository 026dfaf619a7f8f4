# The Windows zip: ombrel.exe, ombrel-sim.exe, the README and the licence in
# one folder. The test board library is never installed, so never packaged.
#   cmake --build build-win --target package
install(TARGETS ombrel ombrel-sim RUNTIME DESTINATION .)
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION .)
install(FILES ${OMBREL_DOC_CHAPTERS} DESTINATION docs)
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
