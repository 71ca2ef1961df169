// The stand-in's simulated devices: GPIO lines with the outside world on
// them, I2C and SPI buses with attached devices, the UARTs and the
// disk-access registry.
#include <atomic>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include <zephyr/drivers/gpio.h>
#include <zephyr/drivers/i2c.h>
#include <zephyr/drivers/spi.h>
#include <zephyr/drivers/uart.h>
#include <zephyr/kernel.h>
#include <zephyr/storage/disk_access.h>
#include <zephyr/sys/util.h>
#include <zephyr_sim/sim.h>

namespace {

// The GPIO tests share this port, and a line's configuration and outside drive carry over from one
// step to the next. The tests therefore put a line back to undriven with -1 when they are done
// with it.
const device *gpio0 = DEVICE_DT_GET(DT_NODELABEL(gpio0));

// ---- GPIO -----------------------------------------------------------------------

TEST(Gpio, DevicesAreReadyAndNamed) {
    struct Named {
        const device *dev;
        const char *name;
    };
    for (Named n : {Named{gpio0, "gpio@40014000"}, Named{DEVICE_DT_GET(DT_NODELABEL(i2c0)), "i2c@40044000"},
                    Named{DEVICE_DT_GET(DT_NODELABEL(spi0)), "spi@4003c000"},
                    Named{DEVICE_DT_GET(DT_CHOSEN(zephyr_console)), "uart@40034000"}}) {
        EXPECT_TRUE(device_is_ready(n.dev)) << n.name;
        EXPECT_STREQ(n.dev->name, n.name);
        // Looking up by name has to give back the very same device pointer, not just a device with
        // an equal name.
        EXPECT_EQ(device_get_binding(n.name), n.dev);
    }
    EXPECT_EQ(device_get_binding("nothing@0"), nullptr);
    EXPECT_FALSE(device_is_ready(nullptr));
}

TEST(Gpio, LevelModel) {
    // (configuration, outside drive, driven output raw) -> level read
    struct Case {
        gpio_flags_t flags;
        // 0 or 1 is a level forced from outside; -1 means that nothing outside drives the line.
        int external;
        // Applied only in rows that configure an output; input rows carry a 0 that is never
        // written to the pin.
        int out;
        int level;
    };
    const Case cases[] = {
        {GPIO_INPUT, -1, 0, 0},                         // floating reads low
        {GPIO_INPUT | GPIO_PULL_UP, -1, 0, 1},          // pull-up
        {GPIO_INPUT | GPIO_PULL_DOWN, 1, 0, 1},         // the outside wins over a pull
        {GPIO_INPUT | GPIO_PULL_UP, 0, 0, 0},
        {GPIO_OUTPUT, 0, 1, 1},                         // push-pull reads what it drives
        {GPIO_OUTPUT, 1, 0, 0},
        {GPIO_OUTPUT | GPIO_OPEN_DRAIN, 1, 0, 0},       // open drain driving low
        {GPIO_OUTPUT | GPIO_OPEN_DRAIN, -1, 1, 0},      // released and floating
        {GPIO_OUTPUT | GPIO_OPEN_DRAIN | GPIO_PULL_UP, -1, 1, 1},
        {GPIO_OUTPUT | GPIO_OPEN_DRAIN, 0, 1, 0},       // released, pulled low outside
    };
    for (const Case &c : cases) {
        // The rows reuse pin 5 without a reset, so each pass sets the configuration and the
        // outside drive again before it reads. No row is active low, so the logical read below
        // equals the physical level.
        ASSERT_EQ(gpio_pin_configure(gpio0, 5, c.flags), 0);
        ASSERT_EQ(sim_gpio_drive(gpio0, 5, c.external), 0);
        if (c.flags & GPIO_OUTPUT) {
            ASSERT_EQ(gpio_pin_set_raw(gpio0, 5, c.out), 0);
        }
        // std::hex stays in force for the rest of the message, so an outside drive of -1 is
        // printed as ffffffff.
        EXPECT_EQ(gpio_pin_get(gpio0, 5), c.level) << std::hex << c.flags << " ext " << c.external;
        EXPECT_EQ(sim_gpio_level(gpio0, 5), c.level);
    }
    // The last row left the line pulled low from outside; release it so that what follows depends
    // on the pin's own output.
    sim_gpio_drive(gpio0, 5, -1);
    ASSERT_EQ(gpio_pin_configure(gpio0, 5, GPIO_OUTPUT | GPIO_ACTIVE_LOW), 0);
    ASSERT_EQ(gpio_pin_set(gpio0, 5, 1), 0);
    EXPECT_EQ(gpio_pin_get_raw(gpio0, 5), 0) << "active low: logical 1 is physical 0";
    EXPECT_EQ(gpio_pin_get(gpio0, 5), 1);
    EXPECT_TRUE(sim_gpio_is_driven(gpio0, 5));
    // Toggling flips the physical level from 0 to 1, which on this active-low pin turns logical 1
    // into logical 0.
    ASSERT_EQ(gpio_pin_toggle(gpio0, 5), 0);
    EXPECT_EQ(gpio_pin_get_raw(gpio0, 5), 1);
    ASSERT_EQ(gpio_pin_configure(gpio0, 5, GPIO_OUTPUT_HIGH), 0);
    EXPECT_EQ(gpio_pin_get_raw(gpio0, 5), 1) << "initial level given with the configuration";
    gpio_pin_configure(gpio0, 5, GPIO_INPUT);
    EXPECT_FALSE(sim_gpio_is_driven(gpio0, 5));
}

TEST(Gpio, BadRequests) {
    EXPECT_EQ(gpio_pin_configure(gpio0, 30, GPIO_INPUT), -EINVAL);
    EXPECT_EQ(gpio_pin_get(gpio0, 30), -EINVAL);
    EXPECT_EQ(gpio_pin_set(gpio0, 255, 1), -EINVAL);
    // The two pulls contradict each other, so the combination is refused even though each is valid
    // alone.
    EXPECT_EQ(gpio_pin_configure(gpio0, 1, GPIO_INPUT | GPIO_PULL_UP | GPIO_PULL_DOWN), -EINVAL);
    EXPECT_EQ(gpio_pin_interrupt_configure(gpio0, 1, GPIO_INT_LEVEL_HIGH), -ENOTSUP);
    // A real device of the wrong kind gives -ENODEV, which sets it apart from a bad pin number on
    // a GPIO port.
    EXPECT_EQ(gpio_pin_get(DEVICE_DT_GET(DT_NODELABEL(uart0)), 1), -ENODEV);
    EXPECT_EQ(sim_gpio_drive(gpio0, 30, 1), -EINVAL);
}

// Records what the handler saw. The callback structure must stay the first member because the
// handler casts its address back to the probe. The fields are atomic so that the test can read
// them whatever context the handler runs in, and level_seen starts at -1 to tell "never ran" from
// a low level.
struct EdgeProbe {
    gpio_callback cb;
    std::atomic<int> calls{0};
    std::atomic<uint32_t> pins{0};
    std::atomic<bool> in_isr{false};
    std::atomic<int> level_seen{-1};
};

void edge_handler(const device *port, gpio_callback *cb, gpio_port_pins_t pins) {
    EdgeProbe *p = reinterpret_cast<EdgeProbe *>(cb); // cb is the first member
    p->pins = pins;
    p->in_isr = k_is_in_isr();
    p->level_seen = gpio_pin_get(port, 7);
    // Counted last, so a reader that sees the new count also sees the pins, context and level
    // stored for that call.
    ++p->calls;
}

TEST(Gpio, EdgeInterruptsRunCallbacksInInterruptContext) {
    EdgeProbe probe;
    // The pull-up makes the idle level 1, so the first outside 0 is a genuine falling edge.
    ASSERT_EQ(gpio_pin_configure(gpio0, 7, GPIO_INPUT | GPIO_PULL_UP), 0);
    gpio_init_callback(&probe.cb, edge_handler, BIT(7));
    ASSERT_EQ(gpio_add_callback(gpio0, &probe.cb), 0);
    ASSERT_EQ(gpio_pin_interrupt_configure(gpio0, 7, GPIO_INT_EDGE_BOTH), 0);

    // The count is checked straight after the drive with no waiting, so the callback has to finish
    // before sim_gpio_drive returns.
    sim_gpio_drive(gpio0, 7, 0); // falling
    EXPECT_EQ(probe.calls.load(), 1);
    EXPECT_EQ(probe.pins.load(), BIT(7));
    EXPECT_TRUE(probe.in_isr.load());
    EXPECT_EQ(probe.level_seen.load(), 0) << "the handler sees the new level";
    sim_gpio_drive(gpio0, 7, 0); // no change, no edge
    EXPECT_EQ(probe.calls.load(), 1);
    sim_gpio_drive(gpio0, 7, -1); // released: the pull-up raises it
    EXPECT_EQ(probe.calls.load(), 2);
    EXPECT_EQ(probe.level_seen.load(), 1);

    // The line is high at this point. Going to 0 must leave the count at 2, and only the return to
    // 1 brings it to 3.
    ASSERT_EQ(gpio_pin_interrupt_configure(gpio0, 7, GPIO_INT_EDGE_RISING), 0);
    sim_gpio_drive(gpio0, 7, 0);
    EXPECT_EQ(probe.calls.load(), 2) << "falling edge ignored";
    sim_gpio_drive(gpio0, 7, 1);
    EXPECT_EQ(probe.calls.load(), 3);

    sim_gpio_drive(gpio0, 8, 0); // another line: not in the mask
    EXPECT_EQ(probe.calls.load(), 3);

    // The probe lives on this test's stack, so its callback must leave the port's list before the
    // test ends. A second removal finds nothing and fails.
    ASSERT_EQ(gpio_remove_callback(gpio0, &probe.cb), 0);
    EXPECT_EQ(gpio_remove_callback(gpio0, &probe.cb), -EINVAL);
    // The rising-edge interrupt is still enabled here, so a callback left in the list would push
    // the count to 4.
    sim_gpio_drive(gpio0, 7, 0);
    sim_gpio_drive(gpio0, 7, 1);
    EXPECT_EQ(probe.calls.load(), 3);
    gpio_pin_interrupt_configure(gpio0, 7, GPIO_INT_DISABLE);
    sim_gpio_drive(gpio0, 7, -1);
    sim_gpio_drive(gpio0, 8, -1);
}

// ---- I2C --------------------------------------------------------------------------

struct Register8 {
    uint8_t regs[4] = {0x10, 0x20, 0x30, 0x40};
    uint8_t pointer = 0;
    std::vector<uint8_t> flags;
    // Handles one message of a transfer. A write takes its first byte as the register pointer and
    // ignores the rest; a read starts at the pointer and wraps after four registers, so pointer 3
    // with length 2 gives 0x40, 0x10. The pointer itself does not advance on reads.
    static int message(void *ctx, i2c_msg *msg) {
        Register8 *r = static_cast<Register8 *>(ctx);
        r->flags.push_back(msg->flags);
        if (msg->flags & I2C_MSG_READ) {
            for (uint32_t i = 0; i < msg->len; ++i) msg->buf[i] = r->regs[(r->pointer + i) % 4];
        } else if (msg->len > 0) {
            // Stored unreduced; the modulo in the read branch keeps the index within regs. An
            // empty write skips this, leaves the pointer alone and still succeeds, which is what
            // an address probe relies on.
            r->pointer = msg->buf[0];
        }
        return 0;
    }
};

TEST(I2c, TargetsAnswerOnlyAtTheirAddress) {
    const device *bus = DEVICE_DT_GET(DT_NODELABEL(i2c0));
    Register8 target;
    // Holds a pointer to the local target, so it has to be detached before the test returns.
    sim_i2c_target_t t = {Register8::message, &target};
    uint8_t reg = 2, out[2] = {};
    EXPECT_EQ(i2c_write_read(bus, 0x48, &reg, 1, out, 2), -EIO) << "nobody there";
    ASSERT_TRUE(sim_i2c_attach(bus, 0x48, &t));
    EXPECT_FALSE(sim_i2c_attach(bus, 0x48, &t)) << "address taken";
    // Register 2 is written first, then two bytes are read from there: regs[2] is 0x30 and regs[3]
    // is 0x40.
    ASSERT_EQ(i2c_write_read(bus, 0x48, &reg, 1, out, 2), 0);
    EXPECT_EQ(out[0], 0x30);
    EXPECT_EQ(out[1], 0x40);
    ASSERT_EQ(target.flags.size(), 2u);
    EXPECT_EQ(target.flags[0], I2C_MSG_WRITE);
    // The helper sends two messages joined by a repeated start, so the write carries no stop and
    // only the read ends the transfer.
    EXPECT_EQ(target.flags[1], I2C_MSG_READ | I2C_MSG_STOP | I2C_MSG_RESTART);
    // A write without data only asks whether the address answers, so the null buffer is never
    // read.
    i2c_msg probe = {nullptr, 0, I2C_MSG_WRITE | I2C_MSG_STOP};
    EXPECT_EQ(i2c_transfer(bus, &probe, 1, 0x48), 0);
    EXPECT_EQ(i2c_transfer(bus, &probe, 1, 0x49), -EIO);
    EXPECT_EQ(i2c_transfer(DEVICE_DT_GET(DT_NODELABEL(i2c1)), &probe, 1, 0x48), -EIO) << "other bus";
    // 0x80 does not fit in a 7-bit address, whose highest value is 0x7F, so it is an invalid
    // argument rather than a missing target.
    EXPECT_EQ(i2c_transfer(bus, &probe, 1, 0x80), -EINVAL);
    EXPECT_TRUE(sim_i2c_attach(bus, 0x48, nullptr));
    EXPECT_EQ(i2c_transfer(bus, &probe, 1, 0x48), -EIO);
}

// ---- SPI --------------------------------------------------------------------------

spi_config config_of(uint32_t hz, uint16_t op) {
    // Zeroing first leaves the fields not set here, such as chip select, at defined values.
    spi_config c = {};
    c.frequency = hz;
    c.operation = op;
    return c;
}

TEST(Spi, NothingAttachedReadsHighLoopbackEchoes) {
    const device *bus = DEVICE_DT_GET(DT_NODELABEL(spi1));
    spi_config cfg = config_of(1000000, SPI_WORD_SET(8));
    uint8_t tx[3] = {1, 2, 3}, rx[3] = {};
    spi_buf tb = {tx, 3}, rb = {rx, 3};
    spi_buf_set txs = {&tb, 1}, rxs = {&rb, 1};
    ASSERT_EQ(spi_transceive(bus, &cfg, &txs, &rxs), 0);
    // The receive buffer started as zeros, so 0xFF can only have come from the transfer on an idle
    // bus.
    EXPECT_EQ(rx[0], 0xFF);
    EXPECT_EQ(rx[2], 0xFF);
    spi_config loop = config_of(1000000, SPI_WORD_SET(8) | SPI_MODE_LOOP);
    ASSERT_EQ(spi_transceive(bus, &loop, &txs, &rxs), 0);
    EXPECT_EQ(memcmp(rx, tx, 3), 0);
}

TEST(Spi, AttachedDeviceAndSignalledTransfer) {
    const device *bus = DEVICE_DT_GET(DT_NODELABEL(spi0));
    // Static because a lambda used as a plain function pointer cannot capture locals. It outlives
    // a single run, hence the clear.
    static std::vector<uint8_t> seen;
    seen.clear();
    sim_spi_device_t dev = {[](void *, const uint8_t *tx, uint8_t *rx, size_t len) {
                                for (size_t i = 0; i < len; ++i) {
                                    seen.push_back(tx[i]);
                                    rx[i] = (uint8_t)~tx[i];
                                }
                            },
                            nullptr};
    sim_spi_attach(bus, &dev);
    spi_config cfg = config_of(62500000, SPI_WORD_SET(8) | SPI_MODE_CPOL | SPI_MODE_CPHA);
    uint8_t rx[4] = {};
    uint8_t tx[2] = {0x0F, 0xF0};
    // The receive side is longer than the transmit side, so four bytes are clocked and the device
    // sees two zeros as padding. It answers with complements: 0x0F comes back as 0xF0 and the
    // padding as 0xFF.
    spi_buf tb = {tx, 2}, rb = {rx, 4};
    spi_buf_set txs = {&tb, 1}, rxs = {&rb, 1};
    k_poll_signal sig;
    k_poll_signal_init(&sig);
    ASSERT_EQ(spi_transceive_signal(bus, &cfg, &txs, &rxs, &sig), 0);
    // Both values start out different from the expected ones, so the check has to overwrite them.
    // It does not wait, so the signal must already be raised when the call returns.
    unsigned signaled = 0;
    int result = -1;
    k_poll_signal_check(&sig, &signaled, &result);
    EXPECT_EQ(signaled, 1u);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(seen, (std::vector<uint8_t>{0x0F, 0xF0, 0x00, 0x00})) << "zeros after the transmit data";
    EXPECT_EQ(rx[0], 0xF0);
    EXPECT_EQ(rx[3], 0xFF);
    // Settings the controller cannot meet are refused when used.
    for (spi_config bad : {config_of(62500001, SPI_WORD_SET(8)), config_of(0, SPI_WORD_SET(8))})
        EXPECT_EQ(spi_transceive(bus, &bad, &txs, &rxs), -EINVAL);
    spi_config sixteen = config_of(1000000, SPI_WORD_SET(16));
    EXPECT_EQ(spi_transceive_signal(bus, &sixteen, &txs, &rxs, &sig), -ENOTSUP);
    // The device structure is a local, so it must be detached before it goes out of scope.
    sim_spi_attach(bus, nullptr);
}

// ---- UART -------------------------------------------------------------------------

struct UartProbe {
    std::vector<uint8_t> got;
    bool in_isr = false;
    static void callback(const device *dev, void *user) {
        UartProbe *p = static_cast<UartProbe *>(user);
        p->in_isr = k_is_in_isr();
        // uart_irq_update has to come first, because it refreshes the interrupt state that
        // uart_irq_rx_ready then reports.
        if (!uart_irq_update(dev) || !uart_irq_rx_ready(dev)) return;
        // One byte is read at a time until the FIFO returns 0, so a single interrupt empties it
        // however many bytes arrived.
        uint8_t b;
        while (uart_fifo_read(dev, &b, 1) == 1) p->got.push_back(b);
    }
};

TEST(Uart, ReceiveInterruptAndFifoLimit) {
    const device *uart = DEVICE_DT_GET(DT_NODELABEL(uart1));
    UartProbe probe;
    const uint8_t hello[] = {'h', 'i'};
    EXPECT_EQ(sim_uart_receive(uart, hello, 2), 2u);
    unsigned char c = 0;
    ASSERT_EQ(uart_poll_in(uart, &c), 0) << "held in the FIFO without an interrupt";
    EXPECT_EQ(c, 'h');
    ASSERT_EQ(uart_poll_in(uart, &c), 0);
    // Both bytes are gone, so polling reports an empty FIFO. That also keeps them out of what the
    // interrupt part collects next.
    EXPECT_EQ(uart_poll_in(uart, &c), -1);

    // The callback is set before the interrupt is enabled, so the first interrupt already has a
    // handler and its probe.
    ASSERT_EQ(uart_irq_callback_user_data_set(uart, UartProbe::callback, &probe), 0);
    uart_irq_rx_enable(uart);
    EXPECT_EQ(sim_uart_receive(uart, hello, 2), 2u);
    EXPECT_EQ(probe.got, (std::vector<uint8_t>{'h', 'i'}));
    EXPECT_TRUE(probe.in_isr);
    // With the interrupt off, nothing drains the FIFO, so the next burst can fill it up.
    uart_irq_rx_disable(uart);

    uint8_t many[40];
    for (int i = 0; i < 40; ++i) many[i] = (uint8_t)i;
    EXPECT_EQ(sim_uart_receive(uart, many, 40), 32u) << "the FIFO holds 32";
    uint8_t back[40];
    EXPECT_EQ(uart_fifo_read(uart, back, 40), 32);
    // Byte 31 in the last slot shows that the first 32 bytes were kept and the 8 that did not fit,
    // 32 to 39, were dropped.
    EXPECT_EQ(back[31], 31);
    // Drops the pointer to the local probe before it goes out of scope.
    uart_irq_callback_user_data_set(uart, nullptr, nullptr);
}

TEST(Uart, TransmitSinkAndConsoleDefault) {
    const device *console = DEVICE_DT_GET(DT_CHOSEN(zephyr_console));
    std::string sent;
    sim_uart_set_tx_sink(console, [](void *ctx, uint8_t b) { static_cast<std::string *>(ctx)->push_back((char)b); },
                         &sent);
    for (char ch : std::string("ok")) uart_poll_out(console, (unsigned char)ch);
    EXPECT_EQ(sent, "ok");
    // Removing the sink sends output back to the default, standard error, and also drops the
    // pointer to the local string.
    sim_uart_set_tx_sink(console, nullptr, nullptr);
    testing::internal::CaptureStderr();
    uart_poll_out(console, 'x');
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "x") << "uart0 is the kernel console";
    uart_config cfg;
    ASSERT_EQ(uart_config_get(console, &cfg), 0);
    EXPECT_EQ(cfg.baudrate, 115200u);
    // Only the data bits differ from the configuration just read back, so the refusal can be put
    // down to them.
    cfg.data_bits = UART_CFG_DATA_BITS_9;
    EXPECT_EQ(uart_configure(console, &cfg), -ENOTSUP);
}

