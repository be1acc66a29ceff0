# The model archive a host loads: Wendrel.fmu, a zip with modelDescription.xml at
# its root and binaries/linux64/Wendrel.so.
set(WENDREL_FMU_DIR ${CMAKE_BINARY_DIR}/fmu)
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/fmi/modelDescription.xml.in
  ${WENDREL_FMU_DIR}/modelDescription.xml @ONLY)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/Wendrel.fmu
  COMMAND ${CMAKE_COMMAND} -E make_directory ${WENDREL_FMU_DIR}/binaries/linux64
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:Wendrel> ${WENDREL_FMU_DIR}/binaries/linux64/Wendrel.so
  COMMAND ${CMAKE_COMMAND} -E chdir ${WENDREL_FMU_DIR}
          ${CMAKE_COMMAND} -E tar cf ${CMAKE_BINARY_DIR}/Wendrel.fmu --format=zip
          modelDescription.xml binaries/linux64/Wendrel.so
  DEPENDS Wendrel ${WENDREL_FMU_DIR}/modelDescription.xml
  COMMENT "Packing Wendrel.fmu")
add_custom_target(fmu ALL DEPENDS ${CMAKE_BINARY_DIR}/Wendrel.fmu)
