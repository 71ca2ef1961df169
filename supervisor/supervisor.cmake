# Sources of supervisor/.
file(GLOB_RECURSE _srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/supervisor/*.cpp ${CMAKE_SOURCE_DIR}/supervisor/*.c)
if(_srcs)
  target_sources(firmware PRIVATE ${_srcs})
endif()

# Compressed message texts: the KR_ERROR_TEXT("...") literals of the firmware
# sources become the packed store and the decoder tables. The scan reruns when
# a source changes; outputs are rewritten only when their text changes, and
# the dictionary search runs only when the set of texts changes.
set(_msg_roots py extmod shared supervisor shared-bindings shared-module port main.cpp)
set(_msg_scan)
foreach(_r ${_msg_roots})
  if(IS_DIRECTORY ${CMAKE_SOURCE_DIR}/${_r})
    file(GLOB_RECURSE _f CONFIGURE_DEPENDS
      ${CMAKE_SOURCE_DIR}/${_r}/*.cpp ${CMAKE_SOURCE_DIR}/${_r}/*.c ${CMAKE_SOURCE_DIR}/${_r}/*.h
      ${CMAKE_SOURCE_DIR}/${_r}/*.hpp ${CMAKE_SOURCE_DIR}/${_r}/*.inc)
    list(APPEND _msg_scan ${_f})
  elseif(EXISTS ${CMAKE_SOURCE_DIR}/${_r})
    list(APPEND _msg_scan ${CMAKE_SOURCE_DIR}/${_r})
  endif()
endforeach()
set(_msg_gen ${CMAKE_SOURCE_DIR}/tools/compress_messages.py)
# Static interned strings (numbers fixed for every build) may be inserted by
# escape; their list comes from the interned-string generator.
set(_msg_qstr ${CMAKE_SOURCE_DIR}/tools/makeqstrdata.py)
set(_msg_escapes)
if(EXISTS ${_msg_qstr})
  set(_msg_escapes --qstr-static ${_msg_qstr})
else()
  set(_msg_qstr)
endif()
set(_msg_out
  ${CMAKE_BINARY_DIR}/genhdr/compressed_messages.h
  ${CMAKE_BINARY_DIR}/genhdr/compressed_messages_tables.h
  ${CMAKE_BINARY_DIR}/genhdr/compressed_messages_all.h)
add_custom_command(
  OUTPUT ${_msg_out}
  COMMAND ${Python3_EXECUTABLE} ${_msg_gen} --root ${CMAKE_SOURCE_DIR} --scan ${_msg_roots}
          ${_msg_escapes} --out-dir ${CMAKE_BINARY_DIR}/genhdr
  DEPENDS ${_msg_gen} ${_msg_qstr} ${_msg_scan}
  COMMENT "Compressing the message texts"
  VERBATIM)

# The decoder's unit test keeps a small store of its own edge cases.
set(_msg_test_src ${CMAKE_SOURCE_DIR}/tests/unit/test_translate.cpp)
set(_msg_test_out)
if(EXISTS ${_msg_test_src})
  set(_msg_test_out
    ${CMAKE_BINARY_DIR}/genhdr/translate_test_messages.h
    ${CMAKE_BINARY_DIR}/genhdr/translate_test_messages_tables.h
    ${CMAKE_BINARY_DIR}/genhdr/translate_test_messages_all.h)
  add_custom_command(
    OUTPUT ${_msg_test_out}
    COMMAND ${Python3_EXECUTABLE} ${_msg_gen} --root ${CMAKE_SOURCE_DIR} --scan tests/unit/test_translate.cpp
            --macro KR_TEST_TEXT --prefix kr_test_ --name translate_test_messages
            ${_msg_escapes} --out-dir ${CMAKE_BINARY_DIR}/genhdr
    DEPENDS ${_msg_gen} ${_msg_qstr} ${_msg_test_src}
    COMMENT "Compressing the message texts of the decoder test"
    VERBATIM)
endif()
add_custom_target(kr_messages_generated DEPENDS ${_msg_out} ${_msg_test_out})
add_dependencies(firmware kr_messages_generated)
