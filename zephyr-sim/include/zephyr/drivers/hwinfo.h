// Hardware information: the board's unique identifier.
#pragma once
#include <errno.h>
#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

// Copies up to `length` bytes of the device identifier (8 bytes on this
// board) into `buffer` and returns how many were copied, or a negative error.
ssize_t hwinfo_get_device_id(uint8_t *buffer, size_t length);
