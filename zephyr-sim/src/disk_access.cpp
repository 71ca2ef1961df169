// Disk access: the registry of disks by name and the calls that reach their
// operations.
#include <pthread.h>
#include <string.h>
#include <zephyr/storage/disk_access.h>

namespace {

// Keeps registered disks in a singly linked list, newest first, and forwards each access call to
// the operations of the disk with the given name. A disk has to be registered before it can be
// found; an unknown or null name gives -EINVAL. The mutex covers the list only, and is released
// before a disk's operation runs.
pthread_mutex_t disks_mutex = PTHREAD_MUTEX_INITIALIZER;
disk_info *disks; // linked through node.next

disk_info *find(const char *name) {
    if (!name) return nullptr;
    pthread_mutex_lock(&disks_mutex);
    disk_info *found = nullptr;
    // node.next holds the address of the next disk_info itself, as disk_access_register stored it,
    // so the cast gives back the same pointer.
    for (disk_info *d = disks; d && !found; d = reinterpret_cast<disk_info *>(d->node.next)) {
        if (strcmp(d->name, name) == 0) found = d;
    }
    pthread_mutex_unlock(&disks_mutex);
    return found;
}

} // namespace

int disk_access_register(struct disk_info *disk) {
    if (!disk || !disk->name || !disk->ops) return -EINVAL;
    // Names are unique. find takes the mutex itself, so this check comes before the lock below.
    if (find(disk->name)) return -EINVAL;
    pthread_mutex_lock(&disks_mutex);
    disk->node.next = reinterpret_cast<sys_dnode_t *>(disks);
    disk->node.prev = nullptr;
    disk->refcnt = 0;
    disks = disk;
    pthread_mutex_unlock(&disks_mutex);
    return 0;
}

int disk_access_unregister(struct disk_info *disk) {
    if (!disk) return -EINVAL;
    pthread_mutex_lock(&disks_mutex);
    int rc = -EINVAL;
    // Walks the links rather than the disks, so removing the head needs no special case.
    for (disk_info **link = &disks; *link; link = reinterpret_cast<disk_info **>(&(*link)->node.next)) {
        if (*link == disk) {
            *link = reinterpret_cast<disk_info *>(disk->node.next);
            disk->node.next = nullptr;
            rc = 0;
            break;
        }
    }
    pthread_mutex_unlock(&disks_mutex);
    return rc;
}

int disk_access_init(const char *pdrv) {
    disk_info *d = find(pdrv);
    if (!d) return -EINVAL;
    // Only the first successful call runs the disk's init. A failure leaves the count at 0, so the
    // next call tries again.
    if (d->refcnt == 0 && d->ops->init) {
        int rc = d->ops->init(d);
        if (rc != 0) return rc;
    }
    ++d->refcnt;
    return 0;
}

int disk_access_status(const char *pdrv) {
    disk_info *d = find(pdrv);
    if (!d) return -EINVAL;
    // A disk without a status operation counts as OK, while the other calls answer -ENOTSUP for a
    // missing one.
    return d->ops->status ? d->ops->status(d) : DISK_STATUS_OK;
}

int disk_access_read(const char *pdrv, uint8_t *data_buf, uint32_t start_sector, uint32_t num_sector) {
    disk_info *d = find(pdrv);
    if (!d) return -EINVAL;
    if (!d->ops->read) return -ENOTSUP;
    return d->ops->read(d, data_buf, start_sector, num_sector);
}

int disk_access_write(const char *pdrv, const uint8_t *data_buf, uint32_t start_sector, uint32_t num_sector) {
    disk_info *d = find(pdrv);
    if (!d) return -EINVAL;
    if (!d->ops->write) return -ENOTSUP;
    return d->ops->write(d, data_buf, start_sector, num_sector);
}

int disk_access_erase(const char *pdrv, uint32_t start_sector, uint32_t num_sector) {
    disk_info *d = find(pdrv);
    if (!d) return -EINVAL;
    if (!d->ops->erase) return -ENOTSUP;
    return d->ops->erase(d, start_sector, num_sector);
}

int disk_access_ioctl(const char *pdrv, uint8_t cmd, void *buff) {
    disk_info *d = find(pdrv);
    if (!d) return -EINVAL;
    if (!d->ops->ioctl) return -ENOTSUP;
    return d->ops->ioctl(d, cmd, buff);
}
