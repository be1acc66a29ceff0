# Text form of matrix files.
wendrel_test(textform_test SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/textform_test.cpp)
