# The result file: matrix descriptor, binary matrix file writer, row-wise
# writing, trajectory object and the writer of "dsres.mat". The files written are
# also read back with libmatio, an independent reader of MAT files.
find_package(PkgConfig REQUIRED)
pkg_check_modules(WENDREL_MATIO REQUIRED IMPORTED_TARGET matio)

wendrel_test(results_matrix_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/amatfile_test.cpp ${CMAKE_CURRENT_LIST_DIR}/amatrows_test.cpp
  LIBRARIES PkgConfig::WENDREL_MATIO)
wendrel_test(results_trajectory_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/atraj_test.cpp
  LIBRARIES PkgConfig::WENDREL_MATIO)
wendrel_test(results_writer_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/resultwriter_test.cpp
  LIBRARIES PkgConfig::WENDREL_MATIO)
wendrel_test(results_writer_table_test ENGINE_ONLY
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/resultwriter_table_test.cpp
  LIBRARIES PkgConfig::WENDREL_MATIO)
