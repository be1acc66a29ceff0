# The model archive Wendrel.fmu, unpacked with cmake as a host would unzip it.
wendrel_test(archive_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/archive_test.cpp)
target_compile_definitions(archive_test PRIVATE
  WENDREL_FMU_PATH="${PROJECT_BINARY_DIR}/Wendrel.fmu"
  WENDREL_CMAKE_COMMAND="${CMAKE_COMMAND}")
add_dependencies(archive_test fmu)
