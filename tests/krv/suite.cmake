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