// ---- disk access ---------------------------------------------------------------------

struct RamDisk {
    // Must stay the first member: disk_of turns a disk_info pointer back into the RamDisk around
    // it.
    disk_info info;
    uint8_t sectors[4][512];
    int inits = 0;
};

RamDisk *disk_of(disk_info *d) { return reinterpret_cast<RamDisk *>(d); }

const disk_operations ram_ops = {
    [](disk_info *d) { return ++disk_of(d)->inits, 0; },
    [](disk_info *) { return (int)DISK_STATUS_OK; },
    [](disk_info *d, uint8_t *buf, uint32_t start, uint32_t n) {
        // The range must end within the four sectors: start 3 with one sector reaches 4 and
        // passes, start 4 reaches 5 and fails.
        if (start + n > 4) return -EIO;
        memcpy(buf, disk_of(d)->sectors[start], 512 * n);
        return 0;
    },
    [](disk_info *d, const uint8_t *buf, uint32_t start, uint32_t n) {
        if (start + n > 4) return -EIO;
        memcpy(disk_of(d)->sectors[start], buf, 512 * n);
        return 0;
    },
    nullptr,
    [](disk_info *, uint8_t cmd, void *buff) {
        if (cmd != DISK_IOCTL_GET_SECTOR_COUNT) return -ENOTSUP;
        *static_cast<uint32_t *>(buff) = 4;
        return 0;
    },
};

