// The two USB serial ports (CDC ACM) as UART devices. What the host sends
// waits in a 256-byte buffer and is announced through the receive callback
// on the system work-queue thread; what the firmware writes goes to the
// host's sink, or to standard output for the console port in stdio mode.
#include "sim_internal.h"
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <termios.h>
#include <unistd.h>
#include <zephyr_sim/sim.h>

namespace zsim {
bool usb_class_connected(int cdc_index); // usbd.cpp
}

namespace {

constexpr size_t buffer_size = 256;

struct Port {
    pthread_mutex_t mutex;
    uint8_t ring[buffer_size];
    size_t head, count;
    uart_irq_callback_user_data_t callback;
    void *user_data;
    bool rx_enabled;
    void (*sink)(void *, uint8_t);
    void *sink_ctx;
    k_work work;
    int index;
};

void deliver(k_work *work);

struct device_state cdc_state = {true, 0};
Port ports[2] = {
    {PTHREAD_MUTEX_INITIALIZER, {}, 0, 0, nullptr, nullptr, false, nullptr, nullptr, {deliver, nullptr, 0}, 0},
    {PTHREAD_MUTEX_INITIALIZER, {}, 0, 0, nullptr, nullptr, false, nullptr, nullptr, {deliver, nullptr, 0}, 1},
};
bool stdio_console;

// A terminal on standard input behaves as a serial terminal does: every key
// goes to the board as it is typed (Ctrl-C too), not echoed, Enter as CR.
// Output processing stays on, so the kernel console's lines (on the same
// terminal) still start at the left. Ctrl-] leaves the simulation.
constexpr uint8_t quit_key = 0x1D;
bool terminal_raw;
struct termios terminal_saved;

void restore_terminal() {
    if (terminal_raw) tcsetattr(STDIN_FILENO, TCSANOW, &terminal_saved);
    terminal_raw = false;
}

void make_terminal_raw() {
    if (!isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &terminal_saved) != 0) return;
    struct termios raw = terminal_saved;
    raw.c_iflag &= ~(tcflag_t)(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
    raw.c_lflag &= ~(tcflag_t)(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    raw.c_cflag |= CS8;
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) != 0) return;
    terminal_raw = true;
    atexit(restore_terminal);
}

Port *port_of(const struct device *dev) {
    if (dev == &__device_dts_cdc_acm_uart0) return &ports[0];
    if (dev == &__device_dts_cdc_acm_uart1) return &ports[1];
    return nullptr;
}

const struct device *device_of(const Port *p) {
    return p == &ports[0] ? &__device_dts_cdc_acm_uart0 : &__device_dts_cdc_acm_uart1;
}

struct Hold {
    Port *p;
    explicit Hold(Port *port) : p(port) { pthread_mutex_lock(&p->mutex); }
    ~Hold() { pthread_mutex_unlock(&p->mutex); }
};

// Runs on the system work-queue thread.
void deliver(k_work *work) {
    Port *p = nullptr;
    for (Port &candidate : ports) {
        if (&candidate.work == work) p = &candidate;
    }
    uart_irq_callback_user_data_t cb;
    void *user;
    {
        Hold hold(p);
        cb = p->rx_enabled && p->count > 0 ? p->callback : nullptr;
        user = p->user_data;
    }
    if (cb) cb(device_of(p), user);
}

int cdc_callback_set(const struct device *dev, uart_irq_callback_user_data_t cb, void *user_data) {
    Port *p = port_of(dev);
    Hold hold(p);
    p->callback = cb;
    p->user_data = user_data;
    return 0;
}

void cdc_rx_enable(const struct device *dev) {
    Port *p = port_of(dev);
    bool pending;
    {
        Hold hold(p);
        p->rx_enabled = true;
        pending = p->count > 0;
    }
    if (pending) k_work_submit(&p->work);
}

void cdc_rx_disable(const struct device *dev) {
    Port *p = port_of(dev);
    Hold hold(p);
    p->rx_enabled = false;
}

int cdc_update(const struct device *) { return 1; }

int cdc_rx_ready(const struct device *dev) {
    Port *p = port_of(dev);
    Hold hold(p);
    return p->rx_enabled && p->count > 0;
}

