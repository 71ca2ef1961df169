# Generated integer cases: tools/gen_int_cases.py writes thousands of random
# cases with CPython's results into the build tree at test time and runs
# int_case_runner on them. One run has a fixed seed; the other draws a new
# seed each time and prints it (rerun with --seed to reproduce a failure).
add_executable(int_case_runner ${CMAKE_CURRENT_LIST_DIR}/int_case_runner.cpp)
target_link_libraries(int_case_runner PRIVATE firmware zephyr_sim)
add_test(NAME mpz_cases_fixed_seed
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tools/gen_int_cases.py --seed 20261220 --count 8000
          --out ${CMAKE_CURRENT_BINARY_DIR}/int_cases_fixed.txt --run $<TARGET_FILE:int_case_runner>)
add_test(NAME mpz_cases_random_seed
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tools/gen_int_cases.py --count 4000
          --out ${CMAKE_CURRENT_BINARY_DIR}/int_cases_random.txt --run $<TARGET_FILE:int_case_runner>)
set_tests_properties(mpz_cases_fixed_seed mpz_cases_random_seed PROPERTIES TIMEOUT 120)

# Python programs on ints, run by `varnisk run` with the int type linked
# (int_py_runner) and by CPython; the outputs must be equal.
add_executable(int_py_runner ${CMAKE_CURRENT_LIST_DIR}/py_runner.cpp ${CMAKE_SOURCE_DIR}/host/run_command.cpp
  ${CMAKE_SOURCE_DIR}/host/host_io.cpp)
target_link_libraries(int_py_runner PRIVATE firmware zephyr_sim)
add_test(NAME mpz_scripts
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/run_scripts.py $<TARGET_FILE:int_py_runner>
          ${CMAKE_CURRENT_LIST_DIR}/scripts)
set_tests_properties(mpz_scripts PROPERTIES TIMEOUT 120)
