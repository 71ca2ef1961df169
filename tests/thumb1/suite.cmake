# The hand-written Thumb-1 parts (non-local return, register spill of the
# collector) checked on an emulated Cortex-M0 with semihosting. Needs the
# cross compiler and qemu-system-arm; without them the suite is skipped.
find_program(KR_ARM_CXX arm-none-eabi-g++)
find_program(KR_QEMU_ARM qemu-system-arm)
if(KR_ARM_CXX AND KR_QEMU_ARM)
  set(_dir ${CMAKE_CURRENT_LIST_DIR})
  set(_elf ${CMAKE_CURRENT_BINARY_DIR}/thumb1_check.elf)
  set(_srcs ${_dir}/start.cpp ${_dir}/check.cpp ${CMAKE_SOURCE_DIR}/py/nlr.cpp
            ${CMAKE_SOURCE_DIR}/py/nlr_jump_fail.cpp ${CMAKE_SOURCE_DIR}/py/gc.cpp
            ${CMAKE_SOURCE_DIR}/py/gccollect.cpp ${CMAKE_SOURCE_DIR}/py/stackctrl.cpp
            ${CMAKE_SOURCE_DIR}/py/fatal.cpp)
  add_custom_command(
    OUTPUT ${_elf}
    COMMAND ${KR_ARM_CXX} -DKR_BOARD_CROSS=1 -I${CMAKE_SOURCE_DIR} -I${CMAKE_SOURCE_DIR}/zephyr-sim/include
            -I${CMAKE_BINARY_DIR}/genhdr -mcpu=cortex-m0plus -mthumb -Os -std=gnu++20
            -ffunction-sections -fdata-sections -fno-exceptions -fno-rtti -fno-threadsafe-statics
            -Wall -Wextra -Wno-unused-parameter -nostartfiles -T ${_dir}/link.ld --specs=nosys.specs
            -Wl,--gc-sections ${_srcs} -o ${_elf}
    DEPENDS ${_srcs} ${_dir}/link.ld kr_qstr_generated kr_messages_generated
    COMMENT "Building the Thumb-1 checks"
    VERBATIM)
  add_custom_target(thumb1_check ALL DEPENDS ${_elf})
  add_test(NAME thumb1_check
           COMMAND ${KR_QEMU_ARM} -M microbit -nographic -monitor none -serial none
                   -semihosting-config enable=on,target=native -kernel ${_elf})
  set_tests_properties(thumb1_check PROPERTIES TIMEOUT 60 PASS_REGULAR_EXPRESSION "all Thumb-1 checks passed")
else()
  message(STATUS "Thumb-1 checks skipped: arm-none-eabi-g++ or qemu-system-arm not found")
endif()
