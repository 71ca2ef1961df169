// The two UARTs. uart0 is the kernel console: its transmitted bytes go to
// standard error. Received bytes (from the simulated outside world) wait in
// a 32-byte FIFO and are announced through the receive interrupt.
#include "sim_internal.h"
#include <stdio.h>
#include <zephyr/drivers/uart.h>
#include <zephyr_sim/sim.h>

namespace {

// Models each hardware port as a ring buffer with its settings behind a mutex, reached through a
// table of operations. Bytes enter by sim_uart_receive, which fills the ring and then runs the
// registered callback as an interrupt; the callback can drain the ring with uart_fifo_read. Sent
// bytes go to the port's sink if one is set. Callbacks and sinks are copied under the mutex but
// called after it is released, so they may use the driver themselves.
constexpr size_t fifo_size = 32;

// head is the index of the oldest byte and count the number waiting, so the next free slot is
// (head + count) % 32: with head 30 and count 5 it is 3. The mutex guards all the other fields.
struct Port {
    pthread_mutex_t mutex;
    uint8_t fifo[fifo_size];
    size_t head, count;
    uart_irq_callback_user_data_t callback;
    void *user_data;
    bool rx_enabled;
    void (*sink)(void *, uint8_t);
    void *sink_ctx;
    uart_config config;
};

struct device_state uart_state = {true, 0};
constexpr uart_config default_config = {115200, UART_CFG_PARITY_NONE, UART_CFG_STOP_BITS_1, UART_CFG_DATA_BITS_8,
                                        UART_CFG_FLOW_CTRL_NONE};
Port ports[2] = {{PTHREAD_MUTEX_INITIALIZER, {}, 0, 0, nullptr, nullptr, false, nullptr, nullptr, default_config},
                 {PTHREAD_MUTEX_INITIALIZER, {}, 0, 0, nullptr, nullptr, false, nullptr, nullptr, default_config}};

// Devices are told apart by address. Null and devices other than the two hardware UARTs give
// nullptr, which callers must check before they take a Hold.
Port *port_of(const struct device *dev) {
    if (dev == &__device_dts_uart0) return &ports[0];
    if (dev == &__device_dts_uart1) return &ports[1];
    return nullptr;
}

struct Hold {
    Port *p;
    explicit Hold(Port *port) : p(port) { pthread_mutex_lock(&p->mutex); }
    ~Hold() { pthread_mutex_unlock(&p->mutex); }
};

// A copy of the callback and its argument, taken under the port's mutex. It lives on the stack of
// sim_uart_receive and is valid only until that call returns.
struct Interrupt {
    const struct device *dev;
    uart_irq_callback_user_data_t callback;
    void *user_data;
};

void run_interrupt(void *arg) {
    Interrupt *irq = static_cast<Interrupt *>(arg);
    irq->callback(irq->dev, irq->user_data);
}

} // namespace


namespace {

// Both values change under one lock, so a receive never pairs a new callback with old user data. A
// null callback means that no interrupt is run.
int hw_irq_callback_user_data_set(const struct device *dev, uart_irq_callback_user_data_t cb, void *user_data) {
    Port *p = port_of(dev);
    if (!p) return -ENOSYS;
    Hold hold(p);
    p->callback = cb;
    p->user_data = user_data;
    return 0;
}

void hw_irq_rx_enable(const struct device *dev) {
    if (Port *p = port_of(dev)) {
        Hold hold(p);
        p->rx_enabled = true;
    }
}

// Bytes already in the FIFO stay there and can still be read; new ones are still accepted while
// there is room.
void hw_irq_rx_disable(const struct device *dev) {
    if (Port *p = port_of(dev)) {
        Hold hold(p);
        p->rx_enabled = false;
    }
}

// There is no latched interrupt state to refresh, since hw_irq_rx_ready looks at the port
// directly.
int hw_irq_update(const struct device *dev) { return port_of(dev) ? 1 : 0; }

int hw_irq_rx_ready(const struct device *dev) {
    Port *p = port_of(dev);
    if (!p) return 0;
    Hold hold(p);
    return p->rx_enabled && p->count > 0;
}

// Returns how many bytes were copied, 0 if the FIFO is empty. It does not look at rx_enabled, so
// hw_poll_in can use it with the interrupt off.
int hw_fifo_read(const struct device *dev, uint8_t *rx_data, int size) {
    Port *p = port_of(dev);
    if (!p) return -ENOSYS;
    Hold hold(p);
    int n = 0;
    while (n < size && p->count > 0) {
        rx_data[n++] = p->fifo[p->head];
        p->head = (p->head + 1) % fifo_size;
        --p->count;
    }
    return n;
}

// An empty FIFO and an unknown device both give -1.
int hw_poll_in(const struct device *dev, unsigned char *p_char) {
    return hw_fifo_read(dev, p_char, 1) == 1 ? 0 : -1;
}

void hw_poll_out(const struct device *dev, unsigned char out_char) {
    Port *p = port_of(dev);
    if (!p) return;
    void (*sink)(void *, uint8_t);
    void *ctx;
    {
        // Sink and context are read together, so a change by sim_uart_set_tx_sink cannot mix an
        // old one with a new one.
        Hold hold(p);
        sink = p->sink;
        ctx = p->sink_ctx;
    }
    if (sink) {
        sink(ctx, out_char);
    } else if (p == &ports[0]) {
        fputc(out_char, stderr);
    }
}

int hw_configure(const struct device *dev, const struct uart_config *cfg) {
    Port *p = port_of(dev);
    if (!p) return -ENOSYS;
    // A refused configuration leaves the earlier one in place. Parity and flow control are stored
    // unchecked; the settings are only kept for hw_config_get and do not affect how bytes move.
    if (cfg->baudrate == 0 || cfg->data_bits > UART_CFG_DATA_BITS_8 || cfg->stop_bits == UART_CFG_STOP_BITS_0_5 ||
        cfg->stop_bits == UART_CFG_STOP_BITS_1_5)
        return -ENOTSUP;
    Hold hold(p);
    p->config = *cfg;
    return 0;
}

int hw_config_get(const struct device *dev, struct uart_config *cfg) {
    Port *p = port_of(dev);
    if (!p) return -ENOSYS;
    Hold hold(p);
    *cfg = p->config;
    return 0;
}

// The entries are positional and must follow the field order of zsim::UartOps. The table's address
// also marks a device as a hardware UART.
const zsim::UartOps hw_ops = {hw_irq_callback_user_data_set, hw_irq_rx_enable, hw_irq_rx_disable, hw_irq_update,
                              hw_irq_rx_ready,                hw_fifo_read,     hw_poll_in,         hw_poll_out,
                              hw_configure,                   hw_config_get};

} // namespace

