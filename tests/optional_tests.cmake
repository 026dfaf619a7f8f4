# Says at configure time which optional tests will be skipped and why: ctest
# itself shows only "Skipped", with the reason kept in its log.
set(ombrel_skipped "")
if(OMBREL_SANITIZE OR NOT CMAKE_SYSTEM_NAME STREQUAL "Linux"
   OR NOT CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64)$")
  list(APPEND ombrel_skipped
       "RealKernelParallelPort: not built (only on x86-64 Linux without the sanitizers)")
else()
  set(missing "")
  foreach(tool qemu-system-x86_64 busybox cpio)
    string(MAKE_C_IDENTIFIER "OMBREL_FOUND_${tool}" variable)
    find_program(${variable} ${tool})
    if(NOT ${variable})
      list(APPEND missing ${tool})
    endif()
  endforeach()
  if(missing)
    list(JOIN missing ", " missing)
    list(APPEND ombrel_skipped "RealKernelParallelPort: ${missing} missing \
(apt-get install qemu-system-x86 busybox-static cpio)")
  endif()
endif()
find_program(OMBREL_FOUND_sigrok_cli sigrok-cli)
if(NOT OMBREL_FOUND_sigrok_cli)
  list(APPEND ombrel_skipped "TraceRunTest.SigrokReadsTheSamplesThatTheLogRecords: \
sigrok-cli missing (apt-get install sigrok-cli)")
endif()
find_program(OMBREL_FOUND_srec_cat srec_cat)
if(NOT OMBREL_FOUND_srec_cat)
  list(APPEND ombrel_skipped "ImageFormatOracleTest: srec_cat missing (apt-get install srecord)")
endif()
find_program(OMBREL_FOUND_groff groff)
if(NOT OMBREL_FOUND_groff)
  list(APPEND ombrel_skipped
       "ManualPagesRenderWithoutWarnings: groff missing (apt-get install groff-base)")
endif()
execute_process(COMMAND python3 -c "import jsonschema" RESULT_VARIABLE OMBREL_JSONSCHEMA_MISSING
                OUTPUT_QUIET ERROR_QUIET)
if(OMBREL_JSONSCHEMA_MISSING)
  list(APPEND ombrel_skipped "ReportRunTest.ReportsAreCheckedAgainstTheSchema: no report is \
checked against docs/report.schema.json: python3-jsonschema missing (apt-get install \
python3-jsonschema)")
endif()
if(ombrel_skipped)
  message(STATUS "These optional tests will be skipped:")
  foreach(line ${ombrel_skipped})
    message(STATUS "  ${line}")
  endforeach()
else()
  message(STATUS "Every optional test will run (qemu-system-x86, busybox-static, cpio, "
                 "sigrok-cli, srec_cat, groff and python3-jsonschema are installed)")
endif()
