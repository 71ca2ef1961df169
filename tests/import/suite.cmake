# Import programs: each top-level tests/import/*.py runs with `varnisk run`
# from this folder, so the empty sys.path entry finds the packages and
# modules beside it (pkg/, mods/ ...), which are not programs of their own.
# Expected outputs come from CPython run the same way (python3 -B FILE.py in
# this folder) unless marked "# exp: by hand".
file(GLOB _import_programs CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.py)
foreach(_py ${_import_programs})
  get_filename_component(_name ${_py} NAME_WE)
  add_test(NAME import/${_name}
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/py/drivers/run_exp.py $<TARGET_FILE:varnisk> ${_py}
    WORKING_DIRECTORY ${CMAKE_CURRENT_LIST_DIR})
  set_tests_properties(import/${_name} PROPERTIES TIMEOUT 60)
endforeach()