const struct device __device_dts_uart0 = {"uart@40034000", nullptr, &hw_ops, &uart_state, nullptr};
const struct device __device_dts_uart1 = {"uart@40038000", nullptr, &hw_ops, &uart_state, nullptr};

bool zsim::is_uart_api(const void *api) { return api == &hw_ops || api == &zsim::cdc_acm_ops; }

// The driver calls, through the device's operations (hardware UARTs and the
// USB serial ports alike).
namespace {
// The table's address is checked before the cast, so a device of another driver yields nullptr
// instead of having its operations misread. The calls below then return -ENOSYS or 0, or do
// nothing.
const zsim::UartOps *ops_of(const struct device *dev) {
    return dev && zsim::is_uart_api(dev->api) ? static_cast<const zsim::UartOps *>(dev->api) : nullptr;
}
} // namespace

int uart_irq_callback_user_data_set(const struct device *dev, uart_irq_callback_user_data_t cb, void *user_data) {
    const zsim::UartOps *ops = ops_of(dev);
    return ops ? ops->irq_callback_user_data_set(dev, cb, user_data) : -ENOSYS;
}
void uart_irq_rx_enable(const struct device *dev) {
    if (const zsim::UartOps *ops = ops_of(dev)) ops->irq_rx_enable(dev);
}
void uart_irq_rx_disable(const struct device *dev) {
    if (const zsim::UartOps *ops = ops_of(dev)) ops->irq_rx_disable(dev);
}
int uart_irq_update(const struct device *dev) {
    const zsim::UartOps *ops = ops_of(dev);
    return ops ? ops->irq_update(dev) : 0;
}
int uart_irq_rx_ready(const struct device *dev) {
    const zsim::UartOps *ops = ops_of(dev);
    return ops ? ops->irq_rx_ready(dev) : 0;
}
int uart_fifo_read(const struct device *dev, uint8_t *rx_data, int size) {
    const zsim::UartOps *ops = ops_of(dev);
    return ops ? ops->fifo_read(dev, rx_data, size) : -ENOSYS;
}
int uart_poll_in(const struct device *dev, unsigned char *p_char) {
    const zsim::UartOps *ops = ops_of(dev);
    return ops ? ops->poll_in(dev, p_char) : -ENOSYS;
}
void uart_poll_out(const struct device *dev, unsigned char out_char) {
    if (const zsim::UartOps *ops = ops_of(dev)) ops->poll_out(dev, out_char);
}
int uart_configure(const struct device *dev, const struct uart_config *cfg) {
    const zsim::UartOps *ops = ops_of(dev);
    return ops ? ops->configure(dev, cfg) : -ENOSYS;
}
int uart_config_get(const struct device *dev, struct uart_config *cfg) {
    const zsim::UartOps *ops = ops_of(dev);
    return ops ? ops->config_get(dev, cfg) : -ENOSYS;
}

// Returns how many bytes fitted; the caller keeps the rest. With 30 bytes waiting, 5 new ones give
// 2.
size_t sim_uart_receive(const struct device *dev, const uint8_t *data, size_t len) {
    Port *p = port_of(dev);
    if (!p) return 0;
    size_t taken = 0;
    Interrupt irq = {dev, nullptr, nullptr};
    {
        Hold hold(p);
        for (; taken < len && p->count < fifo_size; ++taken) {
            p->fifo[(p->head + p->count) % fifo_size] = data[taken];
            ++p->count;
        }
        // The test is for waiting bytes, not new ones, so a call that finds the FIFO full still
        // raises the interrupt.
        if (p->rx_enabled && p->count > 0) {
            irq.callback = p->callback;
            irq.user_data = p->user_data;
        }
    }
    // Must run after the mutex is released: the callback may call uart_fifo_read, which locks it
    // again.
    if (irq.callback) sim_run_isr(run_interrupt, &irq);
    return taken;
}

// A null sink restores the default output. A byte being sent meanwhile may still reach the old
// sink, so its context must outlive that call.
void sim_uart_set_tx_sink(const struct device *dev, void (*sink)(void *ctx, uint8_t byte), void *ctx) {
    if (Port *p = port_of(dev)) {
        Hold hold(p);
        p->sink = sink;
        p->sink_ctx = ctx;
    }
}
