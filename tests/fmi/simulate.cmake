# The simulate program end to end, its result file read back with libmatio, and
# the program's reader of the row count.
find_package(PkgConfig REQUIRED)
pkg_check_modules(WENDREL_FMI_MATIO REQUIRED IMPORTED_TARGET matio)
wendrel_test(simulate_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/simulate_test.cpp
  ${PROJECT_SOURCE_DIR}/host/resultrows.cpp
  LIBRARIES PkgConfig::WENDREL_FMI_MATIO)
target_compile_definitions(simulate_test PRIVATE WENDREL_SIMULATE_PATH="$<TARGET_FILE:simulate>")
add_dependencies(simulate_test simulate)

# A stand-in for the unit whose answers the test chooses (a failed close, a
# failing evaluation), loaded by the program through --library.
add_library(simulate_fakeunit SHARED ${CMAKE_CURRENT_LIST_DIR}/simulate_fakeunit.cpp)
target_include_directories(simulate_fakeunit PRIVATE ${PROJECT_SOURCE_DIR})
set_target_properties(simulate_fakeunit PROPERTIES PREFIX "")
wendrel_warnings(simulate_fakeunit)
target_compile_definitions(simulate_test PRIVATE
  WENDREL_FAKE_UNIT_PATH="$<TARGET_FILE:simulate_fakeunit>")
add_dependencies(simulate_test simulate_fakeunit)
