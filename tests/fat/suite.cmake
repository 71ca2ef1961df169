# `varnisk fat` end to end, judged by mtools and fsck.
add_test(NAME fat_host_command
  COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/host_command.sh $<TARGET_FILE:varnisk> ${CMAKE_BINARY_DIR}/fat_host_command)
set_tests_properties(fat_host_command PROPERTIES TIMEOUT 300)
