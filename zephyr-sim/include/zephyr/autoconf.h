// The board's kernel configuration, as the build of the real board sets it.
#pragma once

// The system heap behind k_malloc: the RAM the firmware image leaves free.
#define CONFIG_HEAP_MEM_POOL_SIZE 217720
