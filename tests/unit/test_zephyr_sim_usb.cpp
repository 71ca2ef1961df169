// The USB device stack over the simulated host: bring-up rules, the serial
// ports as seen from both ends, and the mass-storage unit answering the
// host's requests on its own thread.
#include <atomic>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include <zephyr/drivers/uart.h>
#include <zephyr/kernel.h>
#include <zephyr/storage/disk_access.h>
#include <zephyr/usb/class/usbd_msc.h>
#include <zephyr/usb/usbd.h>
#include <zephyr_sim/sim.h>

// Two tests share one process-wide device, test_usbd, and play both sides of the cable: sim_usb_*
// calls act as the host, Zephyr calls as the firmware. bring_up() assembles the device in the
// order the stack demands and does nothing when it is already enabled. Host serial bytes travel
// through the UART callback into a Receiver, and storage requests travel through ram_ops into
// ram_disk. Both paths run on threads other than the test's, so results come back through atomics,
// an event or a finished request.
USBD_DEFINE_MSC_LUN(ram, "RAMDISK", "Varnisk", "Test disk", "1.00");

namespace {

const device *console = DEVICE_DT_GET(DT_NODELABEL(cdc_acm_uart0));
const device *data_port = DEVICE_DT_GET(DT_NODELABEL(cdc_acm_uart1));

USBD_DEVICE_DEFINE(test_usbd, DEVICE_DT_GET(DT_NODELABEL(zephyr_udc0)), 0x1209, 0x0001);
USBD_DESC_LANG_DEFINE(lang);
USBD_DESC_MANUFACTURER_DEFINE(maker, "Varnisk");
USBD_DESC_PRODUCT_DEFINE(product, "Board");
USBD_CONFIGURATION_DEFINE(config1, 0, 125, nullptr);

// Brings the device up with the console port and the mass-storage unit
// (not the data port), checking the stack's rules on the way.
void bring_up() {
    // A second pass would fail at the first usbd_add_descriptor(), which refuses a descriptor it
    // already has.
    if (test_usbd.enabled) return;
    ASSERT_EQ(usbd_add_descriptor(&test_usbd, &lang), 0);
    ASSERT_EQ(usbd_add_descriptor(&test_usbd, &lang), -EALREADY);
    ASSERT_EQ(usbd_add_descriptor(&test_usbd, &maker), 0);
    ASSERT_EQ(usbd_add_descriptor(&test_usbd, &product), 0);
    ASSERT_EQ(usbd_register_class(&test_usbd, "cdc_acm_0", USBD_SPEED_FS, 1), -ENODEV) << "no configuration yet";
    ASSERT_EQ(usbd_add_configuration(&test_usbd, USBD_SPEED_HS, &config1), -EINVAL) << "full speed only";
    ASSERT_EQ(usbd_add_configuration(&test_usbd, USBD_SPEED_FS, &config1), 0);
    ASSERT_EQ(usbd_register_class(&test_usbd, "cdc_acm_0", USBD_SPEED_FS, 1), 0);
    ASSERT_EQ(usbd_register_class(&test_usbd, "cdc_acm_0", USBD_SPEED_FS, 1), -EALREADY);
    ASSERT_EQ(usbd_register_class(&test_usbd, "msc_0", USBD_SPEED_FS, 2), -ENODEV) << "configuration 2";
    ASSERT_EQ(usbd_register_class(&test_usbd, "msc_0", USBD_SPEED_FS, 1), 0);
    ASSERT_EQ(usbd_register_class(&test_usbd, "hid_0", USBD_SPEED_FS, 1), -ENODEV);
    ASSERT_EQ(usbd_device_set_code_triple(&test_usbd, USBD_SPEED_FS, 0xEF, 0x02, 0x01), 0);
    ASSERT_EQ(usbd_self_powered(&test_usbd, false), 0);
    ASSERT_EQ(usbd_enable(&test_usbd), -EPERM) << "not initialised";
    ASSERT_EQ(usbd_init(&test_usbd), 0);
    ASSERT_EQ(usbd_init(&test_usbd), -EALREADY);
    // The refusal also leaves cdc_acm_1 out of the device, which is why the serial test finds the
    // data port unconnected.
    ASSERT_EQ(usbd_register_class(&test_usbd, "cdc_acm_1", USBD_SPEED_FS, 1), -EPERM) << "too late";
    EXPECT_FALSE(usbd_can_detect_vbus(&test_usbd));
    EXPECT_FALSE(sim_usb_cdc_connected(console)) << "not before the device is enabled";
    ASSERT_EQ(usbd_enable(&test_usbd), 0);
    ASSERT_EQ(usbd_enable(&test_usbd), -EALREADY);
}

// Collects what the UART callback reads and where it ran. The vector has no lock: the callback
// fills it before posting the event, and the test reads it after the wait.
struct Receiver {
    std::vector<uint8_t> got;
    // Starts true so that the in_isr check cannot pass unless the callback really ran.
    std::atomic<bool> in_isr{true};
    std::atomic<k_tid_t> thread{nullptr};
    K_EVENT_DEFINE(arrived);
    static void callback(const device *dev, void *user) {
        Receiver *r = static_cast<Receiver *>(user);
        r->in_isr = k_is_in_isr();
        r->thread = k_current_get();
        // Zephyr wants uart_irq_update() before the other irq queries in a handler. The thread is
        // recorded above, so even a call without data leaves it.
        if (!uart_irq_update(dev) || !uart_irq_rx_ready(dev)) return;
        uint8_t b;
        while (uart_fifo_read(dev, &b, 1) == 1) r->got.push_back(b);
        k_event_post(&r->arrived, 1);
    }
};

TEST(UsbSerial, HostAndFirmwareEnds) {
    bring_up();
    EXPECT_TRUE(sim_usb_cdc_connected(console));
    EXPECT_FALSE(sim_usb_cdc_connected(data_port)) << "its class is not registered";
    EXPECT_STREQ(console->name, "Varnisk Console");
    EXPECT_EQ(device_get_binding("Varnisk Data"), data_port);

    Receiver r;
    ASSERT_EQ(uart_irq_callback_user_data_set(console, Receiver::callback, &r), 0);
    uart_irq_rx_enable(console);
    const uint8_t text[] = {'p', 'i', 'n', 'g'};
    ASSERT_EQ(sim_usb_cdc_host_send(console, text, 4), 4u);
    // The false keeps events already posted; with true, a callback that finished before this wait
    // would be forgotten and the wait would time out and return 0.
    ASSERT_EQ(k_event_wait(&r.arrived, 1, false, K_SECONDS(10)), 1u);
    EXPECT_EQ(r.got, (std::vector<uint8_t>{'p', 'i', 'n', 'g'}));
    EXPECT_FALSE(r.in_isr.load()) << "USB serial data arrives on the work-queue thread";
    EXPECT_NE(r.thread.load(), k_current_get());
    EXPECT_EQ(sim_usb_cdc_host_send(data_port, text, 4), 0u) << "nobody listens on the data port";

    std::string host_saw;
    sim_usb_cdc_set_host_sink(console, [](void *ctx, uint8_t b) { static_cast<std::string *>(ctx)->push_back((char)b); },
                              &host_saw);
    for (char c : std::string(">>> ")) uart_poll_out(console, (unsigned char)c);
    EXPECT_EQ(host_saw, ">>> ");
    // The sink holds a pointer to host_saw, a local, so it is detached before the test returns.
    sim_usb_cdc_set_host_sink(console, nullptr, nullptr);
    // Reception stops before the callback is cleared, and both happen while r, whose address the
    // driver holds, still exists.
    uart_irq_rx_disable(console);
    uart_irq_callback_user_data_set(console, nullptr, nullptr);
}

// The disk behind the unit, with a switch for write protection.
struct RamDisk {
    disk_info info;
    uint8_t sectors[8][512];
    bool protect = false;
    std::atomic<k_tid_t> caller{nullptr};
};
RamDisk ram_disk;
// Must equal the disk name given to USBD_DEFINE_MSC_LUN, which is how the unit finds this disk.
char ram_name[] = "RAMDISK";

// Entries are matched by position, so their order matters. The write entry ignores protect; only
// the status entry reports it, so refusing a write is up to the caller.
const disk_operations ram_ops = {
    [](disk_info *) { return 0; },
    [](disk_info *) { return ram_disk.protect ? (int)DISK_STATUS_WR_PROTECT : (int)DISK_STATUS_OK; },
    [](disk_info *, uint8_t *buf, uint32_t start, uint32_t n) {
        ram_disk.caller = k_current_get();
        // Valid sectors are 0 to 7: start 2 with n 2 gives 4 and passes, start 7 with n 2 gives 9
        // and fails.
        if (start + n > 8) return -EIO;
        memcpy(buf, ram_disk.sectors[start], 512 * n);
        return 0;
    },
    [](disk_info *, const uint8_t *buf, uint32_t start, uint32_t n) {
        if (start + n > 8) return -EIO;
        memcpy(ram_disk.sectors[start], buf, 512 * n);
        return 0;
    },
    nullptr,
    [](disk_info *, uint8_t cmd, void *buff) {
        // A sync request matches none of the error cases and returns 0, since memory has nothing
        // to flush.
        if (cmd == DISK_IOCTL_GET_SECTOR_COUNT) *static_cast<uint32_t *>(buff) = 8;
        else if (cmd == DISK_IOCTL_GET_SECTOR_SIZE) *static_cast<uint32_t *>(buff) = 512;
        else if (cmd != DISK_IOCTL_CTRL_SYNC) return -ENOTSUP;
        return 0;
    },
};

TEST(UsbMassStorage, HostRequestsReachTheDiskOnTheClassThread) {
    ram_disk.info.name = ram_name;
    ram_disk.info.ops = &ram_ops;
    // If the serial test ran first, the device is already enabled here and the disk appears only
    // afterwards.
    ASSERT_EQ(disk_access_register(&ram_disk.info), 0);
    bring_up();
    uint32_t count = 0, size = 0;
    ASSERT_EQ(sim_usb_msc_capacity(&count, &size), 0);
    EXPECT_EQ(count, 8u);
    EXPECT_EQ(size, 512u);
    uint8_t out[1024], in[1024];
    // The cast wraps at 256, so byte 37 is 259 - 256 = 3. Neighbours differ, so data shifted by a
    // few bytes would not compare equal.
    for (int i = 0; i < 1024; ++i) out[i] = (uint8_t)(i * 7);
    ASSERT_EQ(sim_usb_msc_write(2, out, 2), 0);
    ASSERT_EQ(sim_usb_msc_read(2, in, 2), 0);
    EXPECT_EQ(memcmp(in, out, sizeof in), 0);
    // caller is set by the read entry alone, so this is the thread that served the read above.
    EXPECT_NE(ram_disk.caller.load(), k_current_get());
    EXPECT_STREQ(ram_disk.caller.load()->name, "usbd_msc");
    EXPECT_EQ(sim_usb_msc_read(7, in, 2), -EIO);
    EXPECT_EQ(sim_usb_msc_sync(), 0);
    ram_disk.protect = true;
    EXPECT_EQ(sim_usb_msc_write(0, out, 1), -EROFS) << "the host sees a write-protected medium";
    ram_disk.protect = false;
    ASSERT_EQ(usbd_disable(&test_usbd), 0);
    EXPECT_EQ(sim_usb_msc_read(0, in, 1), -ENODEV) << "gone with the device";
    EXPECT_FALSE(sim_usb_cdc_connected(console));
    // Enabling again needs no new descriptors, classes or usbd_init(), and it leaves the device as
    // bring_up() expects for a later test.
    ASSERT_EQ(usbd_enable(&test_usbd), 0);
    EXPECT_EQ(sim_usb_msc_read(0, in, 1), 0);
    disk_access_unregister(&ram_disk.info);
}

} // namespace
