// The I2C controller driver. A transfer is a run of messages to one target
// address; the stop flag ends the bus transaction after a message.
//
// On the simulated board a bus has only the targets a test or host tool
// attaches (sim_i2c_attach); a transfer to an address nobody answers fails
// with -EIO, as a NACK does.
#pragma once
#include <errno.h>
#include <stddef.h>
#include <stdint.h>
#include <zephyr/device.h>

#define I2C_MSG_WRITE 0u
#define I2C_MSG_READ (1u << 0)
#define I2C_MSG_RW_MASK (1u << 0)
#define I2C_MSG_STOP (1u << 1)
#define I2C_MSG_RESTART (1u << 2)
#define I2C_MSG_ADDR_10_BITS (1u << 3)

#define I2C_SPEED_STANDARD 1u
#define I2C_SPEED_FAST 2u
#define I2C_SPEED_FAST_PLUS 3u
#define I2C_SPEED_SHIFT 1u
#define I2C_SPEED_SET(speed) (((speed) << I2C_SPEED_SHIFT) & (0x7u << I2C_SPEED_SHIFT))
#define I2C_MODE_CONTROLLER (1u << 4)

struct i2c_msg {
    uint8_t *buf;
    uint32_t len;
    uint8_t flags;
};

// 0; -EIO when the target does not answer or the transfer fails; -EINVAL for
// an address beyond 7 bits; -ENODEV for a device that is not an I2C bus.
int i2c_transfer(const struct device *dev, struct i2c_msg *msgs, uint8_t num_msgs, uint16_t addr);
int i2c_configure(const struct device *dev, uint32_t dev_config);

static inline int i2c_write(const struct device *dev, const uint8_t *buf, uint32_t num_bytes, uint16_t addr) {
    struct i2c_msg msg = {const_cast<uint8_t *>(buf), num_bytes, I2C_MSG_WRITE | I2C_MSG_STOP};
    return i2c_transfer(dev, &msg, 1, addr);
}
static inline int i2c_read(const struct device *dev, uint8_t *buf, uint32_t num_bytes, uint16_t addr) {
    struct i2c_msg msg = {buf, num_bytes, I2C_MSG_READ | I2C_MSG_STOP};
    return i2c_transfer(dev, &msg, 1, addr);
}
static inline int i2c_write_read(const struct device *dev, uint16_t addr, const void *write_buf, size_t num_write,
                                 void *read_buf, size_t num_read) {
    struct i2c_msg msgs[2] = {
        {static_cast<uint8_t *>(const_cast<void *>(write_buf)), (uint32_t)num_write, I2C_MSG_WRITE},
        {static_cast<uint8_t *>(read_buf), (uint32_t)num_read, I2C_MSG_RESTART | I2C_MSG_READ | I2C_MSG_STOP},
    };
    return i2c_transfer(dev, msgs, 2, addr);
}
