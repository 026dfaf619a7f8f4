# Refuses a quoted include that climbs out of its folder ("../cli/front_end.h"):
# a layer reaches the layers below only through their include roots, which
# the build gives it by linking them, so a relative path would cross layers
# unseen.
#   cmake -DSOURCES=<folder> [-DSTAMP=<file>] -P check_layer_includes.cmake
file(GLOB_RECURSE files "${SOURCES}/*.h" "${SOURCES}/*.cpp")
set(refused "")
foreach(file IN LISTS files)
  file(STRINGS "${file}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"]*\\.\\.[/\\\\]")
  foreach(line IN LISTS lines)
    file(RELATIVE_PATH shown "${SOURCES}" "${file}")
    string(STRIP "${line}" line)
    string(APPEND refused "\n  ${shown}: ${line}")
  endforeach()
endforeach()
if(refused)
  message(FATAL_ERROR "an include climbs out of its layer's folder; include another layer's "
                      "header as \"layer/name.h\" and link that layer:${refused}")
endif()
if(STAMP)
  file(TOUCH "${STAMP}")
endif()
