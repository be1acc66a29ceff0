# Runtime support: messages and model errors, temporary storage, machine
# constants and entry tables.
wendrel_test(messages_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/messages_test.cpp)
wendrel_test(matrixop_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/matrixop_test.cpp)
wendrel_test(machine_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/machine_test.cpp)
# The entry-table release is checked against the bytes in use: outside the
# sanitizers (which count them themselves) the counting allocator counts them.
if(NOT WENDREL_SANITIZE)
  target_sources(machine_test PRIVATE ${PROJECT_SOURCE_DIR}/tests/model/malloccount.cpp)
endif()
