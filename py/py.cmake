# Sources of py/.
file(GLOB_RECURSE _srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/py/*.cpp ${CMAKE_SOURCE_DIR}/py/*.c)
if(_srcs)
  target_sources(firmware PRIVATE ${_srcs})
endif()

# Interned strings: the constant pools are generated from the KR_QSTR_* names
# the firmware sources use. The scan reruns whenever a source changes, but the
# outputs are rewritten only when their text changes (restat), so ordinary
# edits do not rebuild everything that includes the enumeration.
set(_qstr_roots py extmod shared supervisor shared-bindings shared-module port main.cpp)
set(_qstr_scan)
foreach(_r ${_qstr_roots})
  if(IS_DIRECTORY ${CMAKE_SOURCE_DIR}/${_r})
    file(GLOB_RECURSE _f CONFIGURE_DEPENDS
      ${CMAKE_SOURCE_DIR}/${_r}/*.cpp ${CMAKE_SOURCE_DIR}/${_r}/*.c
      ${CMAKE_SOURCE_DIR}/${_r}/*.h ${CMAKE_SOURCE_DIR}/${_r}/*.inc)
    list(APPEND _qstr_scan ${_f})
  else()
    list(APPEND _qstr_scan ${CMAKE_SOURCE_DIR}/${_r})
  endif()
endforeach()
list(TRANSFORM _qstr_roots PREPEND ${CMAKE_SOURCE_DIR}/)
add_custom_command(
  OUTPUT ${CMAKE_BINARY_DIR}/genhdr/qstrdefs_generated.h ${CMAKE_BINARY_DIR}/genhdr/qstrdata_generated.inc
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tools/makeqstrdata.py
          --out-dir ${CMAKE_BINARY_DIR}/genhdr ${_qstr_roots}
  DEPENDS ${CMAKE_SOURCE_DIR}/tools/makeqstrdata.py ${_qstr_scan}
  COMMENT "Generating the interned-string pools"
  VERBATIM)
add_custom_target(kr_qstr_generated DEPENDS
  ${CMAKE_BINARY_DIR}/genhdr/qstrdefs_generated.h ${CMAKE_BINARY_DIR}/genhdr/qstrdata_generated.inc)
add_dependencies(firmware kr_qstr_generated)
