# Checks with nm -D that every exported spelling of the public routines is in
# the dynamic symbol table of the built library, and that the table holds no
# C++ name (the library exports only its own C names).
execute_process(COMMAND nm -D --defined-only ${LIB} OUTPUT_VARIABLE syms RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIB}")
endif()
set(missing "")
foreach(base velquor velquorinit velquor_residual velquor_get_schur velquor_add_schur)
  string(TOUPPER ${base} upper)
  foreach(suffix "" "_d" "_z")
    string(TOUPPER "${suffix}" usuffix)
    foreach(name ${base}${suffix} ${base}${suffix}_ ${upper}${usuffix} ${upper}${usuffix}_)
      if(NOT syms MATCHES " T ${name}\n")
        list(APPEND missing ${name})
      endif()
    endforeach()
  endforeach()
endforeach()
foreach(base velquor_exist_parallel velquor_ipopt_newinterface)
  string(TOUPPER ${base} upper)
  foreach(name ${base} ${base}_ ${upper} ${upper}_)
    if(NOT syms MATCHES " T ${name}\n")
      list(APPEND missing ${name})
    endif()
  endforeach()
endforeach()
# The checkers and the statistics printer: five spellings of each name, which
# keeps its own case (velquor_chkvec_D), and the six by-value bodies.
foreach(base velquor_chkmatrix velquor_chkmatrix_d velquor_chkmatrix_z velquor_chkvec
             velquor_chkvec_D velquor_chkvec_z velquor_printstats velquor_printstats_D
             velquor_printstats_z)
  string(TOUPPER ${base} upper)
  foreach(name ${base} ${base}_ ${base}__ ${upper}_ ${upper})
    if(NOT syms MATCHES " T ${name}\n")
      list(APPEND missing ${name})
    endif()
  endforeach()
endforeach()
foreach(name velquor_chkmatrixCC velquor_chkmatrix_zCC velquor_chkvecCC velquor_chkvec_zCC
             velquor_printstatsCC velquor_printstats_zCC velquor_residual_f_ velquor_residual_r_
             velquor_residual_c_ diag_velquor_ c_diag_velquor_)
  if(NOT syms MATCHES " T ${name}\n")
    list(APPEND missing ${name})
  endif()
endforeach()
# The solve dispatchers and kernels, the CGS step kernels, and the graph,
# ordering and tree routines exported beside the analysis.
foreach(name sssslv_velquor_ ssnslv_velquor_ blkldlslvs_velquor_ blkslvs_velquor_ blkslv_velquor_
             blkslv_unsym_velquor_ blkldlslvs1_velquor_ blkslvs1_velquor_ blkslv1_velquor_
             blkslv1_unsym_velquor_ cgs_i_ cgs_a_ cgs_b_ c_psol_fwgath_velquor_ c_psol_bwscat_velquor_
             wr_test_cgs_ connected_sets_fc_ ladj_velquor_ kg_diafree_adj_velquor_ son_velquor_
             genndvelquor_ fndsepvelquor_ revrsevelquor_ genhtd_velquor_ petrot_velquor_ etrotn_velquor_
             treeht_velquor_ etee2_velquor_ prtee_velquor_ etst_velquor_ reachp_velquor_ invinv_velquor_
             sgetrf_p_velquor_)
  if(NOT syms MATCHES " T ${name}\n")
    list(APPEND missing ${name})
  endif()
endforeach()
# The library's own ordering entries in every name form, the exported return
# to 1-based numbering with separator marks, and LAPACK's symmetric
# eigensolver and tridiagonal reduction under the library's own names.
foreach(name METIS41VELQUOR_NodeND_velquor METIS41VELQUOR_NODEND_velquor METIS41VELQUOR_NODEND_VELQUOR
             METIS41VELQUOR_NODEND_VELQUOR_ METIS41VELQUOR_NODEND_VELQUOR__ metis41velquor_nodend_velquor
             metis41velquor_nodend_velquor_ metis41velquor_nodend_velquor__ METIS41VELQUOR_NodeND_velquor_sep
             METIS41VELQUOR_NodeND_partinf2 METIS41VELQUOR_NODEND_PARTINF2 METIS41VELQUOR_NODEND_PARTINF2_
             METIS41VELQUOR_NODEND_PARTINF2__ metis41velquor_nodend_partinf2 metis41velquor_nodend_partinf2_
             metis41velquor_nodend_partinf2__ METIS41VELQUOR_ddecomp_ METIS_NodeND_velquor METIS_NODEND_VELQUOR
             METIS_NODEND_velquor metis_nodend_velquor metis_nodend_velquor_ metis_nodend_velquor__
             METIS_NodeND_velquor_ord METIS_NODEND_velquor_ord metis_nodend_velquor_ord metis_nodend_velquor_ord_
             metis_nodend_velquor_ord__ METIS_NodeND_ord
             METIS41VELQUOR_METIS41VELQUOR_Change2FNumberingOrderSepC dsyevvelquor_ dsytrdvelquor_)
  if(NOT syms MATCHES " T ${name}\n")
    list(APPEND missing ${name})
  endif()
endforeach()
if(missing)
  message(FATAL_ERROR "missing exported names: ${missing}")
endif()
string(REGEX MATCHALL "[^\n]* _Z[^\n]*" mangled "${syms}")
if(mangled)
  list(LENGTH mangled count)
  list(SUBLIST mangled 0 10 first)
  message(FATAL_ERROR "${count} C++ symbols exported, for example: ${first}")
endif()
