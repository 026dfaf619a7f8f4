# GoogleTest for the tests: Debian's build for the host, or, cross-compiled,
# built from Debian's googletest sources without the tool's warning flags.
if(CMAKE_CROSSCOMPILING)
  set(OMBREL_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources")
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  add_subdirectory(${OMBREL_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  set_target_properties(gtest gtest_main PROPERTIES COMPILE_OPTIONS "")
  # It names its targets GTest::gtest and GTest::gtest_main itself.
else()
  find_package(GTest REQUIRED)
endif()
