// The SPI controller driver (controller mode only on this board, most
// significant bit first, 8-bit words). A configuration record is applied
// when a transfer hands over a record other than the last one applied.
//
// On the simulated board a bus exchanges bytes with the device a test or
// host tool attaches (sim_spi_attach); with nothing attached the input line
// idles high and every received byte is 0xFF.
#pragma once
#include <errno.h>
#include <stddef.h>
#include <stdint.h>
#include <zephyr/device.h>
#include <zephyr/drivers/gpio.h>
#include <zephyr/kernel.h>

#define SPI_OP_MODE_MASTER 0u
#define SPI_OP_MODE_SLAVE (1u << 0)
#define SPI_MODE_CPOL (1u << 1)
#define SPI_MODE_CPHA (1u << 2)
#define SPI_MODE_LOOP (1u << 3)
#define SPI_TRANSFER_MSB 0u
#define SPI_TRANSFER_LSB (1u << 4)
#define SPI_WORD_SIZE_SHIFT 5u
#define SPI_WORD_SET(word_size) ((word_size) << SPI_WORD_SIZE_SHIFT)
#define SPI_WORD_SIZE_GET(operation) (((operation) >> SPI_WORD_SIZE_SHIFT) & 0x3Fu)
#define SPI_HOLD_ON_CS (1u << 12)
#define SPI_LOCK_ON (1u << 13)

typedef uint16_t spi_operation_t;

struct spi_cs_control {
    struct gpio_dt_spec gpio;
    uint32_t delay;
};

struct spi_config {
    uint32_t frequency;
    spi_operation_t operation;
    uint16_t slave;
    struct spi_cs_control cs;
    uint16_t word_delay;
};

struct spi_buf {
    void *buf; // null: send zero bytes / discard what is received
    size_t len;
};

struct spi_buf_set {
    const struct spi_buf *buffers;
    size_t count;
};

// 0 or a negative error: -EINVAL for a frequency of 0 or above half the
// controller clock (62.5 MHz), -ENOTSUP for a word size other than 8,
// target mode or LSB-first.
int spi_transceive(const struct device *dev, const struct spi_config *config, const struct spi_buf_set *tx_bufs,
                   const struct spi_buf_set *rx_bufs);
// The same, finishing by raising `sig` with the result (possibly before it
// returns). A non-zero result means the transfer did not start.
int spi_transceive_signal(const struct device *dev, const struct spi_config *config,
                          const struct spi_buf_set *tx_bufs, const struct spi_buf_set *rx_bufs,
                          struct k_poll_signal *sig);
int spi_release(const struct device *dev, const struct spi_config *config);

static inline int spi_write(const struct device *dev, const struct spi_config *config,
                            const struct spi_buf_set *tx_bufs) {
    return spi_transceive(dev, config, tx_bufs, nullptr);
}
static inline int spi_read(const struct device *dev, const struct spi_config *config,
                           const struct spi_buf_set *rx_bufs) {
    return spi_transceive(dev, config, nullptr, rx_bufs);
}