int cdc_fifo_read(const struct device *dev, uint8_t *rx_data, int size) {
    Port *p = port_of(dev);
    Hold hold(p);
    int n = 0;
    while (n < size && p->count > 0) {
        rx_data[n++] = p->ring[p->head];
        p->head = (p->head + 1) % buffer_size;
        --p->count;
    }
    return n;
}

int cdc_poll_in(const struct device *dev, unsigned char *c) { return cdc_fifo_read(dev, c, 1) == 1 ? 0 : -1; }

void cdc_poll_out(const struct device *dev, unsigned char c) {
    Port *p = port_of(dev);
    if (!zsim::usb_class_connected(p->index)) return; // no host: nobody receives it
    void (*sink)(void *, uint8_t);
    void *ctx;
    {
        Hold hold(p);
        sink = p->sink;
        ctx = p->sink_ctx;
    }
    if (sink) {
        sink(ctx, c);
    } else if (p->index == 0 && stdio_console) {
        ssize_t n;
        do {
            n = write(STDOUT_FILENO, &c, 1);
        } while (n < 0 && errno == EINTR);
    }
}

int cdc_configure(const struct device *, const struct uart_config *) { return -ENOTSUP; }

int cdc_config_get(const struct device *, struct uart_config *cfg) {
    *cfg = uart_config{115200, UART_CFG_PARITY_NONE, UART_CFG_STOP_BITS_1, UART_CFG_DATA_BITS_8,
                       UART_CFG_FLOW_CTRL_NONE};
    return 0;
}

// The host side of standard input: blocks in read() and hands the bytes
// over as fast as the firmware takes them.
void *stdin_reader(void *) {
    uint8_t buf[64];
    for (;;) {
        ssize_t n = read(STDIN_FILENO, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return nullptr; // the host closed its end
        if (terminal_raw && memchr(buf, quit_key, (size_t)n)) {
            restore_terminal();
            fprintf(stderr, "\n[left the simulated board]\n");
            _exit(0);
        }
        size_t done = 0;
        while (done < (size_t)n) {
            if (!zsim::usb_class_connected(0)) {
                usleep(10000);
                continue;
            }
            size_t took = sim_usb_cdc_host_send(&__device_dts_cdc_acm_uart0, buf + done, (size_t)n - done);
            done += took;
            if (took == 0) usleep(1000); // the buffer is full: the host waits
        }
    }
}

} // namespace

const zsim::UartOps zsim::cdc_acm_ops = {cdc_callback_set, cdc_rx_enable, cdc_rx_disable, cdc_update,
                                         cdc_rx_ready,     cdc_fifo_read, cdc_poll_in,    cdc_poll_out,
                                         cdc_configure,    cdc_config_get};

const struct device __device_dts_cdc_acm_uart0 = {"Varnisk Console", nullptr, &zsim::cdc_acm_ops, &cdc_state, nullptr};
const struct device __device_dts_cdc_acm_uart1 = {"Varnisk Data", nullptr, &zsim::cdc_acm_ops, &cdc_state, nullptr};

void sim_usb_console_use_stdio(void) {
    if (stdio_console) return;
    stdio_console = true;
    make_terminal_raw();
    pthread_t reader;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_create(&reader, &attr, stdin_reader, nullptr);
    pthread_attr_destroy(&attr);
}

void sim_terminal_restore(void) { restore_terminal(); }

bool sim_usb_cdc_connected(const struct device *cdc) {
    Port *p = port_of(cdc);
    return p && zsim::usb_class_connected(p->index);
}

size_t sim_usb_cdc_host_send(const struct device *cdc, const uint8_t *data, size_t len) {
    Port *p = port_of(cdc);
    if (!p || !zsim::usb_class_connected(p->index)) return 0;
    size_t taken = 0;
    {
        Hold hold(p);
        for (; taken < len && p->count < buffer_size; ++taken) {
            p->ring[(p->head + p->count) % buffer_size] = data[taken];
            ++p->count;
        }
    }
    if (taken > 0) k_work_submit(&p->work);
    return taken;
}

void sim_usb_cdc_set_host_sink(const struct device *cdc, void (*sink)(void *ctx, uint8_t byte), void *ctx) {
    if (Port *p = port_of(cdc)) {
        Hold hold(p);
        p->sink = sink;
        p->sink_ctx = ctx;
    }
}
