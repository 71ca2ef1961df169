# `varnisk dis` over small programs: expected instructions for each construct
# (tests/dis/cases) and must-fail sources with their SyntaxError line
# (tests/dis/fail). The runner is the dis command built with the test
# stand-ins of the object types.
add_executable(dis_runner ${CMAKE_CURRENT_LIST_DIR}/runner.cpp ${CMAKE_SOURCE_DIR}/host/dis_command.cpp)
target_include_directories(dis_runner PRIVATE ${CMAKE_SOURCE_DIR}/tests/unit)
target_link_libraries(dis_runner PRIVATE firmware zephyr_sim)
add_test(NAME dis_suite
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/check_dis.py $<TARGET_FILE:dis_runner>
          ${CMAKE_CURRENT_LIST_DIR})
set_tests_properties(dis_suite PROPERTIES TIMEOUT 120)
