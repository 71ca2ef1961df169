// The USB device stack over the simulated host. The host enumerates the
// device as soon as it is enabled: its serial ports connect and its
// mass-storage unit starts to answer. Requests of the host to the unit run on
// the class's own kernel thread, one at a time.
#include "sim_internal.h"
#include <string.h>
#include <zephyr/storage/disk_access.h>
#include <zephyr/usb/class/usbd_msc.h>
#include <zephyr/usb/usbd.h>
#include <zephyr_sim/sim.h>

namespace {

// Keeps the firmware's setup in a usbd_context and what the host sees in connected_classes, a set
// of these bits. Setup adds the configuration first, then the classes; usbd_init closes most of
// the setup, and usbd_enable copies the class bits to the host's side. A storage call builds a
// request on its own stack, and msc_call hands it to msc_main, which runs it on the disk and
// signals back. The single msc_request pointer is shared, so msc_client admits one caller at a
// time.
enum : uint8_t { class_cdc0 = 1, class_cdc1 = 2, class_msc = 4 };

struct ClassName {
    const char *name;
    uint8_t bit;
};
constexpr ClassName class_names[] = {{"cdc_acm_0", class_cdc0}, {"cdc_acm_1", class_cdc1}, {"msc_0", class_msc}};

struct device_state udc_state = {true, 0};

// The enabled device, as the host sees it.
pthread_mutex_t usb_mutex = PTHREAD_MUTEX_INITIALIZER;
// Guarded by usb_mutex; zero while the device is disabled.
uint8_t connected_classes;

// Null until a unit is registered; until then msc_call answers -ENODEV.
const usbd_msc_lun *lun;

// One request of the host to the mass-storage unit.
enum class MscOp { capacity, read, write, sync };
// One shape serves all four operations, and pointers an operation does not need stay null. The
// request stays valid because msc_call does not return before the thread has finished with it.
struct MscRequest {
    MscOp op;
    uint32_t lba, n;
    uint8_t *buf;
    const uint8_t *wbuf;
    uint32_t *count, *size;
    int result;
};
k_thread msc_thread;
K_MUTEX_DEFINE(msc_client); // one host request at a time
// Both start empty and hold at most one signal: msc_go hands the request to the thread, msc_done
// hands it back.
K_SEM_DEFINE(msc_go, 0, 1);
K_SEM_DEFINE(msc_done, 0, 1);
MscRequest *msc_request;
bool msc_started;

// Called only from msc_main, so disk_ready needs no lock.
int run_request(MscRequest &r) {
    const char *disk = lun->disk;
    // The unit's disk is initialised at the host's first request, once it is
    // registered.
    static bool disk_ready;
    // A failed initialisation leaves the flag false, so the next request tries again.
    if (!disk_ready) {
        if (disk_access_init(disk) != 0) return -EIO;
        disk_ready = true;
    }
    switch (r.op) {
    case MscOp::capacity: {
        if (disk_access_ioctl(disk, DISK_IOCTL_GET_SECTOR_COUNT, r.count) != 0) return -EIO;
        if (disk_access_ioctl(disk, DISK_IOCTL_GET_SECTOR_SIZE, r.size) != 0) return -EIO;
        return 0;
    }
    case MscOp::read:
        return disk_access_read(disk, r.buf, r.lba, r.n) == 0 ? 0 : -EIO;
    case MscOp::write: {
        // Asked before writing so that a write-protected disk is reported as -EROFS, apart from
        // the general -EIO.
        int status = disk_access_status(disk);
        if (status < 0) return -EIO;
        if (status & DISK_STATUS_WR_PROTECT) return -EROFS;
        if (status & DISK_STATUS_NOMEDIA) return -EIO;
        return disk_access_write(disk, r.wbuf, r.lba, r.n) == 0 ? 0 : -EIO;
    }
    case MscOp::sync:
        return disk_access_ioctl(disk, DISK_IOCTL_CTRL_SYNC, nullptr) == 0 ? 0 : -EIO;
    }
    return -EINVAL;
}

void msc_main(void *, void *, void *) {
    for (;;) {
        k_sem_take(&msc_go, K_FOREVER);
        msc_request->result = run_request(*msc_request);
        k_sem_give(&msc_done);
    }
}

// The connection is checked once, on entry. Disabling the device later does not cancel a request
// that has passed this check.
int msc_call(MscRequest &r) {
    pthread_mutex_lock(&usb_mutex);
    bool up = (connected_classes & class_msc) && lun;
    pthread_mutex_unlock(&usb_mutex);
    if (!up) return -ENODEV;
    k_mutex_lock(&msc_client, K_FOREVER);
    // Set before msc_go is given, since the thread reads the pointer as soon as it wakes.
    msc_request = &r;
    k_sem_give(&msc_go);
    k_sem_take(&msc_done, K_FOREVER);
    k_mutex_unlock(&msc_client);
    return r.result;
}

// Guards the setup calls: after usbd_init they get -EPERM.
int check_ctx(struct usbd_context *ctx) {
    if (!ctx) return -EINVAL;
    return ctx->initialized ? -EPERM : 0;
}

} // namespace

namespace zsim {
// Index 0 is the first serial port; any other value means the second.
bool usb_class_connected(int cdc_index) {
    pthread_mutex_lock(&usb_mutex);
    bool on = (connected_classes & (cdc_index == 0 ? class_cdc0 : class_cdc1)) != 0;
    pthread_mutex_unlock(&usb_mutex);
    return on;
}
} // namespace zsim

const struct device __device_dts_zephyr_udc0 = {"usbd@50110000", nullptr, nullptr, &udc_state, nullptr};

