// The board's device tree, as far as the firmware names nodes. A node is
// named by its label token; DEVICE_DT_GET turns it into the device record.
//
// Node labels: flash_controller (also chosen zephyr_flash_controller),
// flash0 (the flash memory itself), gpio0, i2c0, i2c1, spi0, spi1, uart0
// (also chosen zephyr_console: the kernel console), uart1, cdc_acm_uart0 and
// cdc_acm_uart1 (the USB serial ports), zephyr_udc0 (the USB controller).
#pragma once

#define DT_NODELABEL(label) label
#define DT_CHOSEN(prop) Z_SIM_CHOSEN_##prop
#define Z_SIM_CHOSEN_zephyr_flash_controller flash_controller
#define Z_SIM_CHOSEN_zephyr_console uart0
#define DT_NODE_EXISTS(node) 1
