# The simulation functions on the internals: access by value reference, state
# vector, initialisation, evaluation, events and termination, on the driver
# tests' model (tests/model/testmodel.*), which fails or terminates on demand.
set(WENDREL_TEST_MODEL ${PROJECT_SOURCE_DIR}/tests/model/testmodel.cpp)
wendrel_test(access_test ENGINE_ONLY
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/access_test.cpp ${WENDREL_TEST_MODEL})
wendrel_test(simulation_test ENGINE_ONLY
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/simulation_test.cpp ${WENDREL_TEST_MODEL})
# The release of a prepared result writer is checked against the bytes in use:
# outside the sanitizers (which count them themselves) the counting allocator
# counts them.
if(NOT WENDREL_SANITIZE)
  target_sources(simulation_test PRIVATE ${PROJECT_SOURCE_DIR}/tests/model/malloccount.cpp)
endif()
