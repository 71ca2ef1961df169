# `varnisk dis` over small programs: expected instructions for each construct
# (tests/dis/cases) and must-fail sources with their SyntaxError line
# (tests/dis/fail). dis_runner is the dis command built with the parser
# tests' stand-ins of the object types (float and complex constants work
# there before the board links their types).
add_executable(dis_runner ${CMAKE_CURRENT_LIST_DIR}/runner.cpp ${CMAKE_SOURCE_DIR}/host/dis_command.cpp
  ${CMAKE_SOURCE_DIR}/host/host_io.cpp)
target_include_directories(dis_runner PRIVATE ${CMAKE_SOURCE_DIR}/tests/unit)
target_link_libraries(dis_runner PRIVATE firmware zephyr_sim)
add_test(NAME dis_suite
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/check_dis.py $<TARGET_FILE:dis_runner>
          ${CMAKE_CURRENT_LIST_DIR})
set_tests_properties(dis_suite PROPERTIES TIMEOUT 120)


# Fuzzing lexer, parser and compiler for about a minute, seeded with the
# project's own test programs. Built with the project's compiler and a small
# coverage-guided driver: the object layer's records do not build with the
# clang of the shared fuzz mechanism yet. The stages under test are compiled
# again with coverage instrumentation; as objects they take the place of
# their uninstrumented twins in the firmware library. A crash leaves its
# input in fuzz_compile_last.py.
file(GLOB_RECURSE _fuzz_seeds CONFIGURE_DEPENDS
  ${CMAKE_CURRENT_LIST_DIR}/cases/*.py ${CMAKE_CURRENT_LIST_DIR}/run/*.py ${CMAKE_CURRENT_LIST_DIR}/fail/*.py
  ${CMAKE_SOURCE_DIR}/tests/py/*.py)
file(GLOB _fuzz_cov_srcs CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/py/lexer.cpp ${CMAKE_SOURCE_DIR}/py/parse.cpp ${CMAKE_SOURCE_DIR}/py/scope.cpp
  ${CMAKE_SOURCE_DIR}/py/compile*.cpp ${CMAKE_SOURCE_DIR}/py/emit*.cpp ${CMAKE_SOURCE_DIR}/py/bc.cpp
  ${CMAKE_SOURCE_DIR}/py/showbc.cpp)
add_library(fuzz_compile_cov OBJECT ${_fuzz_cov_srcs})
target_link_libraries(fuzz_compile_cov PRIVATE kr_flags kr_embedded)
target_compile_options(fuzz_compile_cov PRIVATE -fsanitize-coverage=trace-pc)
add_dependencies(fuzz_compile_cov kr_qstr_generated kr_messages_generated)
add_executable(fuzz_compile_gcc ${CMAKE_CURRENT_LIST_DIR}/fuzz_compile.cpp ${CMAKE_CURRENT_LIST_DIR}/fuzz_driver.cpp
  $<TARGET_OBJECTS:fuzz_compile_cov>)
target_include_directories(fuzz_compile_gcc PRIVATE ${CMAKE_SOURCE_DIR}/tests/unit)
target_link_libraries(fuzz_compile_gcc PRIVATE firmware zephyr_sim)
add_test(NAME fuzz_compile_gcc
  COMMAND fuzz_compile_gcc 60 ${CMAKE_CURRENT_BINARY_DIR}/fuzz_compile_last.py ${_fuzz_seeds})
set_tests_properties(fuzz_compile_gcc PROPERTIES TIMEOUT 240)

# The same programs through the board's own executable: `varnisk dis FILE`.
add_test(NAME dis_suite_board
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/check_dis.py $<TARGET_FILE:varnisk> dis ${CMAKE_CURRENT_LIST_DIR})
set_tests_properties(dis_suite_board PROPERTIES TIMEOUT 120)

# What the compiler emits, executed: programs whose output must equal CPython's.
add_test(NAME compile_run_suite
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/check_run.py $<TARGET_FILE:varnisk> ${CMAKE_CURRENT_LIST_DIR})
set_tests_properties(compile_run_suite PROPERTIES TIMEOUT 120)
