# Runs in CPack on the staged files before each package is made: a Debian
# package carries its programs without the compiler's notes, and its manual
# pages and changelog (beside the copyright file) compressed.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()
set(root ${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX})
# The compiler's version notes are of no use in an installed program.
file(GLOB programs ${root}/bin/* ${root}/lib/python3/dist-packages/*.so)
foreach(program ${programs})
  execute_process(COMMAND ${CPACK_OMBREL_STRIP} --remove-section=.comment ${program})
endforeach()
file(COPY ${CPACK_OMBREL_CHANGELOG} DESTINATION ${root}/share/doc/${CPACK_PACKAGE_NAME})
file(GLOB pages ${root}/share/man/man1/*.1)
foreach(file ${pages} ${root}/share/doc/${CPACK_PACKAGE_NAME}/changelog)
  # -n leaves the name and time out, so the package is the same on every build.
  execute_process(COMMAND gzip -9nf ${file} RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "cannot compress ${file}")
  endif()
endforeach()
