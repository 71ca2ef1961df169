# Case tables of the float unit test (tests/unit/test_float.cpp), computed
# in exact arithmetic by tools/gen_float_cases.py at build time.
set(_float_cases ${CMAKE_BINARY_DIR}/genhdr/float_cases.inc)
add_custom_command(
  OUTPUT ${_float_cases}
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tools/gen_float_cases.py ${_float_cases}
  DEPENDS ${CMAKE_SOURCE_DIR}/tools/gen_float_cases.py
  COMMENT "Computing the float test cases"
  VERBATIM)
target_sources(test_float PRIVATE ${_float_cases})
