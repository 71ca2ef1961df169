// The USB device stack: a device context gets its string descriptors, its
// configuration and its class instances ("cdc_acm_0", "cdc_acm_1", "msc_0"
// on this board), then is initialised and enabled.
//
// On the simulated board the USB host is the simulation itself: once the
// device is enabled, the serial classes' ports are connected (the console
// port to the process's standard input and output when the entry asks for
// it, see sim_usb_console_use_stdio) and the mass-storage unit answers the
// simulated host's sector requests (sim_usb_msc_*). The controller cannot
// detect bus power.
#pragma once
#include <errno.h>
#include <stdbool.h>
#include <stdint.h>
#include <zephyr/device.h>

enum usbd_speed { USBD_SPEED_FS = 1, USBD_SPEED_HS, USBD_SPEED_SS };

enum usbd_msg_type {
    USBD_MSG_VBUS_READY = 0,
    USBD_MSG_VBUS_REMOVED = 1,
    USBD_MSG_RESUME,
    USBD_MSG_SUSPEND,
    USBD_MSG_RESET,
    USBD_MSG_UDC_ERROR,
    USBD_MSG_STACK_ERROR,
    USBD_MSG_CDC_ACM_LINE_CODING,
    USBD_MSG_CDC_ACM_CONTROL_LINE_STATE,
};

struct usbd_msg {
    enum usbd_msg_type type;
    int status;
    const struct device *dev;
};

struct usbd_context;
typedef void (*usbd_msg_cb_t)(struct usbd_context *const ctx, const struct usbd_msg *const msg);

enum usbd_desc_kind { USBD_DESC_LANGID, USBD_DESC_MANUFACTURER, USBD_DESC_PRODUCT, USBD_DESC_SERIAL_NUMBER };

struct usbd_desc_node {
    enum usbd_desc_kind kind;
    const char *text;
    bool added;
};

#define USBD_DESC_LANG_DEFINE(name) static struct usbd_desc_node name = {USBD_DESC_LANGID, "\x09\x04", false}
#define USBD_DESC_MANUFACTURER_DEFINE(name, string) \
    static struct usbd_desc_node name = {USBD_DESC_MANUFACTURER, (string), false}
#define USBD_DESC_PRODUCT_DEFINE(name, string) static struct usbd_desc_node name = {USBD_DESC_PRODUCT, (string), false}
#define USBD_DESC_SERIAL_NUMBER_DEFINE(name) \
    static struct usbd_desc_node name = {USBD_DESC_SERIAL_NUMBER, nullptr, false}

#define USB_SCD_SELF_POWERED (1u << 6)
#define USB_SCD_REMOTE_WAKEUP (1u << 5)

struct usbd_config_node {
    uint8_t attributes;
    uint8_t max_power; // in 2 mA units
    struct usbd_desc_node *desc;
    bool added;
};
#define USBD_CONFIGURATION_DEFINE(name, attrib, power, desc_nd) \
    static struct usbd_config_node name = {(uint8_t)(attrib), (uint8_t)(power), (desc_nd), false}

// The device context; its fields are the stack's.
struct usbd_context {
    const char *name;
    const struct device *udc;
    uint16_t vid, pid;
    struct usbd_desc_node *descs[8];
    uint8_t n_descs;
    struct usbd_config_node *config; // the one configuration, number 1
    uint8_t classes;                 // bit set of the registered class instances
    uint8_t code_class, code_subclass, code_protocol;
    bool self_powered;
    usbd_msg_cb_t msg_cb;
    bool initialized;
    bool enabled;
};
#define USBD_DEVICE_DEFINE(device_name, udc_dev, vid_, pid_) \
    static struct usbd_context device_name = {#device_name, (udc_dev), (vid_), (pid_), {}, 0, nullptr, 0, 0, 0, 0, false, nullptr, false, false}

// The board's USB device controller.
extern const struct device __device_dts_zephyr_udc0;

// All return 0 or a negative error: -EALREADY for what was done already,
// -EPERM for a change after usbd_init, -ENODEV for an unknown class
// instance or a configuration that was not added, -EINVAL for bad
// arguments, -ENOMEM when the descriptor table is full.
int usbd_add_descriptor(struct usbd_context *ctx, struct usbd_desc_node *dn);
int usbd_add_configuration(struct usbd_context *ctx, enum usbd_speed speed, struct usbd_config_node *cd);
int usbd_register_class(struct usbd_context *ctx, const char *name, enum usbd_speed speed, uint8_t cfg);
int usbd_device_set_code_triple(struct usbd_context *ctx, enum usbd_speed speed, uint8_t base_class,
                                uint8_t subclass, uint8_t protocol);
int usbd_self_powered(struct usbd_context *ctx, bool status);
int usbd_msg_register_cb(struct usbd_context *ctx, usbd_msg_cb_t cb);
int usbd_init(struct usbd_context *ctx);
int usbd_enable(struct usbd_context *ctx);
int usbd_disable(struct usbd_context *ctx);
bool usbd_can_detect_vbus(struct usbd_context *ctx);
