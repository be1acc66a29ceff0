# The model archive a host loads: Wendrel.fmu, a zip with modelDescription.xml at
# its root and binaries/linux64/Wendrel.so.
set(WENDREL_FMU_DIR ${CMAKE_BINARY_DIR}/fmu)

# The description's value references come from model/references.h, which the
# simulate program and the tests include: each "constexpr fmiValueReference
# NAME = 0xHEXu;" there becomes WENDREL_NAME, in decimal, for the template.
set(WENDREL_REFERENCES_HEADER ${CMAKE_CURRENT_SOURCE_DIR}/model/references.h)
set(WENDREL_DESCRIPTION_TEMPLATE ${CMAKE_CURRENT_SOURCE_DIR}/fmi/modelDescription.xml.in)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${WENDREL_REFERENCES_HEADER})
file(STRINGS ${WENDREL_REFERENCES_HEADER} reference_lines REGEX "^constexpr fmiValueReference ")
foreach(item IN LISTS reference_lines)
  if(item MATCHES "^constexpr fmiValueReference ([A-Za-z0-9_]+) = (0x[0-9A-Fa-f]+)u;")
    math(EXPR WENDREL_${CMAKE_MATCH_1} "${CMAKE_MATCH_2}" OUTPUT_FORMAT DECIMAL)
  endif()
endforeach()
# Every reference that the template names must be defined there.
file(READ ${WENDREL_DESCRIPTION_TEMPLATE} description_template)
string(REGEX MATCHALL "@WENDREL_vr[A-Za-z0-9_]+@" used_references "${description_template}")
foreach(placeholder IN LISTS used_references)
  string(REPLACE "@" "" variable "${placeholder}")
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "${WENDREL_DESCRIPTION_TEMPLATE} uses ${placeholder}, "
      "but ${WENDREL_REFERENCES_HEADER} defines no such value reference")
  endif()
endforeach()

configure_file(${WENDREL_DESCRIPTION_TEMPLATE} ${WENDREL_FMU_DIR}/modelDescription.xml @ONLY)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/Wendrel.fmu
  COMMAND ${CMAKE_COMMAND} -E make_directory ${WENDREL_FMU_DIR}/binaries/linux64
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:Wendrel> ${WENDREL_FMU_DIR}/binaries/linux64/Wendrel.so
  COMMAND ${CMAKE_COMMAND} -E chdir ${WENDREL_FMU_DIR}
          ${CMAKE_COMMAND} -E tar cf ${CMAKE_BINARY_DIR}/Wendrel.fmu --format=zip
          modelDescription.xml binaries/linux64/Wendrel.so
  DEPENDS Wendrel ${WENDREL_FMU_DIR}/modelDescription.xml
  COMMENT "Packing Wendrel.fmu")
add_custom_target(fmu ALL DEPENDS ${CMAKE_BINARY_DIR}/Wendrel.fmu)
