# Installs the built library into a fresh prefix under WORK_DIR, then builds
# the C example EXAMPLE against the installed copy twice, through
# find_package(velquor) and through pkg-config, and runs both programs.
# Run with cmake -P and -DBUILD_DIR, -DWORK_DIR, -DCONSUMER_DIR, -DEXAMPLE,
# -DC_COMPILER, -DPKG_CONFIG, -DGENERATOR.
cmake_minimum_required(VERSION 3.20)

function(run what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${what} failed (${rc}):\n${out}\n${err}")
  endif()
  set(run_output "${out}" PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE ${WORK_DIR})
set(prefix ${WORK_DIR}/prefix)
run("cmake --install" ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})

# What a user expects in the prefix.
file(GLOB_RECURSE libs ${prefix}/*/libvelquor.so)
file(GLOB_RECURSE configs ${prefix}/*/cmake/velquor/velquorConfig.cmake)
file(GLOB_RECURSE pcs ${prefix}/*/pkgconfig/velquor.pc)
if(NOT EXISTS ${prefix}/include/velquor.h OR NOT libs OR NOT configs OR NOT pcs)
  message(FATAL_ERROR "incomplete installation in ${prefix}: lib '${libs}', config '${configs}', pc '${pcs}'")
endif()
list(GET pcs 0 pc)
get_filename_component(pcdir ${pc} DIRECTORY)

# find_package(velquor): configure, build and run the consumer project.
run("consumer configure" ${CMAKE_COMMAND} -S ${CONSUMER_DIR} -B ${WORK_DIR}/consumer -G ${GENERATOR}
    -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_C_COMPILER=${C_COMPILER} -DEXAMPLE=${EXAMPLE})
run("consumer build" ${CMAKE_COMMAND} --build ${WORK_DIR}/consumer)
run("program built with find_package" ${WORK_DIR}/consumer/poisson2d 40 2)
message(STATUS "find_package: ${run_output}")

# pkg-config: the flags of the installed velquor.pc, nothing else.
if(NOT PKG_CONFIG)
  message(FATAL_ERROR "pkg-config not found")
endif()
set(ENV{PKG_CONFIG_PATH} ${pcdir})
run("pkg-config" ${PKG_CONFIG} --cflags --libs velquor)
string(STRIP "${run_output}" flags)
separate_arguments(flags UNIX_COMMAND "${flags}")
run("pkg-config libdir" ${PKG_CONFIG} --variable=libdir velquor)
string(STRIP "${run_output}" libdir)
if(NOT EXISTS ${libdir}/libvelquor.so)
  message(FATAL_ERROR "velquor.pc points at ${libdir}, which holds no libvelquor.so")
endif()
run("build with pkg-config flags" ${C_COMPILER} ${EXAMPLE} ${flags} -lm -Wl,-rpath,${libdir}
    -o ${WORK_DIR}/poisson2d_pc)
run("program built with pkg-config" ${WORK_DIR}/poisson2d_pc 40 2)
message(STATUS "pkg-config: ${run_output}")
