# The variable table, the model dimensions and the walker declare_: the
# generated table of the model, and a table of its own that exercises every
# kind the walker handles (ENGINE_ONLY: it brings its own variable table).
wendrel_test(variables_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/variables_test.cpp)
wendrel_test(walker_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/walker_test.cpp ENGINE_ONLY)
