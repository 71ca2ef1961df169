// The disk behind `varnisk fat`: a plain image file of 512-byte sectors,
// seen by the FAT library through its disk callbacks.
#pragma once

#include <stdint.h>

struct FatImageDisk {
    int fd;
    uint64_t sectors;
    bool read_only;
};

// Opens (creating if asked) the image; with `size` non-zero the file is
// first made exactly that many bytes long (rounded down to whole sectors).
bool fat_image_open(FatImageDisk *disk, const char *path, bool create, uint64_t size);
void fat_image_close(FatImageDisk *disk);
