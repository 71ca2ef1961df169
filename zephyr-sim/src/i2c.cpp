// The two I2C controllers and the simulated targets on their buses. A
// transfer holds its bus for its whole run of messages.
#include <pthread.h>
#include <zephyr/drivers/i2c.h>
#include <zephyr_sim/sim.h>

namespace {

// Routes each transfer to the simulated target registered for its address. bus_of() maps a device
// to its Bus, whose mutex guards the target table and the stored configuration. sim_i2c_attach()
// fills and empties the slots that i2c_transfer() searches, so attaching or detaching waits for a
// running transfer to end.
constexpr unsigned max_targets = 8;

struct Bus {
    pthread_mutex_t mutex;
    uint16_t addr[max_targets];
    sim_i2c_target_t target[max_targets];
    // Detaching clears only this flag and leaves the old address behind, so test it before
    // trusting `addr`.
    bool used[max_targets];
    uint32_t config;
};

struct device_state i2c_state = {true, 0};
Bus buses[2] = {{PTHREAD_MUTEX_INITIALIZER, {}, {}, {}, 0}, {PTHREAD_MUTEX_INITIALIZER, {}, {}, {}, 0}};

Bus *bus_of(const struct device *dev) {
    if (dev == &__device_dts_i2c0) return &buses[0];
    if (dev == &__device_dts_i2c1) return &buses[1];
    return nullptr;
}

} // namespace

const struct device __device_dts_i2c0 = {"i2c@40044000", nullptr, nullptr, &i2c_state, nullptr};
const struct device __device_dts_i2c1 = {"i2c@40048000", nullptr, nullptr, &i2c_state, nullptr};

int i2c_transfer(const struct device *dev, struct i2c_msg *msgs, uint8_t num_msgs, uint16_t addr) {
    Bus *bus = bus_of(dev);
    if (!bus) return -ENODEV;
    if (num_msgs == 0) return 0;
    for (uint8_t i = 0; i < num_msgs; ++i) {
        // Checks all messages before the first is sent, so a bad address cannot leave a transfer
        // half done. The limit is 0x7F, or 0x3FF for a message flagged as 10-bit.
        if ((msgs[i].flags & I2C_MSG_ADDR_10_BITS) ? addr > 0x3FF : addr > 0x7F) return -EINVAL;
    }
    pthread_mutex_lock(&bus->mutex);
    const sim_i2c_target_t *target = nullptr;
    for (unsigned i = 0; i < max_targets; ++i) {
        if (bus->used[i] && bus->addr[i] == addr) target = &bus->target[i];
    }
    int rc = target ? 0 : -EIO; // nobody acknowledges the address
    // Stops at the first nonzero result and returns it. The target runs with the bus mutex held,
    // so it must not start a transfer on the same bus.
    for (uint8_t i = 0; rc == 0 && i < num_msgs; ++i) rc = target->message(target->ctx, &msgs[i]);
    pthread_mutex_unlock(&bus->mutex);
    return rc;
}

int i2c_configure(const struct device *dev, uint32_t dev_config) {
    Bus *bus = bus_of(dev);
    if (!bus) return -ENODEV;
    if (!(dev_config & I2C_MODE_CONTROLLER)) return -ENOTSUP;
    pthread_mutex_lock(&bus->mutex);
    bus->config = dev_config;
    pthread_mutex_unlock(&bus->mutex);
    return 0;
}

// A null `target` detaches. Returns false for an unknown controller, an address already taken, a
// full table, or a detach of an address that is not there.
bool sim_i2c_attach(const struct device *dev, uint16_t addr, const sim_i2c_target_t *target) {
    Bus *bus = bus_of(dev);
    if (!bus) return false;
    pthread_mutex_lock(&bus->mutex);
    int found = -1, free_slot = -1;
    for (unsigned i = 0; i < max_targets; ++i) {
        if (bus->used[i] && bus->addr[i] == addr) found = (int)i;
        if (!bus->used[i] && free_slot < 0) free_slot = (int)i;
    }
    bool done = false;
    if (!target && found >= 0) {
        bus->used[found] = false;
        done = true;
    } else if (target && found < 0 && free_slot >= 0) {
        bus->used[free_slot] = true;
        bus->addr[free_slot] = addr;
        // The struct is copied, but what its ctx points to must outlive the attachment.
        bus->target[free_slot] = *target;
        done = true;
    }
    pthread_mutex_unlock(&bus->mutex);
    return done;
}
