// The mass-storage class: one logical unit per disk of the disk-access
// layer, named by the disk's name.
#pragma once

struct usbd_msc_lun {
    const char *disk;
    const char *vendor;
    const char *product;
    const char *revision;
};

// Registers the unit at start-up (before main), as the stack's section of
// units would.
void z_sim_usbd_msc_add_lun(const struct usbd_msc_lun *lun);
#define USBD_DEFINE_MSC_LUN(id, disk_name, t_vendor, t_product, t_revision)                                 \
    static const struct usbd_msc_lun usbd_msc_lun_##id = {(disk_name), (t_vendor), (t_product), (t_revision)}; \
    [[maybe_unused]] static const bool usbd_msc_lun_added_##id =                                            \
        (z_sim_usbd_msc_add_lun(&usbd_msc_lun_##id), true)
