// The GPIO driver: lines addressed as (controller device, pin number), with
// Zephyr's published flag values. On this board one controller, gpio0, has
// the 30 lines GP0..GP29.
//
// Simulated electrical model of a line: a push-pull output reads back what it
// drives; otherwise the line follows what the outside world drives on it
// (sim_gpio_drive), or else its pull resistor, or else reads low. An
// open-drain output driving low reads low. Edge interrupts fire, in interrupt
// context, whenever the level a line reads changes.
#pragma once
#include <errno.h>
#include <stdint.h>
#include <zephyr/device.h>
#include <zephyr/sys/slist.h>

typedef uint8_t gpio_pin_t;
typedef uint32_t gpio_flags_t;
typedef uint32_t gpio_port_pins_t;
typedef uint32_t gpio_port_value_t;

#define GPIO_DISCONNECTED 0u
#define GPIO_ACTIVE_HIGH 0u
#define GPIO_ACTIVE_LOW (1u << 0)
#define GPIO_SINGLE_ENDED (1u << 1)
#define GPIO_LINE_OPEN_DRAIN (1u << 2)
#define GPIO_PUSH_PULL 0u
#define GPIO_OPEN_DRAIN (GPIO_SINGLE_ENDED | GPIO_LINE_OPEN_DRAIN)
#define GPIO_OPEN_SOURCE GPIO_SINGLE_ENDED
#define GPIO_PULL_UP (1u << 4)
#define GPIO_PULL_DOWN (1u << 5)
#define GPIO_INPUT (1u << 16)
#define GPIO_OUTPUT (1u << 17)
#define GPIO_OUTPUT_INIT_LOW (1u << 18)
#define GPIO_OUTPUT_INIT_HIGH (1u << 19)
#define GPIO_OUTPUT_INIT_LOGICAL (1u << 20)
#define GPIO_OUTPUT_LOW (GPIO_OUTPUT | GPIO_OUTPUT_INIT_LOW)
#define GPIO_OUTPUT_HIGH (GPIO_OUTPUT | GPIO_OUTPUT_INIT_HIGH)
#define GPIO_OUTPUT_INACTIVE (GPIO_OUTPUT_LOW | GPIO_OUTPUT_INIT_LOGICAL)
#define GPIO_OUTPUT_ACTIVE (GPIO_OUTPUT_HIGH | GPIO_OUTPUT_INIT_LOGICAL)

#define GPIO_INT_DISABLE (1u << 21)
#define GPIO_INT_ENABLE (1u << 22)
#define GPIO_INT_LEVELS_LOGICAL (1u << 23)
#define GPIO_INT_EDGE (1u << 24)
#define GPIO_INT_LOW_0 (1u << 25)
#define GPIO_INT_HIGH_1 (1u << 26)
#define GPIO_INT_EDGE_RISING (GPIO_INT_ENABLE | GPIO_INT_EDGE | GPIO_INT_HIGH_1)
#define GPIO_INT_EDGE_FALLING (GPIO_INT_ENABLE | GPIO_INT_EDGE | GPIO_INT_LOW_0)
#define GPIO_INT_EDGE_BOTH (GPIO_INT_ENABLE | GPIO_INT_EDGE | GPIO_INT_LOW_0 | GPIO_INT_HIGH_1)
#define GPIO_INT_LEVEL_LOW (GPIO_INT_ENABLE | GPIO_INT_LOW_0)
#define GPIO_INT_LEVEL_HIGH (GPIO_INT_ENABLE | GPIO_INT_HIGH_1)


struct gpio_callback;
typedef void (*gpio_callback_handler_t)(const struct device *port, struct gpio_callback *cb, gpio_port_pins_t pins);

struct gpio_callback {
    sys_snode_t node;
    gpio_callback_handler_t handler;
    gpio_port_pins_t pin_mask;
};

struct gpio_dt_spec {
    const struct device *port;
    gpio_pin_t pin;
    gpio_flags_t dt_flags;
};

// 0 or a negative error: -EINVAL for a pin the controller does not have or
// contradictory flags, -ENOTSUP for what the controller cannot do (level
// interrupts), -ENODEV for a device that is not a GPIO controller.
int gpio_pin_configure(const struct device *port, gpio_pin_t pin, gpio_flags_t flags);
// Logical levels (inverted for GPIO_ACTIVE_LOW lines) and raw ones.
int gpio_pin_set(const struct device *port, gpio_pin_t pin, int value);
int gpio_pin_get(const struct device *port, gpio_pin_t pin);
int gpio_pin_set_raw(const struct device *port, gpio_pin_t pin, int value);
int gpio_pin_get_raw(const struct device *port, gpio_pin_t pin);
int gpio_pin_toggle(const struct device *port, gpio_pin_t pin);
int gpio_pin_interrupt_configure(const struct device *port, gpio_pin_t pin, gpio_flags_t flags);

static inline void gpio_init_callback(struct gpio_callback *callback, gpio_callback_handler_t handler,
                                      gpio_port_pins_t pin_mask) {
    callback->node.next = nullptr;
    callback->handler = handler;
    callback->pin_mask = pin_mask;
}
// The handler runs in interrupt context for an edge on any pin of its mask.
int gpio_add_callback(const struct device *port, struct gpio_callback *callback);
int gpio_remove_callback(const struct device *port, struct gpio_callback *callback);
