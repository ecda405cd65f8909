# Installs the built library into a fresh prefix under WORK_DIR, then builds
# each C program of EXAMPLES (a list of sources) against the installed copy
# twice, through find_package(velquor) and through pkg-config, and runs all
# of them.  poisson2d.c uses the direct solver (velquor.h), vant_solve.c the
# iterative library (velquor_vant.h and velquor_vant_types.h).
# Run with cmake -P and -DBUILD_DIR, -DWORK_DIR, -DCONSUMER_DIR, -DEXAMPLES,
# -DC_COMPILER, -DPKG_CONFIG, -DGENERATOR.
cmake_minimum_required(VERSION 3.20)

function(run what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${what} failed (${rc}):\n${out}\n${err}")
  endif()
  set(run_output "${out}" PARENT_SCOPE)
endfunction()

# The arguments each program runs with (the direct solver on 2 threads).
set(args_poisson2d 40 2)
set(args_vant_solve 30)

file(REMOVE_RECURSE ${WORK_DIR})
set(prefix ${WORK_DIR}/prefix)
run("cmake --install" ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})

# What a user expects in the prefix.
file(GLOB_RECURSE libs ${prefix}/*/libvelquor.so)
file(GLOB_RECURSE configs ${prefix}/*/cmake/velquor/velquorConfig.cmake)
file(GLOB_RECURSE pcs ${prefix}/*/pkgconfig/velquor.pc)
if(NOT libs OR NOT configs OR NOT pcs)
  message(FATAL_ERROR "incomplete installation in ${prefix}: lib '${libs}', config '${configs}', pc '${pcs}'")
endif()
foreach(header velquor.h velquor_vant.h velquor_vant_types.h)
  if(NOT EXISTS ${prefix}/include/${header})
    message(FATAL_ERROR "incomplete installation in ${prefix}: no include/${header}")
  endif()
endforeach()
list(GET pcs 0 pc)
get_filename_component(pcdir ${pc} DIRECTORY)

# find_package(velquor): configure, build and run the consumer project, once
# per program.
foreach(source IN LISTS EXAMPLES)
  get_filename_component(name ${source} NAME_WE)
  set(dir ${WORK_DIR}/consumer_${name})
  run("consumer configure for ${name}" ${CMAKE_COMMAND} -S ${CONSUMER_DIR} -B ${dir} -G ${GENERATOR}
      -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_C_COMPILER=${C_COMPILER} -DEXAMPLE=${source})
  run("consumer build for ${name}" ${CMAKE_COMMAND} --build ${dir})
  run("${name} built with find_package" ${dir}/${name} ${args_${name}})
  message(STATUS "find_package: ${run_output}")
endforeach()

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
foreach(source IN LISTS EXAMPLES)
  get_filename_component(name ${source} NAME_WE)
  run("build ${name} with pkg-config flags" ${C_COMPILER} ${source} ${flags} -lm -Wl,-rpath,${libdir}
      -o ${WORK_DIR}/${name}_pc)
  run("${name} built with pkg-config" ${WORK_DIR}/${name}_pc ${args_${name}})
  message(STATUS "pkg-config: ${run_output}")
endforeach()
