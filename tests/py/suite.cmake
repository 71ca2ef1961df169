# Python programs run with `varnisk run`, each one a test: its standard
# output must equal the .py.exp file beside it (expected outputs come from
# CPython through tools/make_exp.py unless written by hand). Every
# tests/**/*.py is taken except those of suites with a driver of their own
# (a folder with its own suite.cmake) and tests/py/interrupt, which needs a
# signal and has its own test below, and the drivers of this suite.
file(GLOB _py_suite_dirs LIST_DIRECTORIES true ${CMAKE_SOURCE_DIR}/tests/*)
set(_py_files)
foreach(_d ${_py_suite_dirs})
  if(IS_DIRECTORY ${_d} AND (NOT EXISTS ${_d}/suite.cmake OR _d STREQUAL ${CMAKE_CURRENT_LIST_DIR}))
    file(GLOB_RECURSE _f CONFIGURE_DEPENDS ${_d}/*.py)
    list(APPEND _py_files ${_f})
  endif()
endforeach()
list(FILTER _py_files EXCLUDE REGEX "/tests/py/(interrupt|drivers)/")

foreach(_py ${_py_files})
  file(RELATIVE_PATH _rel ${CMAKE_SOURCE_DIR}/tests ${_py})
  string(REGEX REPLACE "\\.py$" "" _name ${_rel})
  add_test(NAME ${_name}
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/drivers/run_exp.py $<TARGET_FILE:varnisk> ${_py})
  set_tests_properties(${_name} PROPERTIES TIMEOUT 60)
endforeach()

# Ctrl-C: a program that waits for ever (in a loop, or for input that never
# comes) stopped by SIGINT ends with KeyboardInterrupt and its traceback.
foreach(_name endless_loop input_wait)
  add_test(NAME py/interrupt/${_name}
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/drivers/run_sigint.py $<TARGET_FILE:varnisk>
            ${CMAKE_CURRENT_LIST_DIR}/interrupt/${_name}.py)
  set_tests_properties(py/interrupt/${_name} PROPERTIES TIMEOUT 60)
endforeach()
