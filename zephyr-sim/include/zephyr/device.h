// The device model: one constant record per device of the board, with its
// driver's table of operations. A device is usable once its driver started.
#pragma once
#include <stdbool.h>
#include <zephyr/devicetree.h>

struct device_state {
    bool initialized;
    int init_res;
};

struct device {
    const char *name;
    const void *config;
    const void *api;
    struct device_state *state;
    void *data;
};

// True once the device's driver has started.
bool device_is_ready(const struct device *dev);
// The device named `name`, or null.
const struct device *device_get_binding(const char *name);

#define Z_SIM_DEVICE_NAME(node) __device_dts_##node
#define Z_SIM_DEVICE_GET(node) (&Z_SIM_DEVICE_NAME(node))
#define DEVICE_DT_GET(node) Z_SIM_DEVICE_GET(node)
#define DEVICE_DT_DECLARE_(node) extern const struct device Z_SIM_DEVICE_NAME(node)

// The devices of the simulated board.
extern const struct device __device_dts_flash_controller; // "flash-controller@18000000"
extern const struct device __device_dts_gpio0;            // "gpio@40014000", 30 lines
extern const struct device __device_dts_i2c0;             // "i2c@40044000"
extern const struct device __device_dts_i2c1;             // "i2c@40048000"
extern const struct device __device_dts_spi0;             // "spi@4003c000"
extern const struct device __device_dts_spi1;             // "spi@40040000"
extern const struct device __device_dts_uart0;            // "uart@40034000", the kernel console
extern const struct device __device_dts_uart1;            // "uart@40038000"
extern const struct device __device_dts_cdc_acm_uart0;    // "Varnisk Console", USB serial (uart API)
extern const struct device __device_dts_cdc_acm_uart1;    // "Varnisk Data", USB serial (uart API)
extern const struct device __device_dts_zephyr_udc0;      // "usbd@50110000", the USB device controller
