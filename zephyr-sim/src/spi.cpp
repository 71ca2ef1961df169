// The two SPI controllers (controller mode, 8-bit words, MSB first) and the
// simulated device on each bus. Transfers complete at once; the signalled
// form raises its signal before it returns.
#include <pthread.h>
#include <string.h>
#include <zephyr/drivers/spi.h>
#include <zephyr_sim/sim.h>

namespace {

// Moves bytes between scattered buffer sets and the simulated device in flat chunks. Both
// transceive calls run check() first and then transfer(), which relies on check() having refused
// unknown controllers. get_byte() and put_byte() translate a flat position into a buffer and an
// offset, so the transmit and receive sets may be split differently. The bus mutex is held for a
// whole transfer, and sim_spi_attach() takes it too, so a device is not swapped in the middle of
// one.
constexpr uint32_t controller_clock = 125000000;

struct Bus {
    pthread_mutex_t mutex;
    sim_spi_device_t device;
    bool attached;
    const spi_config *applied;
};

struct device_state spi_state = {true, 0};
Bus buses[2] = {{PTHREAD_MUTEX_INITIALIZER, {}, false, nullptr}, {PTHREAD_MUTEX_INITIALIZER, {}, false, nullptr}};

Bus *bus_of(const struct device *dev) {
    if (dev == &__device_dts_spi0) return &buses[0];
    if (dev == &__device_dts_spi1) return &buses[1];
    return nullptr;
}

// A null set counts as length 0, which is how one-way transfers work.
size_t total(const spi_buf_set *set) {
    size_t n = 0;
    for (size_t i = 0; set && i < set->count; ++i) n += set->buffers[i].len;
    return n;
}

// Byte `at` of a buffer set, or `fill` past it or in a buffer without memory.
uint8_t get_byte(const spi_buf_set *set, size_t at, uint8_t fill) {
    // Skips whole buffers by subtracting their lengths. With buffers of 2 and 3 bytes, position 3
    // becomes offset 1 in the second.
    for (size_t i = 0; set && i < set->count; ++i) {
        const spi_buf &b = set->buffers[i];
        if (at < b.len) return b.buf ? static_cast<const uint8_t *>(b.buf)[at] : fill;
        at -= b.len;
    }
    return fill;
}

// Bytes past the end of the set, or in a buffer without memory, are dropped, but such a buffer
// still uses up its length.
void put_byte(const spi_buf_set *set, size_t at, uint8_t value) {
    for (size_t i = 0; set && i < set->count; ++i) {
        const spi_buf &b = set->buffers[i];
        if (at < b.len) {
            if (b.buf) static_cast<uint8_t *>(b.buf)[at] = value;
            return;
        }
        at -= b.len;
    }
}

// Whether the controller can apply `config`: 0 or the driver's refusal.
int check(const struct device *dev, const spi_config *config) {
    if (!bus_of(dev)) return -ENODEV;
    // The highest accepted frequency is half the controller clock, 62500000.
    if (config->frequency == 0 || config->frequency > controller_clock / 2) return -EINVAL;
    if (SPI_WORD_SIZE_GET(config->operation) != 8 || (config->operation & SPI_OP_MODE_SLAVE) ||
        (config->operation & SPI_TRANSFER_LSB))
        return -ENOTSUP;
    return 0;
}

void transfer(const struct device *dev, const spi_config *config, const spi_buf_set *tx, const spi_buf_set *rx) {
    Bus *bus = bus_of(dev);
    // The longer side sets the length. Sending 1 byte with room for 4 runs 4 bytes: the last 3 go
    // out as 0x00. If the transmit side is longer, the extra input is discarded.
    size_t n = total(tx) > total(rx) ? total(tx) : total(rx);
    pthread_mutex_lock(&bus->mutex);
    bus->applied = config;
    bool loop = (config->operation & SPI_MODE_LOOP) != 0;
    constexpr size_t chunk = 256;
    uint8_t out[chunk], in[chunk];
    // A long transfer reaches the device in pieces: 600 bytes arrive as calls of 256, 256 and 88.
    // A device must therefore keep its own state between calls to exchange().
    for (size_t at = 0; at < n; at += chunk) {
        size_t len = n - at < chunk ? n - at : chunk;
        for (size_t i = 0; i < len; ++i) out[i] = get_byte(tx, at + i, 0x00);
        if (loop) {
            memcpy(in, out, len);
        } else if (bus->attached) {
            // Called with the bus mutex held, so the device must not start a transfer on this same
            // bus.
            bus->device.exchange(bus->device.ctx, out, in, len);
        } else {
            memset(in, 0xFF, len); // the input line idles high
        }
        for (size_t i = 0; i < len; ++i) put_byte(rx, at + i, in[i]);
    }
    pthread_mutex_unlock(&bus->mutex);
}

} // namespace

const struct device __device_dts_spi0 = {"spi@4003c000", nullptr, nullptr, &spi_state, nullptr};
const struct device __device_dts_spi1 = {"spi@40040000", nullptr, nullptr, &spi_state, nullptr};

int spi_transceive(const struct device *dev, const struct spi_config *config, const struct spi_buf_set *tx_bufs,
                   const struct spi_buf_set *rx_bufs) {
    int rc = check(dev, config);
    if (rc == 0) transfer(dev, config, tx_bufs, rx_bufs);
    return rc;
}

int spi_transceive_signal(const struct device *dev, const struct spi_config *config,
                          const struct spi_buf_set *tx_bufs, const struct spi_buf_set *rx_bufs,
                          struct k_poll_signal *sig) {
    int rc = check(dev, config);
    if (rc != 0) return rc;
    transfer(dev, config, tx_bufs, rx_bufs);
    // Raised after transfer() has released the bus, so a thread woken by it finds the received
    // data in place. If check() refuses the configuration, the signal is not raised.
    if (sig) k_poll_signal_raise(sig, 0);
    return 0;
}

int spi_release(const struct device *dev, const struct spi_config *config) {
    (void)config;
    return bus_of(dev) ? 0 : -ENODEV;
}

// A null `device` detaches, and later transfers read 0xFF. Otherwise the struct is copied, and
// what its ctx points to must stay valid while attached.
void sim_spi_attach(const struct device *dev, const sim_spi_device_t *device) {
    Bus *bus = bus_of(dev);
    if (!bus) return;
    pthread_mutex_lock(&bus->mutex);
    bus->attached = device != nullptr;
    if (device) bus->device = *device;
    pthread_mutex_unlock(&bus->mutex);
}
