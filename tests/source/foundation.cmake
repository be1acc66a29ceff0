# Runtime support: messages and model errors, temporary storage, machine
# constants and entry tables.
wendrel_test(messages_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/messages_test.cpp)
wendrel_test(matrixop_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/matrixop_test.cpp)
wendrel_test(machine_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/machine_test.cpp)
