# The instance record and the logging bridge (on the internal functions), the
# host layer, and the built library as a host sees it.
wendrel_test(instance_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/instance_test.cpp)
wendrel_test(host_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/host_test.cpp)
wendrel_test(exports_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/exports_test.cpp)

# A library that offers only some of the exports, for the loader's failure.
add_library(wendrel_partial_exports SHARED ${CMAKE_CURRENT_LIST_DIR}/partialexports.cpp)
set_target_properties(wendrel_partial_exports PROPERTIES PREFIX "")
wendrel_warnings(wendrel_partial_exports)
wendrel_test(hostlayer_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/hostlayer_test.cpp)
target_compile_definitions(hostlayer_test PRIVATE
  WENDREL_PARTIAL_LIBRARY_PATH="$<TARGET_FILE:wendrel_partial_exports>")
add_dependencies(hostlayer_test wendrel_partial_exports)
