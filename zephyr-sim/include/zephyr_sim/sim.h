// Services of the simulated board that have no counterpart on the board:
// the flash image behind the flash device, simulated interrupts, and the
// host commands of the board's executable. Only the stand-in, host/ and
// tests use this header.
#pragma once
#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

// Size of the board's flash and of its image file.
#define SIM_FLASH_SIZE (2u * 1024u * 1024u)
#define SIM_FLASH_PAGE_SIZE 4096u

// Opens the flash image at `path` and makes the flash device ready. A missing
// file is created as an erased image (all 0xFF); a shorter one is extended
// with erased bytes; a longer one is used for its first SIM_FLASH_SIZE bytes
// and never truncated. Returns false (with a message on the console) when the
// image cannot be used; the device then stays not ready.
bool sim_flash_open(const char *path);
// Writes the image back and makes the device not ready.
void sim_flash_close(void);
// Path of the open image, or null.
const char *sim_flash_path(void);

// Runs `fn(arg)` as an interrupt handler would: under the global lock, with
// k_is_in_isr() true. For simulated devices that deliver interrupts.
void sim_run_isr(void (*fn)(void *), void *arg);

// ---- the simulated outside world -------------------------------------------------

struct device;
struct i2c_msg;

// What the outside drives on a GPIO line: 0 or 1, or -1 to let go of it.
// An edge this causes runs the line's interrupt callbacks before the call
// returns. 0, or -EINVAL for a pin the controller does not have.
int sim_gpio_drive(const struct device *port, uint8_t pin, int level);
// The level the line has now (what a read of it gives), or -EINVAL.
int sim_gpio_level(const struct device *port, uint8_t pin);
// Whether the board drives the line (configured as a push-pull output, or
// as open drain driving low).
bool sim_gpio_is_driven(const struct device *port, uint8_t pin);

// A simulated I2C target: handles one message of a transfer addressed to it
// and returns 0, or a negative error (a NACK is -EIO).
typedef struct {
    int (*message)(void *ctx, struct i2c_msg *msg);
    void *ctx;
} sim_i2c_target_t;
// Attaches `target` at `addr` (null detaches). False when the address is taken.
bool sim_i2c_attach(const struct device *bus, uint16_t addr, const sim_i2c_target_t *target);

// A simulated SPI device: exchanges `len` bytes (tx is what the controller
// sends, rx what the device answers).
typedef struct {
    void (*exchange)(void *ctx, const uint8_t *tx, uint8_t *rx, size_t len);
    void *ctx;
} sim_spi_device_t;
// Attaches `device` to the bus (null detaches).
void sim_spi_attach(const struct device *bus, const sim_spi_device_t *device);

// Bytes that arrive on a UART's receive line, delivered through its receive
// interrupt. The receive FIFO holds 32 bytes: what does not fit is lost, as
// on the hardware. Returns how many were taken.
size_t sim_uart_receive(const struct device *uart, const uint8_t *data, size_t len);
// Where a UART's transmitted bytes go instead of their default (standard
// error for uart0, nowhere for uart1); null restores the default.
void sim_uart_set_tx_sink(const struct device *uart, void (*sink)(void *ctx, uint8_t byte), void *ctx);

// ---- the simulated USB host ------------------------------------------------------
// The host sees a serial port once the device is enabled with its class
// registered. Bytes it sends arrive through the port's receive callback, on
// the system work-queue thread; bytes the firmware writes go to the host's
// sink (the port is a USB serial port: a write waits while the host is not
// reading, and with no host connected the bytes are dropped).

// Connects the console port (cdc_acm_uart0) to the process's standard input
// and output. The entry does this for the board; tests use the calls below.
// A terminal on standard input is switched to raw input (keys go to the
// board as typed, Ctrl-C included) until the process ends; Ctrl-] there
// leaves the simulation.
void sim_usb_console_use_stdio(void);
// Gives the terminal its own settings back (before a reboot starts over).
void sim_terminal_restore(void);
bool sim_usb_cdc_connected(const struct device *cdc);
// Sends bytes from the host; returns how many the port's buffer took.
size_t sim_usb_cdc_host_send(const struct device *cdc, const uint8_t *data, size_t len);
void sim_usb_cdc_set_host_sink(const struct device *cdc, void (*sink)(void *ctx, uint8_t byte), void *ctx);

// The host's requests to the mass-storage unit, carried out on the class's
// own thread as the stack's would be. 0 or a negative error: -ENODEV while
// the unit is not enumerated, -EROFS for a write the disk reports
// write-protected, -EIO for a failed disk call.
int sim_usb_msc_capacity(uint32_t *sector_count, uint32_t *sector_size);
int sim_usb_msc_read(uint32_t lba, uint8_t *buf, uint32_t n_sectors);
int sim_usb_msc_write(uint32_t lba, const uint8_t *buf, uint32_t n_sectors);
int sim_usb_msc_sync(void);

// The command line of the process, kept for a warm reboot.
void sim_set_command_line(int argc, char **argv);

// A host command of the board's executable (`varnisk NAME ARGS...`). host/
// defines the table `sim_host_commands`, ended by an entry with a null name.
// The stand-in's library holds an empty table that the linker takes only
// when no library before it (host/) defines one.
typedef struct {
    const char *name;
    const char *usage;   // arguments, e.g. "FILE"
    const char *summary; // one line for --help
    // Runs on the board's main thread with the flash image open; argv[0] is
    // the command name. The result is the process's exit status.
    int (*run)(int argc, char **argv);
} sim_host_command_t;

extern "C" const sim_host_command_t sim_host_commands[];
