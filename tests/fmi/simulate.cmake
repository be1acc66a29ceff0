# The simulate program end to end, each concern a test program of its own; its
# result file is read back with libmatio and, where a user's script would read
# it, with scipy.
find_package(PkgConfig REQUIRED)
pkg_check_modules(WENDREL_FMI_MATIO REQUIRED IMPORTED_TARGET matio)

# A python that has scipy (Debian's python3-scipy); empty when none is found,
# and the tests that need it then skip, or fail under CI.
function(wendrel_python_has_scipy result candidate)
  execute_process(COMMAND ${candidate} -c "import scipy.io" RESULT_VARIABLE status
    OUTPUT_QUIET ERROR_QUIET)
  if(NOT status EQUAL 0)
    set(${result} FALSE PARENT_SCOPE)
  endif()
endfunction()
if(CMAKE_VERSION VERSION_GREATER_EQUAL 3.25)
  find_program(WENDREL_SCIPY_PYTHON NAMES python3 VALIDATOR wendrel_python_has_scipy)
endif()
if(NOT WENDREL_SCIPY_PYTHON)
  set(WENDREL_SCIPY_PYTHON "")
endif()

# A stand-in for the unit whose answers the test chooses (a failed close, a
# failing evaluation), loaded by the program through --library.
add_library(simulate_fakeunit SHARED ${CMAKE_CURRENT_LIST_DIR}/simulate_fakeunit.cpp)
target_include_directories(simulate_fakeunit PRIVATE ${PROJECT_SOURCE_DIR})
set_target_properties(simulate_fakeunit PROPERTIES PREFIX "")
wendrel_warnings(simulate_fakeunit)

# libraryfile_test: the check of a library file before it is loaded, on
# damaged copies of the unit, also through the program.
# kernelpolicy_test: the result-file cases that mount a file system of their
# own, run through refusingsyscall below as under a kernel policy that refuses
# them.
foreach(name simulate_test simulate_signals_test simulate_resultfile_test resultrows_test
    libraryfile_test kernelpolicy_test)
  wendrel_test(${name} SOURCES ${CMAKE_CURRENT_LIST_DIR}/${name}.cpp
    ${CMAKE_CURRENT_LIST_DIR}/simulatelaunch.cpp ${PROJECT_SOURCE_DIR}/host/resultrows.cpp
    LIBRARIES PkgConfig::WENDREL_FMI_MATIO)
  target_compile_definitions(${name} PRIVATE WENDREL_SIMULATE_PATH="$<TARGET_FILE:simulate>"
    WENDREL_FAKE_UNIT_PATH="$<TARGET_FILE:simulate_fakeunit>"
    WENDREL_SCIPY_PYTHON="${WENDREL_SCIPY_PYTHON}")
  add_dependencies(${name} simulate simulate_fakeunit)
endforeach()

# Runs a command with one system call (unshare or mount) refused by a seccomp
# filter, as a container's profile refuses it.
add_executable(refusingsyscall ${CMAKE_CURRENT_LIST_DIR}/refusingsyscall.cpp)
wendrel_warnings(refusingsyscall)
target_compile_definitions(kernelpolicy_test PRIVATE
  WENDREL_RESULTFILE_TEST_PATH="$<TARGET_FILE:simulate_resultfile_test>"
  WENDREL_REFUSING_SYSCALL_PATH="$<TARGET_FILE:refusingsyscall>")
add_dependencies(kernelpolicy_test simulate_resultfile_test refusingsyscall)
