# A run of the model through the exports, as a host drives it.
wendrel_test(run_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/run_test.cpp)
# A result file that cannot be written, and failing allocations of its writer;
# what is left of the file is read back with libmatio.
find_package(PkgConfig REQUIRED)
pkg_check_modules(WENDREL_FAULTS_MATIO REQUIRED IMPORTED_TARGET matio)
wendrel_test(faults_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/faults_test.cpp
  LIBRARIES PkgConfig::WENDREL_FAULTS_MATIO)
