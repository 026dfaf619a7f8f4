# Install rules beyond the programs and pages, and the packages CPack makes
# outside Windows: a Debian package by default on Linux (cpack -G DEB); the
# generator-neutral settings serve other generators (TGZ, ZIP) as well.
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/packaging/copyright
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
# The README's links lead into docs/, so the chapters keep that folder; the
# report's schema and the scripts the chapters name go with them.
install(FILES ${OMBREL_DOC_CHAPTERS} ${OMBREL_DOC_SCRIPTS}
              ${PROJECT_SOURCE_DIR}/docs/report.schema.json
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs)
if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
  # udev's own folder, which is /usr/lib on Debian whatever the library folder.
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/60-ombrel-ftdi.rules
                ${PROJECT_SOURCE_DIR}/packaging/60-ombrel-gpio.rules
          DESTINATION lib/udev/rules.d)
endif()
if(UNIX)
  # One script completes both programs; bash-completion loads it by command name.
  foreach(command ombrel ombrel-sim)
    install(FILES ${PROJECT_SOURCE_DIR}/completion/ombrel.bash
            DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME ${command})
  endforeach()
endif()

set(CPACK_PACKAGE_NAME ombrel)
set(CPACK_PACKAGE_VENDOR "The ombrel developers")
set(CPACK_PACKAGE_CONTACT "The ombrel developers <ombrel@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "test and load the Ombrel SRAM module over a parallel port, FTDI adapter or GPIO")
set(CPACK_PACKAGE_DESCRIPTION
    "ombrel drives the Ombrel SRAM interface module in the Xilinx device of a\n"
    "Korvane development board through the PC's parallel port, an FTDI USB\n"
    "adapter (FT232H, FT2232H, FT232R) or the GPIO header of a single-board\n"
    "computer, wired to the board's connector: it tests the module's scan\n"
    "chain and memory, diagnoses its lines and cells, and reads, writes, fills\n"
    "and clears the memory, to the console or from and to image files.\n"
    "ombrel-sim is the same tool on a simulated module.")
# The static build (the aarch64 one, for a Raspberry Pi) links no driver
# library for FTDI adapters: Debian's arm64 libftdi1 is no part of a cross
# build without a second architecture. It needs no shared library at all.
if(OMBREL_STATIC)
  list(APPEND CPACK_PACKAGE_DESCRIPTION
       "\n.\nThis build is statically linked and has no driver library for FTDI\n"
       "adapters, so --port=ftdi is refused. It reaches a parallel port and the GPIO\n"
       "header of a single-board computer such as a Raspberry Pi (--port=gpio).")
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/lintian-overrides-static
          DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME ombrel)
endif()
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
if(NOT DEFINED CPACK_GENERATOR AND CMAKE_SYSTEM_NAME STREQUAL "Linux")
  set(CPACK_GENERATOR DEB)
endif()

# ombrel_<version>_<arch>.deb, laid out as Debian policy asks.
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
if(NOT OMBREL_STATIC)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()
# Debian's name for the architecture the programs were built for.
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64)$")
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE arm64)
endif()
# The Python module goes in the one package, which then needs the Python it
# was built for; the programs alone do not.
if(OMBREL_PYTHON)
  string(REPLACE "." ";" version "${OMBREL_PYTHON_VERSION}")
  list(GET version 1 minor)
  math(EXPR next "${minor} + 1")
  set(CPACK_DEBIAN_PACKAGE_DEPENDS
      "python3 (>= ${OMBREL_PYTHON_VERSION}~), python3 (<< 3.${next})")
endif()
configure_file(${PROJECT_SOURCE_DIR}/packaging/changelog.in ${PROJECT_BINARY_DIR}/packaging/changelog
               @ONLY)
set(CPACK_OMBREL_CHANGELOG ${PROJECT_BINARY_DIR}/packaging/changelog)
set(CPACK_OMBREL_STRIP ${CMAKE_STRIP})
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/packaging/debian_layout.cmake)
include(CPack)
