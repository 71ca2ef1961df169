# The simulated board as a whole: the varnisk executable started the way a
# user starts it, checked by its output and exit status.
set(_board_check ${CMAKE_CURRENT_LIST_DIR}/check_board.cmake)
foreach(_case boot help bad_option bad_command)
  add_test(NAME board.${_case}
           COMMAND ${CMAKE_COMMAND} -DVARNISK=$<TARGET_FILE:varnisk>
                   -DWORK_DIR=${CMAKE_CURRENT_BINARY_DIR}/board_${_case} -DCASE=${_case}
                   -P ${_board_check})
  set_tests_properties(board.${_case} PROPERTIES TIMEOUT 60)
endforeach()
