# Compiles the public headers with one compiler and one language standard,
# warnings as errors:
#   each after the standard and POSIX headers a C or C++ program commonly
#   includes first (<complex.h> defines I and complex, <stdbool.h> bool,
#   <iso646.h> and, or, not, <tgmath.h> function-like maths names, ...), so
#   that no parameter, member or function of the header is taken by their
#   macros;
#   each alone, so that each header brings what it needs;
#   all of them before those headers, so that their own macros break none of
#   the system's.
# Run with cmake -P and -DCOMPILER, -DLANG (C or CXX), -DSTD (the -std=
# value), -DINCLUDE_DIR, -DWORK_DIR.
cmake_minimum_required(VERSION 3.20)

set(headers velquor.h velquor_vant_types.h velquor_vant.h)
set(c_headers assert.h complex.h ctype.h errno.h fenv.h float.h inttypes.h iso646.h limits.h locale.h
    math.h setjmp.h signal.h stdarg.h stdbool.h stddef.h stdint.h stdio.h stdlib.h string.h tgmath.h
    time.h wchar.h wctype.h)
set(posix_headers dirent.h fcntl.h pthread.h strings.h sys/stat.h sys/time.h sys/types.h unistd.h omp.h)
set(flags -std=${STD} -fsyntax-only -Wall -Wextra -Wpedantic -pedantic-errors -Werror -I${INCLUDE_DIR})
if(LANG STREQUAL "C")
  set(suffix c)
  set(system ${c_headers} ${posix_headers})
  if(NOT STD MATCHES "99$")
    list(APPEND system stdalign.h stdnoreturn.h)
  endif()
  list(APPEND flags -Wstrict-prototypes)
  set(body "int main(void) { return 0; }\n")
else()
  set(suffix cpp)
  set(system ${c_headers} ${posix_headers} complex cmath cstdlib cstdio)
  set(body "int main() { return 0; }\n")
endif()

set(before "")
foreach(h IN LISTS system)
  string(APPEND before "#include <${h}>\n")
endforeach()

file(MAKE_DIRECTORY ${WORK_DIR})
set(failures "")
function(compile name what text)
  set(source ${WORK_DIR}/${name}.${suffix})
  file(WRITE ${source} "${text}${body}")
  execute_process(COMMAND ${COMPILER} ${flags} ${source} RESULT_VARIABLE rc OUTPUT_VARIABLE out
                  ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    set(failures "${failures}\n${what} with ${COMPILER} -std=${STD}:\n${out}${err}" PARENT_SCOPE)
  endif()
endfunction()

set(all "")
foreach(header IN LISTS headers)
  string(REPLACE ".h" "" stem ${header})
  # Included twice: the include guard holds.
  compile(${stem}_after "${header} after the system headers"
          "${before}#include \"${header}\"\n#include \"${header}\"\n")
  compile(${stem}_alone "${header} alone" "#include \"${header}\"\n")
  string(APPEND all "#include \"${header}\"\n")
endforeach()
compile(all_before "the public headers before the system headers" "${all}${before}")
if(failures)
  message(FATAL_ERROR "public headers that do not compile:${failures}")
endif()
message(STATUS "${headers}: compiled with ${COMPILER} -std=${STD}")
