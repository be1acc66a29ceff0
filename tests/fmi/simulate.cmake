# The simulate program end to end, its result file read back with libmatio, and
# the program's reader of the row count.
find_package(PkgConfig REQUIRED)
pkg_check_modules(WENDREL_FMI_MATIO REQUIRED IMPORTED_TARGET matio)
wendrel_test(simulate_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/simulate_test.cpp
  ${PROJECT_SOURCE_DIR}/host/resultrows.cpp
  LIBRARIES PkgConfig::WENDREL_FMI_MATIO)
target_compile_definitions(simulate_test PRIVATE WENDREL_SIMULATE_PATH="$<TARGET_FILE:simulate>")
add_dependencies(simulate_test simulate)
