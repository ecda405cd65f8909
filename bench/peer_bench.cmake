# The comparison with the sparse solvers Debian packages: velquor_peer_bench
# (CHOLMOD, UMFPACK, MUMPS sequential) and velquor_hypre_bench (hypre's
# BoomerAMG over MPI). Built only where these libraries are installed
# (libsuitesparse-dev, libmumps-seq-dev; libhypre-dev and openmpi for the
# second program); nothing else in the project needs them. The option is on
# by default when they are found, except in the sanitizer builds.
find_path(VQPEER_SUITESPARSE_INCLUDE cholmod.h PATH_SUFFIXES suitesparse)
find_library(VQPEER_CHOLMOD_LIB cholmod)
find_library(VQPEER_UMFPACK_LIB umfpack)
find_library(VQPEER_SSCONFIG_LIB suitesparseconfig)
find_path(VQPEER_MUMPS_INCLUDE dmumps_c.h)
find_library(VQPEER_DMUMPS_LIB dmumps_seq)
find_library(VQPEER_MUMPS_COMMON_LIB mumps_common_seq)
find_library(VQPEER_MPISEQ_LIB mpiseq_seq)
find_library(VQPEER_PORD_LIB pord_seq)
set(VQPEER_FOUND OFF)
if(VQPEER_SUITESPARSE_INCLUDE AND VQPEER_CHOLMOD_LIB AND VQPEER_UMFPACK_LIB AND VQPEER_SSCONFIG_LIB
   AND VQPEER_MUMPS_INCLUDE AND VQPEER_DMUMPS_LIB AND VQPEER_MUMPS_COMMON_LIB AND VQPEER_MPISEQ_LIB
   AND VQPEER_PORD_LIB AND NOT VELQUOR_SANITIZE AND NOT VELQUOR_TSAN)
  set(VQPEER_FOUND ON)
endif()
option(VELQUOR_PEER_BENCH "Build the benchmarks against CHOLMOD, UMFPACK, MUMPS and hypre" ${VQPEER_FOUND})

if(VELQUOR_PEER_BENCH)
  if(NOT VQPEER_FOUND)
    message(FATAL_ERROR "VELQUOR_PEER_BENCH needs libsuitesparse-dev and libmumps-seq-dev, and no sanitizer build")
  endif()
  add_executable(velquor_peer_bench peer_bench.cpp peer_solvers.cpp peer_problems.cpp generators.cpp)
  target_include_directories(velquor_peer_bench PRIVATE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/src
                             ${VQPEER_SUITESPARSE_INCLUDE} ${VQPEER_MUMPS_INCLUDE} ${METIS_INCLUDE_DIR})
  target_compile_options(velquor_peer_bench PRIVATE -Wall -Wextra)
  target_link_libraries(velquor_peer_bench PRIVATE velquor velquor_support ${VQPEER_CHOLMOD_LIB}
                        ${VQPEER_UMFPACK_LIB} ${VQPEER_SSCONFIG_LIB} ${VQPEER_DMUMPS_LIB} ${VQPEER_MUMPS_COMMON_LIB}
                        ${VQPEER_MPISEQ_LIB} ${VQPEER_PORD_LIB} ${METIS_LIB} ${OPENBLAS_LIB} OpenMP::OpenMP_CXX)

  find_package(MPI COMPONENTS C QUIET)
  find_path(VQPEER_HYPRE_INCLUDE HYPRE_parcsr_ls.h PATH_SUFFIXES hypre)
  find_library(VQPEER_HYPRE_LIB HYPRE)
  if(MPI_C_FOUND AND VQPEER_HYPRE_INCLUDE AND VQPEER_HYPRE_LIB)
    add_executable(velquor_hypre_bench hypre_bench.cpp)
    target_include_directories(velquor_hypre_bench SYSTEM PRIVATE ${VQPEER_HYPRE_INCLUDE})
    target_compile_options(velquor_hypre_bench PRIVATE -Wall -Wextra)
    # The C interface of MPI only (no C++ bindings to link).
    target_compile_definitions(velquor_hypre_bench PRIVATE OMPI_SKIP_MPICXX MPICH_SKIP_MPICXX)
    target_link_libraries(velquor_hypre_bench PRIVATE velquor ${VQPEER_HYPRE_LIB} MPI::MPI_C ${OPENBLAS_LIB}
                          OpenMP::OpenMP_CXX)
  else()
    message(STATUS "velquor_hypre_bench is not built: hypre (libhypre-dev) or MPI not found")
  endif()
endif()
