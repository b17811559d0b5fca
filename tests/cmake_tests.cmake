# Tests of the built artefacts: exported symbols, the marker through dlopen, and the installed
# CMake package consumed by an outside project.

add_executable(dlopen_marker exports/dlopen_marker.c)
target_link_libraries(dlopen_marker PRIVATE ${CMAKE_DL_LIBS})
add_test(NAME dlopen_marker COMMAND dlopen_marker $<TARGET_FILE:HXNMrlSelectionUI>)

add_test(NAME exported_symbols
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/exports/check_exports.sh $<TARGET_FILE:HXNMrlSelectionUI>)

add_test(NAME installed_package_consumer
  COMMAND ${CMAKE_COMMAND}
    -DPROJECT_BUILD=${PROJECT_BINARY_DIR}
    -DCONSUMER_SOURCE=${CMAKE_CURRENT_SOURCE_DIR}/consumer
    -DWORK=${CMAKE_CURRENT_BINARY_DIR}/consumer-work
    -DCXX_FLAGS=${CMAKE_CXX_FLAGS}
    -DLINKER_FLAGS=${CMAKE_EXE_LINKER_FLAGS}
    -DGENERATOR=${CMAKE_GENERATOR}
    -P ${CMAKE_CURRENT_SOURCE_DIR}/consumer/run_consumer.cmake)