TEST(DiskAccess, RegistryByName) {
    static char name[] = "RAM";
    RamDisk disk = {};
    disk.info.name = name;
    disk.info.ops = &ram_ops;
    ASSERT_EQ(disk_access_register(&disk.info), 0);
    // A separate structure carrying the same name, so the refusal rests on the name and not on the
    // address.
    RamDisk twin = disk;
    EXPECT_EQ(disk_access_register(&twin.info), -EINVAL) << "name taken";
    EXPECT_EQ(disk_access_init("RAM"), 0);
    EXPECT_EQ(disk_access_init("RAM"), 0);
    // The second init succeeds without reaching the driver's init operation again.
    EXPECT_EQ(disk.inits, 1) << "initialised once";
    EXPECT_EQ(disk_access_status("RAM"), DISK_STATUS_OK);
    uint8_t in[512], out[512];
    memset(in, 0x5C, sizeof in);
    EXPECT_EQ(disk_access_write("RAM", in, 3, 1), 0);
    EXPECT_EQ(disk_access_read("RAM", out, 3, 1), 0);
    EXPECT_EQ(memcmp(in, out, 512), 0);
    EXPECT_EQ(disk_access_read("RAM", out, 4, 1), -EIO);
    uint32_t count = 0;
    EXPECT_EQ(disk_access_ioctl("RAM", DISK_IOCTL_GET_SECTOR_COUNT, &count), 0);
    EXPECT_EQ(count, 4u);
    // The table has no erase operation, and the call reports that as unsupported instead of
    // calling through null.
    EXPECT_EQ(disk_access_erase("RAM", 0, 1), -ENOTSUP);
    EXPECT_EQ(disk_access_status("NONE"), -EINVAL);
    // The registry refers to this local structure, so it has to be removed before the test ends.
    // Afterwards the name is as unknown as one that was never registered.
    EXPECT_EQ(disk_access_unregister(&disk.info), 0);
    EXPECT_EQ(disk_access_status("RAM"), -EINVAL);
}

} // namespace
