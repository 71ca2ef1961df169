// Logging. Each source file names its module once (LOG_MODULE_REGISTER or
// LOG_MODULE_DECLARE); messages at or above the module's level are printed
// on the kernel console as "<err> module: text". Logging never blocks.
#pragma once
#include <zephyr/sys/printk.h>

#define LOG_LEVEL_NONE 0
#define LOG_LEVEL_ERR 1
#define LOG_LEVEL_WRN 2
#define LOG_LEVEL_INF 3
#define LOG_LEVEL_DBG 4
#define CONFIG_LOG_DEFAULT_LEVEL LOG_LEVEL_INF

void z_sim_log(int level, const char *module, const char *fmt, ...) __attribute__((format(printf, 3, 4)));

#define Z_SIM_LOG_LEVEL_(name, ...) Z_SIM_LOG_LEVEL_PICK_(__VA_ARGS__ __VA_OPT__(, ) CONFIG_LOG_DEFAULT_LEVEL)
#define Z_SIM_LOG_LEVEL_PICK_(level, ...) level
#define LOG_MODULE_REGISTER(name, ...)                                                                     \
    [[maybe_unused]] static const char z_log_module_name[] = #name;                                       \
    [[maybe_unused]] static const int z_log_module_level = Z_SIM_LOG_LEVEL_(name __VA_OPT__(, ) __VA_ARGS__)
#define LOG_MODULE_DECLARE(name, ...) LOG_MODULE_REGISTER(name __VA_OPT__(, ) __VA_ARGS__)

#define Z_SIM_LOG_(level, ...)                                                                              \
    do {                                                                                                   \
        if ((level) <= z_log_module_level) z_sim_log((level), z_log_module_name, __VA_ARGS__);            \
    } while (0)
#define LOG_ERR(...) Z_SIM_LOG_(LOG_LEVEL_ERR, __VA_ARGS__)
#define LOG_WRN(...) Z_SIM_LOG_(LOG_LEVEL_WRN, __VA_ARGS__)
#define LOG_INF(...) Z_SIM_LOG_(LOG_LEVEL_INF, __VA_ARGS__)
#define LOG_DBG(...) Z_SIM_LOG_(LOG_LEVEL_DBG, __VA_ARGS__)
