# A long run keeps memory and file growth flat; shorter under the sanitizers.
if(WENDREL_SANITIZE)
  set(WENDREL_LONG_RUN_STEPS 100000)
else()
  set(WENDREL_LONG_RUN_STEPS 10000000)
endif()
wendrel_test(longrun_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/longrun_test.cpp)
target_compile_definitions(longrun_test PRIVATE WENDREL_LONG_RUN_STEPS=${WENDREL_LONG_RUN_STEPS})

# No allocation after fmiInitialize, counted by replacing the C allocator in the
# test program; that does not mix with the sanitizers' own allocator.
if(NOT WENDREL_SANITIZE)
  wendrel_test(noalloc_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/noalloc_test.cpp
    ${PROJECT_SOURCE_DIR}/tests/model/malloccount.cpp)
endif()
