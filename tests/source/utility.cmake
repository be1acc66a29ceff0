# Utility interface for external functions and the "C"-locale helpers.
wendrel_test(source_utility_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/utility_test.cpp)
