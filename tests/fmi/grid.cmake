# The millisecond grid of the result rows in every rounding mode a host may set.
# The test's own arithmetic (the host's times, the reference test) must follow
# the mode at run time, not be folded in the default mode.
wendrel_test(grid_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/grid_test.cpp)
target_compile_options(grid_test PRIVATE -frounding-math)
