// The device model: the board's devices by name.
#include <string.h>
#include <zephyr/device.h>

// Reports whether a device is usable and finds devices by exact, case-sensitive name in a fixed
// table. A null device or one without state counts as not ready; a null or unknown name gives
// null.
bool device_is_ready(const struct device *dev) { return dev && dev->state && dev->state->initialized; }

const struct device *device_get_binding(const char *name) {
    static const struct device *const devices[] = {
        &__device_dts_flash_controller, &__device_dts_gpio0, &__device_dts_i2c0,  &__device_dts_i2c1,
        &__device_dts_spi0,             &__device_dts_spi1,  &__device_dts_uart0, &__device_dts_uart1,
        &__device_dts_cdc_acm_uart0,    &__device_dts_cdc_acm_uart1, &__device_dts_zephyr_udc0,
    };
    if (!name) return nullptr;
    for (const struct device *dev : devices) {
        if (strcmp(dev->name, name) == 0) return dev;
    }
    return nullptr;
}
