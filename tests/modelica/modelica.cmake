# Tests of the Modelica utility functions.
wendrel_test(modelica_dirlisting_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/dirlisting_test.cpp)
wendrel_test(modelica_files_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/files_test.cpp)
wendrel_test(modelica_scanners_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/scanners_test.cpp)
wendrel_test(modelica_wrappers_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/wrappers_test.cpp)
