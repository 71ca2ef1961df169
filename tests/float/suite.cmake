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

# The same tables on an emulated Cortex-M0, whose floats are the compiler's
# software floating point as on the board: parsing, formatting and the round
# trip and the arithmetic must agree with the host. Needs the cross compiler and
# qemu-system-arm; without them this check is skipped.
find_program(KR_ARM_CXX arm-none-eabi-g++)
find_program(KR_QEMU_ARM qemu-system-arm)
if(KR_ARM_CXX AND KR_QEMU_ARM)
  set(_dir ${CMAKE_CURRENT_LIST_DIR})
  set(_elf ${CMAKE_CURRENT_BINARY_DIR}/float_m0_check.elf)
  set(_srcs ${CMAKE_SOURCE_DIR}/tests/thumb1/start.cpp ${_dir}/m0_check.cpp ${CMAKE_SOURCE_DIR}/py/formatfloat.cpp
            ${CMAKE_SOURCE_DIR}/py/parsenum.cpp ${CMAKE_SOURCE_DIR}/py/float_bignum.cpp ${CMAKE_SOURCE_DIR}/py/objfloat.cpp)
  add_custom_command(
    OUTPUT ${_elf}
    COMMAND ${KR_ARM_CXX} -DKR_BOARD_CROSS=1 -I${CMAKE_SOURCE_DIR} -I${CMAKE_SOURCE_DIR}/zephyr-sim/include
            -I${CMAKE_BINARY_DIR}/genhdr -mcpu=cortex-m0plus -mthumb -Os -std=gnu++20
            -ffunction-sections -fdata-sections -fno-exceptions -fno-rtti -fno-threadsafe-statics
            -Wall -Wextra -Wno-unused-parameter -nostartfiles -T ${CMAKE_SOURCE_DIR}/tests/thumb1/link.ld
            --specs=nosys.specs -Wl,--gc-sections ${_srcs} -o ${_elf}
    DEPENDS ${_srcs} ${_float_cases} ${CMAKE_SOURCE_DIR}/tests/thumb1/link.ld kr_qstr_generated
            kr_messages_generated
    COMMENT "Building the float checks for the Cortex-M0"
    VERBATIM)
  add_custom_target(float_m0_check ALL DEPENDS ${_elf})
  add_test(NAME float_m0_check
           COMMAND ${KR_QEMU_ARM} -M microbit -nographic -monitor none -serial none
                   -semihosting-config enable=on,target=native -kernel ${_elf})
  set_tests_properties(float_m0_check PROPERTIES TIMEOUT 120 PASS_REGULAR_EXPRESSION "all float checks passed")
endif()
