# Time events, sample operators and Real-array element addresses.
wendrel_test(timeevents_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/timeevents_test.cpp)
