# Time events, sample operators and Real-array element addresses. The
# reference advance of the sample operators must follow the rounding mode at
# run time, as the operators do, not be folded in the default mode.
wendrel_test(timeevents_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/timeevents_test.cpp)
target_compile_options(timeevents_test PRIVATE -frounding-math -ffp-contract=off)
