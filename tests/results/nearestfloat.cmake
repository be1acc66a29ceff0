# The nearest float of a result value in every rounding mode a host may set.
# The test's reference and its own arithmetic must follow the mode at run time.
wendrel_test(nearestfloat_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/nearestfloat_test.cpp)
target_compile_options(nearestfloat_test PRIVATE -frounding-math)
