# Stopwatch, memory vectors, shape codes, material packing and accessors.
wendrel_test(services_test SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/services_test.cpp)
