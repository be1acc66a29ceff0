# A run of the model through the exports, as a host drives it.
wendrel_test(run_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/run_test.cpp)
