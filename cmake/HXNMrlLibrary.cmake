# One shared library of this project (the platform or the widget library): export header,
# include paths, hidden visibility without interposition, version, install rules.
#
#   hxnmrl_shared_library(<target>
#     BASE_NAME <export macro prefix> EXPORT_HEADER <file name>
#     INCLUDE_SUBDIR <folder under include/> SOURCES ... HEADERS ...)
#
# Headers are installed under include/<INCLUDE_SUBDIR>/, keeping their folders relative to the
# calling directory; the export header is generated in generated/<INCLUDE_SUBDIR>/.
function(hxnmrl_shared_library target)
  cmake_parse_arguments(L "" "BASE_NAME;EXPORT_HEADER;INCLUDE_SUBDIR" "SOURCES;HEADERS" ${ARGN})
  add_library(${target} SHARED ${L_SOURCES})
  add_library(HXNMrlSelectionUI::${target} ALIAS ${target})
  set(export_header ${PROJECT_BINARY_DIR}/generated/${L_INCLUDE_SUBDIR}/${L_EXPORT_HEADER})
  generate_export_header(${target} BASE_NAME ${L_BASE_NAME} EXPORT_FILE_NAME ${export_header})
  target_include_directories(${target} PUBLIC
    $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}>
    $<BUILD_INTERFACE:${PROJECT_BINARY_DIR}/generated>
    $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
  target_compile_options(${target} PRIVATE -fno-semantic-interposition)
  target_link_libraries(${target} PRIVATE hxnmrl_warnings)
  set_target_properties(${target} PROPERTIES
    VERSION ${PROJECT_VERSION}
    SOVERSION ${PROJECT_VERSION_MAJOR}
    EXPORT_NAME ${target})

  install(TARGETS ${target} EXPORT HXNMrlSelectionUITargets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  foreach(header ${L_HEADERS})
    file(RELATIVE_PATH rel ${CMAKE_CURRENT_SOURCE_DIR} ${header})
    get_filename_component(dir ${rel} DIRECTORY)
    install(FILES ${header} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/${L_INCLUDE_SUBDIR}/${dir})
  endforeach()
  install(FILES ${export_header} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/${L_INCLUDE_SUBDIR})
endfunction()
