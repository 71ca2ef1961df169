# Compiled modules (.krv).
#
# Every program of the run suite (tests/py/suite.cmake takes the same files)
# is compiled with `varnisk compile` and run as a compiled module; its output
# must equal the program's .exp, as the source's does.
file(GLOB _krv_suite_dirs LIST_DIRECTORIES true ${CMAKE_SOURCE_DIR}/tests/*)
set(_krv_programs)
foreach(_d ${_krv_suite_dirs})
  if(IS_DIRECTORY ${_d} AND (NOT EXISTS ${_d}/suite.cmake OR _d STREQUAL ${CMAKE_SOURCE_DIR}/tests/py))
    file(GLOB_RECURSE _f CONFIGURE_DEPENDS ${_d}/*.py)
    list(APPEND _krv_programs ${_f})
  endif()
endforeach()
list(FILTER _krv_programs EXCLUDE REGEX "/tests/py/(interrupt|drivers)/")
foreach(_py ${_krv_programs})
  file(RELATIVE_PATH _rel ${CMAKE_SOURCE_DIR}/tests ${_py})
  string(REGEX REPLACE "\\.py$" "" _name ${_rel})
  add_test(NAME krv/${_name}
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/check_krv.py $<TARGET_FILE:varnisk> ${_py}
            ${CMAKE_CURRENT_BINARY_DIR}/krv_programs)
  set_tests_properties(krv/${_name} PROPERTIES TIMEOUT 120)
endforeach()

# The programs of the compiler's own run suite (tests/dis/run), compiled.
file(GLOB _krv_dis_programs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/dis/run/*.py)
foreach(_py ${_krv_dis_programs})
  get_filename_component(_name ${_py} NAME_WE)
  add_test(NAME krv/dis/run/${_name}
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/check_krv.py $<TARGET_FILE:varnisk> ${_py}
            ${CMAKE_CURRENT_BINARY_DIR}/krv_programs ${CMAKE_SOURCE_DIR}/tests/dis/run/${_name}.exp)
  set_tests_properties(krv/dis/run/${_name} PROPERTIES TIMEOUT 120)
endforeach()

# Import of compiled modules: a package, modules and a spoilt file compiled
# at test time from the tree tests/krv/import, run from a copy of it.
add_test(NAME krv_import
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/check_import.py $<TARGET_FILE:varnisk>
          ${CMAKE_CURRENT_LIST_DIR}/import ${CMAKE_CURRENT_BINARY_DIR}/krv_import)
set_tests_properties(krv_import PROPERTIES TIMEOUT 120)

# The compile command and running compiled modules from the command line.
add_test(NAME krv_cli
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/check_cli.py $<TARGET_FILE:varnisk>
          ${CMAKE_CURRENT_BINARY_DIR})
set_tests_properties(krv_cli PROPERTIES TIMEOUT 120)

# The loader against malformed files: cuts, header bytes, bad kinds and
# counts, code blocks that would lead outside themselves.
add_executable(krv_loader_test ${CMAKE_CURRENT_LIST_DIR}/loader_test.cpp)
target_link_libraries(krv_loader_test PRIVATE firmware zephyr_sim gtest gtest_main)
gtest_discover_tests(krv_loader_test DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)

# Fuzzing the loader for about 20 seconds, seeded with compiled modules of
# the run suite's basic programs (made at build time by `varnisk compile`).
# Built like the compile fuzzer of tests/dis, with its driver: the loader's
# sources are compiled again with coverage instrumentation and their objects
# take the place of their uninstrumented twins in the firmware library. A
# crash leaves its input in fuzz_krv_last.krv.
file(GLOB _krv_seed_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/py/basics/*.py)
# The compiler's construct-by-construct cases, compiled too: every one must
# load (krv_load_all below).
file(GLOB _krv_case_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/dis/cases/*.py
  ${CMAKE_SOURCE_DIR}/tests/dis/run/*.py)
set(_krv_seeds)
set(_krv_cases)
foreach(_py ${_krv_seed_sources} ${_krv_case_sources})
  file(RELATIVE_PATH _rel ${CMAKE_SOURCE_DIR}/tests ${_py})
  string(REGEX REPLACE "\\.py$" ".krv" _rel ${_rel})
  string(REPLACE "/" "_" _rel ${_rel})
  set(_out ${CMAKE_CURRENT_BINARY_DIR}/krv_seeds/${_rel})
  add_custom_command(OUTPUT ${_out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/krv_seeds
    COMMAND varnisk compile ${_py} -o ${_out}
    DEPENDS varnisk ${_py}
    COMMENT "Compiling ${_rel}"
    VERBATIM)
  list(APPEND _krv_seeds ${_out})
endforeach()
add_custom_target(krv_fuzz_seeds ALL DEPENDS ${_krv_seeds})

add_executable(krv_load_all ${CMAKE_CURRENT_LIST_DIR}/load_all.cpp)
target_include_directories(krv_load_all PRIVATE ${CMAKE_SOURCE_DIR}/tests/unit)
target_link_libraries(krv_load_all PRIVATE firmware zephyr_sim)
add_dependencies(krv_load_all krv_fuzz_seeds)
add_test(NAME krv_load_all COMMAND krv_load_all ${_krv_seeds})
set_tests_properties(krv_load_all PROPERTIES TIMEOUT 120)

file(GLOB _krv_cov_srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/py/persistentcode*.cpp)
add_library(fuzz_krv_cov OBJECT ${_krv_cov_srcs})
target_link_libraries(fuzz_krv_cov PRIVATE kr_flags kr_embedded)
target_compile_options(fuzz_krv_cov PRIVATE -fsanitize-coverage=trace-pc)
add_dependencies(fuzz_krv_cov kr_qstr_generated kr_messages_generated)
add_executable(fuzz_krv_load ${CMAKE_CURRENT_LIST_DIR}/fuzz_load.cpp ${CMAKE_SOURCE_DIR}/tests/dis/fuzz_driver.cpp
  $<TARGET_OBJECTS:fuzz_krv_cov>)
target_include_directories(fuzz_krv_load PRIVATE ${CMAKE_SOURCE_DIR}/tests/unit)
target_link_libraries(fuzz_krv_load PRIVATE firmware zephyr_sim)
add_dependencies(fuzz_krv_load krv_fuzz_seeds)
add_test(NAME fuzz_krv_load
  COMMAND fuzz_krv_load 20 ${CMAKE_CURRENT_BINARY_DIR}/fuzz_krv_last.krv ${_krv_seeds})
set_tests_properties(fuzz_krv_load PROPERTIES TIMEOUT 120)

# The loader's stack check: the compiler's output for every program of the
# test tree passes it, hand-made blocks break each of its rules, and compiled
# programs with bits flipped are refused or run without crashing.
add_executable(krv_stack_check_test ${CMAKE_CURRENT_LIST_DIR}/stack_check_test.cpp)
target_include_directories(krv_stack_check_test PRIVATE ${CMAKE_SOURCE_DIR}/tests/unit)
target_compile_definitions(krv_stack_check_test PRIVATE KRV_TESTS_DIR="${CMAKE_SOURCE_DIR}/tests")
target_link_libraries(krv_stack_check_test PRIVATE firmware zephyr_sim gtest gtest_main)
gtest_discover_tests(krv_stack_check_test DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
