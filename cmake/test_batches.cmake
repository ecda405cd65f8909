# Test sources compiled in batches: one translation unit per few test files.
# A test file costs more in what every file repeats than in its own tests:
# loading the precompiled GoogleTest header and, at -O0, code for each
# standard-library and GoogleTest function it uses, emitted again in every
# object.  A batch pays for those once; it takes about 40 % of the compile
# time of its files one by one, in each of the three builds of CI.
#
# velquor_test_batches(OUT_VAR NAME SIZE FILES...) sets OUT_VAR to the batch
# sources for FILES, SIZE files each in the order given (SIZE 1 or less: the
# files themselves).  A batch source, written at build time by
# cmake/write_test_batch.cmake whenever one of its files changes, includes
# every header its files include, then each file inside a namespace of its
# own, so that the helpers of two files (each file's anonymous namespace,
# its Case records and PrintTo functions) never meet.  What this asks of a
# test file: its #include lines stand before its code and outside any #if
# (they are read as text), and a macro it defines is #undef'd before its
# end.  __FILE__ and __LINE__ stay those of the test file, so failures and
# sanitizer reports name it.
function(velquor_test_batches out_var name size)
  set(files ${ARGN})
  if(size LESS_EQUAL 1)
    set(${out_var} ${files} PARENT_SCOPE)
    return()
  endif()
  list(LENGTH files count)
  set(batches "")
  set(index 0)
  set(first 0)
  while(first LESS count)
    list(SUBLIST files ${first} ${size} group)
    set(batch ${CMAKE_CURRENT_BINARY_DIR}/${name}_batches/batch_${index}.cpp)
    # The batch's list of files, rewritten only when it changes (a test file
    # added or removed), so that the batch is written again then too.
    set(list_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_batches/batch_${index}.list)
    string(REPLACE ";" "\n" content "${group}")
    file(CONFIGURE OUTPUT ${list_file} CONTENT "${content}\n" @ONLY)
    add_custom_command(OUTPUT ${batch}
      COMMAND ${CMAKE_COMMAND} -DOUTPUT=${batch} -DLIST=${list_file} -DPREFIX=${name}_${index}
              -P ${CMAKE_SOURCE_DIR}/cmake/write_test_batch.cmake
      DEPENDS ${group} ${list_file} ${CMAKE_SOURCE_DIR}/cmake/write_test_batch.cmake
      COMMENT "Writing ${name} test batch ${index}"
      VERBATIM)
    list(APPEND batches ${batch})
    math(EXPR index "${index} + 1")
    math(EXPR first "${first} + ${size}")
  endwhile()
  set(${out_var} ${batches} PARENT_SCOPE)
endfunction()
