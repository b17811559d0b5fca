# Tests of the built artefacts: exported symbols, the marker through dlopen, and the package
# consumed by outside projects.

add_executable(dlopen_marker exports/dlopen_marker.c)
target_link_libraries(dlopen_marker PRIVATE ${CMAKE_DL_LIBS})
add_test(NAME dlopen_marker COMMAND dlopen_marker $<TARGET_FILE:HXNMrlSelectionUI>)

add_test(NAME exported_symbols
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/exports/check_exports.sh $<TARGET_FILE:HXNMrlSelectionUI>)

# An outside host project, by each route a host may take to the package.
function(hxnmrl_consumer_test name route source program)
  add_test(NAME ${name}
    COMMAND ${CMAKE_COMMAND}
      -DROUTE=${route}
      -DPROJECT_BUILD=${PROJECT_BINARY_DIR}
      -DCONSUMER_SOURCE=${source}
      -DPROGRAM=${program}
      -DSOURCE_FILE=${program}.cpp
      -DWORK=${CMAKE_CURRENT_BINARY_DIR}/consumer-work/${name}
      -DCXX=${CMAKE_CXX_COMPILER}
      -DCXX_FLAGS=${CMAKE_CXX_FLAGS}
      -DLINKER_FLAGS=${CMAKE_EXE_LINKER_FLAGS}
      -DGENERATOR=${CMAKE_GENERATOR}
      -P ${CMAKE_CURRENT_SOURCE_DIR}/consumer/run_consumer.cmake)
endfunction()

hxnmrl_consumer_test(installed_package_consumer install
  ${CMAKE_CURRENT_SOURCE_DIR}/consumer host_consumer)
set(example ${PROJECT_SOURCE_DIR}/examples/first_command)
hxnmrl_consumer_test(example_installed_package install ${example} first_command)
hxnmrl_consumer_test(example_build_tree build-tree ${example} first_command)
hxnmrl_consumer_test(example_pkg_config pkg-config ${example} first_command)

# The README's host code is the example's, character for character.
add_test(NAME readme_host_code
  COMMAND ${CMAKE_COMMAND}
    -DREADME=${PROJECT_SOURCE_DIR}/README.md
    -DEXAMPLE=${example}/first_command.cpp
    -P ${CMAKE_CURRENT_SOURCE_DIR}/docs/readme_host_code.cmake)

# Public headers as a host uses them. Each header compiles on its own, first in its translation
# unit; and a host translation unit calls every public operation with literal arguments.
file(GLOB public_headers CONFIGURE_DEPENDS
  ${PROJECT_SOURCE_DIR}/HXNMrlSelectionUI/*.h
  ${PROJECT_SOURCE_DIR}/platform/object/*.h ${PROJECT_SOURCE_DIR}/platform/command/*.h
  ${PROJECT_SOURCE_DIR}/platform/strings/*.h ${PROJECT_SOURCE_DIR}/platform/toolkit/*.h
  ${PROJECT_SOURCE_DIR}/platform/viewer/*.h ${PROJECT_SOURCE_DIR}/platform/math/*.h)
set(standalone_sources)
foreach(header ${public_headers})
  file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${header})
  string(MAKE_C_IDENTIFIER ${rel} stem)
  set(tu ${CMAKE_CURRENT_BINARY_DIR}/standalone_headers/${stem}.cpp)
  file(GENERATE OUTPUT ${tu} CONTENT "#include <${rel}>\n")
  list(APPEND standalone_sources ${tu})
endforeach()
add_library(standalone_headers OBJECT ${standalone_sources})
target_link_libraries(standalone_headers PRIVATE HXNMrlSelectionUI hxnmrl_warnings)

file(GLOB literal_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/compile/*.cpp)
add_executable(literal_arguments ${literal_sources})
target_link_libraries(literal_arguments PRIVATE HXNMrlSelectionUI hxnmrl_warnings)
add_test(NAME literal_arguments COMMAND literal_arguments)

add_test(NAME package_version
  COMMAND ${CMAKE_COMMAND} -DPROJECT_BUILD=${PROJECT_BINARY_DIR} -DVERSION=${PROJECT_VERSION}
    -P ${CMAKE_CURRENT_SOURCE_DIR}/consumer/version_files.cmake)

# The scripts' command lines: --help without building, bad values refused with exit 2.
add_test(NAME scripts_command_line COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/scripts/cli_test.sh)

# Every test and file the host guide cites exists.
add_test(NAME host_guide_citations
  COMMAND python3 ${CMAKE_CURRENT_SOURCE_DIR}/docs/guide_citations.py ${PROJECT_SOURCE_DIR})

# The outside projects' sources compiled in this tree as well, with the project's warnings, so
# that warnings-as-errors and the lint see them.
foreach(source ${example}/first_command.cpp ${CMAKE_CURRENT_SOURCE_DIR}/consumer/main.cpp)
  get_filename_component(stem ${source} NAME_WE)
  add_executable(in_tree_${stem} ${source})
  target_link_libraries(in_tree_${stem} PRIVATE HXNMrlSelectionUI hxnmrl_warnings)
endforeach()
