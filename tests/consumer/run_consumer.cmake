# Builds an outside host project against this build and runs it, by one consumer route:
#   install     cmake --install into a fresh prefix; find_package through CMAKE_PREFIX_PATH
#   build-tree  find_package through HXNMrlSelectionUI_DIR=<this build tree>, nothing installed
#   pkg-config  cmake --install into a fresh prefix; one compiler call with
#               `pkg-config --cflags --libs HXNMrlSelectionUI`, no CMake on the consumer's side
# Variables: ROUTE, PROJECT_BUILD, CONSUMER_SOURCE, PROGRAM (the executable's name), WORK,
# CXX_FLAGS, LINKER_FLAGS, GENERATOR, and for pkg-config CXX and SOURCE_FILE.
# The CMake routes configure with ICU made unfindable: a consumer must not need it.
if(NOT ROUTE)
  set(ROUTE install)
endif()
file(REMOVE_RECURSE ${WORK})
set(prefix ${WORK}/prefix)

function(check rc what)
  if(rc)
    message(FATAL_ERROR "${ROUTE}: ${what} failed (${rc})")
  endif()
endfunction()

if(ROUTE STREQUAL "install" OR ROUTE STREQUAL "pkg-config")
  execute_process(COMMAND ${CMAKE_COMMAND} --install ${PROJECT_BUILD} --prefix ${prefix}
    OUTPUT_QUIET RESULT_VARIABLE rc)
  check("${rc}" "install")
endif()

if(ROUTE STREQUAL "pkg-config")
  file(GLOB_RECURSE pc_files ${prefix}/*/HXNMrlSelectionUI.pc)
  list(LENGTH pc_files n)
  if(NOT n EQUAL 1)
    message(FATAL_ERROR "pkg-config: expected one installed HXNMrlSelectionUI.pc, found ${n}")
  endif()
  get_filename_component(pc_dir ${pc_files} DIRECTORY)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env PKG_CONFIG_PATH=${pc_dir}
      pkg-config --cflags --libs HXNMrlSelectionUI
    OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE rc)
  check("${rc}" "pkg-config --cflags --libs")
  message(STATUS "pkg-config gave: ${flags}")
  separate_arguments(flags UNIX_COMMAND "${flags}")
  separate_arguments(extra_cxx UNIX_COMMAND "${CXX_FLAGS}")
  separate_arguments(extra_link UNIX_COMMAND "${LINKER_FLAGS}")
  file(MAKE_DIRECTORY ${WORK}/build)
  set(program ${WORK}/build/${PROGRAM})
  execute_process(COMMAND ${CXX} -std=c++20 ${extra_cxx} ${CONSUMER_SOURCE}/${SOURCE_FILE}
      -o ${program} ${flags} ${extra_link}
    RESULT_VARIABLE rc)
  check("${rc}" "compiling with the pkg-config flags")
  # pkg-config gives no run path: the program finds the libraries as a host's would.
  string(REGEX MATCH "-L[^;]+" libdir_flag "${flags}")
  string(SUBSTRING "${libdir_flag}" 2 -1 libdir)
  set(run ${CMAKE_COMMAND} -E env LD_LIBRARY_PATH=${libdir} ${program})
else()
  if(ROUTE STREQUAL "install")
    set(locate -DCMAKE_PREFIX_PATH=${prefix})
  elseif(ROUTE STREQUAL "build-tree")
    set(locate -DHXNMrlSelectionUI_DIR=${PROJECT_BUILD})
  else()
    message(FATAL_ERROR "unknown ROUTE '${ROUTE}' (install, build-tree, pkg-config)")
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -S ${CONSUMER_SOURCE} -B ${WORK}/build -G ${GENERATOR}
      ${locate} -DCMAKE_DISABLE_FIND_PACKAGE_ICU=ON "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${LINKER_FLAGS}"
    RESULT_VARIABLE rc)
  check("${rc}" "consumer configure")
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${WORK}/build RESULT_VARIABLE rc)
  check("${rc}" "consumer build")
  set(run ${WORK}/build/${PROGRAM})
endif()

execute_process(COMMAND ${run} RESULT_VARIABLE rc OUTPUT_VARIABLE out)
message(STATUS "consumer said: ${out}")
check("${rc}" "consumer run")
