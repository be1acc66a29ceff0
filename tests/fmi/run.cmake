# A run of the model through the exports, as a host drives it.
wendrel_test(run_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/run_test.cpp)
# A result file that cannot be written, and failing allocations of its writer.
wendrel_test(faults_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/faults_test.cpp)
