# The block driver with the test model (relations, iteration, prediction), and
# the driver on the generated model itself.
wendrel_test(driver_test ENGINE_ONLY
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/driver_test.cpp ${CMAKE_CURRENT_LIST_DIR}/testmodel.cpp)
wendrel_test(prediction_test ENGINE_ONLY
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/prediction_test.cpp ${CMAKE_CURRENT_LIST_DIR}/testmodel.cpp)
wendrel_test(dsblock_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/dsblock_test.cpp)

# Counting allocator wrappers do not mix with the sanitizers' own allocator.
if(NOT WENDREL_SANITIZE)
  wendrel_test(driver_alloc_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/driver_alloc_test.cpp ${CMAKE_CURRENT_LIST_DIR}/malloccount.cpp)
  wendrel_test(driver_alloc_testmodel_test ENGINE_ONLY
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/driver_alloc_testmodel_test.cpp
            ${CMAKE_CURRENT_LIST_DIR}/malloccount.cpp ${CMAKE_CURRENT_LIST_DIR}/testmodel.cpp)
endif()