// Keeps the pointer, so the unit's record must stay alive. A later call replaces the earlier unit.
void z_sim_usbd_msc_add_lun(const struct usbd_msc_lun *l) { lun = l; }

int usbd_add_descriptor(struct usbd_context *ctx, struct usbd_desc_node *dn) {
    if (int rc = check_ctx(ctx)) return rc;
    if (!dn) return -EINVAL;
    // The mark is on the node itself, so a descriptor already added to one context is refused by
    // another too.
    if (dn->added) return -EALREADY;
    if (ctx->n_descs >= sizeof ctx->descs / sizeof ctx->descs[0]) return -ENOMEM;
    ctx->descs[ctx->n_descs++] = dn;
    dn->added = true;
    return 0;
}

int usbd_add_configuration(struct usbd_context *ctx, enum usbd_speed speed, struct usbd_config_node *cd) {
    if (int rc = check_ctx(ctx)) return rc;
    if (!cd || speed != USBD_SPEED_FS) return -EINVAL; // the controller is full speed only
    if (ctx->config) return -EALREADY;
    ctx->config = cd;
    cd->added = true;
    return 0;
}

int usbd_register_class(struct usbd_context *ctx, const char *name, enum usbd_speed speed, uint8_t cfg) {
    if (int rc = check_ctx(ctx)) return rc;
    if (!name || speed != USBD_SPEED_FS) return -EINVAL;
    // A context holds a single configuration, number 1, which must be added before its classes.
    if (cfg != 1 || !ctx->config) return -ENODEV;
    for (const ClassName &c : class_names) {
        if (strcmp(c.name, name) != 0) continue;
        if (ctx->classes & c.bit) return -EALREADY;
        ctx->classes |= c.bit;
        return 0;
    }
    return -ENODEV;
}

int usbd_device_set_code_triple(struct usbd_context *ctx, enum usbd_speed speed, uint8_t base_class,
                                uint8_t subclass, uint8_t protocol) {
    if (int rc = check_ctx(ctx)) return rc;
    if (speed != USBD_SPEED_FS) return -EINVAL;
    ctx->code_class = base_class;
    ctx->code_subclass = subclass;
    ctx->code_protocol = protocol;
    return 0;
}

// Unlike the other setters, this one is still allowed after usbd_init.
int usbd_self_powered(struct usbd_context *ctx, bool status) {
    if (!ctx) return -EINVAL;
    ctx->self_powered = status;
    return 0;
}

int usbd_msg_register_cb(struct usbd_context *ctx, usbd_msg_cb_t cb) {
    if (int rc = check_ctx(ctx)) return rc;
    ctx->msg_cb = cb;
    return 0;
}

int usbd_init(struct usbd_context *ctx) {
    if (!ctx) return -EINVAL;
    if (ctx->initialized) return -EALREADY;
    if (!ctx->config) return -ENODEV;
    ctx->initialized = true;
    return 0;
}

int usbd_enable(struct usbd_context *ctx) {
    if (!ctx) return -EINVAL;
    if (!ctx->initialized) return -EPERM;
    if (ctx->enabled) return -EALREADY;
    ctx->enabled = true;
    // The thread is started once and survives usbd_disable, so enabling again reuses it.
    if ((ctx->classes & class_msc) && !msc_started) {
        msc_started = true;
        // k_thread_create ignores the stack pointer and maps its own. The 2048 bytes scale to 16
        // 384 without the sanitizer, below its minimum, so the minimum applies.
        k_thread_create(&msc_thread, nullptr, 2048, msc_main, nullptr, nullptr, nullptr, 5, 0, K_NO_WAIT);
        // The name is set after creation because k_thread_create clears the record.
        k_thread_name_set(&msc_thread, "usbd_msc");
    }
    pthread_mutex_lock(&usb_mutex);
    connected_classes = ctx->classes;
    pthread_mutex_unlock(&usb_mutex);
    return 0;
}

// Only hides the classes from the host; the context stays initialised, so usbd_enable can be
// called again.
int usbd_disable(struct usbd_context *ctx) {
    if (!ctx) return -EINVAL;
    if (!ctx->enabled) return -EALREADY;
    ctx->enabled = false;
    pthread_mutex_lock(&usb_mutex);
    connected_classes = 0;
    pthread_mutex_unlock(&usb_mutex);
    return 0;
}

bool usbd_can_detect_vbus(struct usbd_context *ctx) {
    (void)ctx;
    return false;
}

// The results are written through the two pointers by the storage thread. If the size query fails,
// the count may already have been written.
int sim_usb_msc_capacity(uint32_t *sector_count, uint32_t *sector_size) {
    MscRequest r = {MscOp::capacity, 0, 0, nullptr, nullptr, sector_count, sector_size, 0};
    return msc_call(r);
}

int sim_usb_msc_read(uint32_t lba, uint8_t *buf, uint32_t n_sectors) {
    MscRequest r = {MscOp::read, lba, n_sectors, buf, nullptr, nullptr, nullptr, 0};
    return msc_call(r);
}

// The data travels in wbuf, which keeps it const; buf is for reads.
int sim_usb_msc_write(uint32_t lba, const uint8_t *buf, uint32_t n_sectors) {
    MscRequest r = {MscOp::write, lba, n_sectors, nullptr, buf, nullptr, nullptr, 0};
    return msc_call(r);
}

int sim_usb_msc_sync(void) {
    MscRequest r = {MscOp::sync, 0, 0, nullptr, nullptr, nullptr, nullptr, 0};
    return msc_call(r);
}
