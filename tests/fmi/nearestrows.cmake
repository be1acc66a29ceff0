# The values of the result file in every rounding mode a host may set, read back
# with libmatio. The test's own arithmetic (the host's times and states) must
# follow the mode at run time, not be folded in the default mode.
find_package(PkgConfig REQUIRED)
pkg_check_modules(WENDREL_ROWS_MATIO REQUIRED IMPORTED_TARGET matio)
wendrel_test(nearestrows_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/nearestrows_test.cpp
  LIBRARIES PkgConfig::WENDREL_ROWS_MATIO)
target_compile_options(nearestrows_test PRIVATE -frounding-math)
