# One shared library of this project (the platform or the widget library): export header,
# include paths, hidden visibility without interposition, version, install rules.
#
#   hxnmrl_shared_library(<target>
#     BASE_NAME <export macro prefix> EXPORT_HEADER <file name>
#     INCLUDE_SUBDIR <folder of the include lines> [INSTALL_ROOT <folder under include/>]
#     SOURCES ... HEADERS ...)
#
# Host code includes <INCLUDE_SUBDIR/...>. Headers are installed under
# include/<INSTALL_ROOT>/<INCLUDE_SUBDIR>/, keeping their folders relative to the calling
# directory, and consumers get include/<INSTALL_ROOT> on their include path: an INSTALL_ROOT
# named after the project keeps a generic INCLUDE_SUBDIR (platform/) out of include/ itself.
# The export header is generated in generated/<INCLUDE_SUBDIR>/.
function(hxnmrl_shared_library target)
  cmake_parse_arguments(L "" "BASE_NAME;EXPORT_HEADER;INCLUDE_SUBDIR;INSTALL_ROOT"
    "SOURCES;HEADERS" ${ARGN})
  set(include_root ${CMAKE_INSTALL_INCLUDEDIR})
  if(L_INSTALL_ROOT)
    set(include_root ${CMAKE_INSTALL_INCLUDEDIR}/${L_INSTALL_ROOT})
  endif()
  add_library(${target} SHARED ${L_SOURCES})
  add_library(HXNMrlSelectionUI::${target} ALIAS ${target})
  set(export_header ${PROJECT_BINARY_DIR}/generated/${L_INCLUDE_SUBDIR}/${L_EXPORT_HEADER})
  generate_export_header(${target} BASE_NAME ${L_BASE_NAME} EXPORT_FILE_NAME ${export_header})
  target_include_directories(${target} PUBLIC
    $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}>
    $<BUILD_INTERFACE:${PROJECT_BINARY_DIR}/generated>
    $<INSTALL_INTERFACE:${include_root}>)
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
    install(FILES ${header} DESTINATION ${include_root}/${L_INCLUDE_SUBDIR}/${dir})
  endforeach()
  install(FILES ${export_header} DESTINATION ${include_root}/${L_INCLUDE_SUBDIR})
endfunction()
