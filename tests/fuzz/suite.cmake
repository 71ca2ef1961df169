# Fuzz targets. Every tests/fuzz/fuzz_<name>.cpp is built with clang++ and
# libFuzzer (the main project is configured with g++), together with the
# firmware sources named in tests/fuzz/fuzz_<name>.sources: one source glob
# per line, relative to the source tree, "target: NAME" for a build target
# that must run first (generated headers), or "args: ..." for libFuzzer
# options of the ctest run. Each target becomes a ctest that
# fuzzes for FUZZ_SECONDS on a copy of its seed corpus tests/fuzz/corpus/<name>/.
# By hand it runs as long as wanted:
#   build/<preset>/fuzz/fuzz_<name> -max_total_time=600 CORPUS_DIR
find_program(FUZZ_CLANGXX NAMES clang++ clang++-14)
if(NOT FUZZ_CLANGXX)
  message(STATUS "clang++ not found: fuzz targets are not built")
  return()
endif()
set(FUZZ_SECONDS 30 CACHE STRING "seconds each fuzz target runs under ctest")
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
file(GLOB _fuzz_targets CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/fuzz_*.cpp)
foreach(_f ${_fuzz_targets})
  get_filename_component(_n ${_f} NAME_WE)
  string(REGEX REPLACE "^fuzz_" "" _name ${_n})
  set(_srcs)
  set(_deps)
  set(_args)
  set(_list ${CMAKE_CURRENT_LIST_DIR}/${_n}.sources)
  if(EXISTS ${_list})
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_list})
    file(STRINGS ${_list} _lines)
    foreach(_l ${_lines})
      if(_l MATCHES "^target: *(.+)$")
        list(APPEND _deps ${CMAKE_MATCH_1})
      elseif(_l MATCHES "^args: *(.+)$")
        separate_arguments(_a UNIX_COMMAND "${CMAKE_MATCH_1}")
        list(APPEND _args ${_a})
      elseif(NOT _l STREQUAL "" AND NOT _l MATCHES "^#")
        file(GLOB _m CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${_l})
        list(APPEND _srcs ${_m})
      endif()
    endforeach()
  endif()
  set(_bin ${CMAKE_BINARY_DIR}/fuzz/${_n})
  add_custom_command(OUTPUT ${_bin}
    COMMAND ${FUZZ_CLANGXX} -m32 -std=gnu++20 -g -O1 -fno-omit-frame-pointer
            -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined
            -I${CMAKE_SOURCE_DIR} -I${CMAKE_SOURCE_DIR}/zephyr-sim/include -I${CMAKE_BINARY_DIR}/genhdr
            -DKR_BOARD_SIM=1 -DKR_FUZZ=1 ${_f} ${_srcs} -o ${_bin}
    DEPENDS ${_f} ${_srcs} ${_list} ${_deps}
    COMMENT "Building fuzz target ${_n} with clang++ and libFuzzer"
    VERBATIM)
  add_custom_target(${_n} ALL DEPENDS ${_bin})
  if(_deps)
    add_dependencies(${_n} ${_deps})
  endif()
  set(_work ${CMAKE_BINARY_DIR}/fuzz/${_name}_corpus)
  add_test(NAME fuzz_${_name}
    COMMAND sh -c "rm -rf \"$1\" && mkdir -p \"$1\" && cp \"$2\"/* \"$1\"/ 2>/dev/null; d=$1; s=$2; b=$3; t=$4; shift 4; exec \"$b\" -max_total_time=$t -timeout=20 -rss_limit_mb=1536 -print_final_stats=1 \"$@\" \"$d\""
            fuzz ${_work} ${CMAKE_CURRENT_LIST_DIR}/corpus/${_name} ${_bin} ${FUZZ_SECONDS} ${_args})
  set_tests_properties(fuzz_${_name} PROPERTIES TIMEOUT 300)
endforeach()
