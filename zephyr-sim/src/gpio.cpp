// The GPIO controller gpio0 with its 30 lines, and the simulated outside
// world on them. Each change of what a line reads is an edge; enabled edge
// interrupts run the registered callbacks in interrupt context, after the
// controller's state is consistent again.
#include "sim_internal.h"
#include <zephyr/drivers/gpio.h>
#include <zephyr_sim/sim.h>

namespace {

// Derives what each line reads from the output latch, the outside drive and the pulls. Configuring
// a pin, setting its output and driving it from outside all change the line's record under
// gpio_mutex, and evaluate() then compares the new level with the last one seen. An edge the
// interrupt wants is collected in an Edge and handed to deliver() once the mutex is free. That
// order matters: run_callbacks() takes the mutex again, and handlers may call back into these
// functions.
constexpr unsigned n_lines = 30;

struct Line {
    gpio_flags_t flags;   // as configured
    // Kept while the pin is an input too, so a value set earlier appears when the pin is later
    // configured as an output without an initial level.
    bool out_raw;         // the physical level the output drives (or releases, open drain)
    int external;         // what the outside drives: -1 nothing, 0 or 1
    gpio_flags_t int_flags;
    bool level;           // what the line read at the last evaluation
};

struct device_state gpio_state = {true, 0};
pthread_mutex_t gpio_mutex = PTHREAD_MUTEX_INITIALIZER;
Line lines[n_lines];
gpio_callback *callbacks; // guarded by gpio_mutex

bool is_gpio(const struct device *port) { return port == &__device_dts_gpio0; }

// An open-drain output pulls the line only when its latch is low. With the latch high it lets go,
// and the outside or a pull decides the level.
bool driven(const Line &l) {
    if (!(l.flags & GPIO_OUTPUT)) return false;
    bool open_drain = (l.flags & GPIO_OPEN_DRAIN) == GPIO_OPEN_DRAIN;
    return !open_drain || !l.out_raw;
}

// The order of the tests is the precedence: own output, then outside, then pulls. An open-drain
// pin with its latch high and a pull-up reads 1 when external is -1, but 0 when external is 0.
bool read_level(const Line &l) {
    if (driven(l)) return l.out_raw;
    if (l.external >= 0) return l.external != 0;
    if (l.flags & GPIO_PULL_UP) return true;
    if (l.flags & GPIO_PULL_DOWN) return false;
    return false; // a floating line reads low here
}

struct Edge {
    gpio_port_pins_t pins = 0;
};

// Re-evaluates `pin` (mutex held); notes an edge the interrupt wants.
void evaluate(unsigned pin, Edge *edge) {
    Line &l = lines[pin];
    bool now = read_level(l);
    if (now == l.level) return;
    // Stored before the interrupt test, so changes made while the interrupt is off are not
    // reported as an edge later.
    l.level = now;
    if (!(l.int_flags & GPIO_INT_ENABLE)) return;
    bool logical = (l.flags & GPIO_ACTIVE_LOW) ? !now : now;
    bool levels_logical = (l.int_flags & GPIO_INT_LEVELS_LOGICAL) != 0;
    // With logical levels, an active-low line that falls has now = false and logical = true, so it
    // matches GPIO_INT_HIGH_1. With physical levels the same fall matches GPIO_INT_LOW_0. Both
    // bits together select both directions.
    bool seen = levels_logical ? logical : now;
    if ((seen && (l.int_flags & GPIO_INT_HIGH_1)) || (!seen && (l.int_flags & GPIO_INT_LOW_0)))
        edge->pins |= 1u << pin;
}

struct Dispatch {
    gpio_port_pins_t pins;
};

void run_callbacks(void *arg) {
    gpio_port_pins_t pins = static_cast<Dispatch *>(arg)->pins;
    // The list may change inside a handler: take the next link first.
    pthread_mutex_lock(&gpio_mutex);
    gpio_callback *cb = callbacks;
    pthread_mutex_unlock(&gpio_mutex);
    while (cb) {
        pthread_mutex_lock(&gpio_mutex);
        gpio_callback *next = reinterpret_cast<gpio_callback *>(cb->node.next);
        pthread_mutex_unlock(&gpio_mutex);
        // Runs with the mutex free so the handler can use the GPIO calls. It gets just the pins it
        // asked for: mask 0x30 and pins 0x20 give 0x20.
        if (cb->pin_mask & pins) cb->handler(&__device_dts_gpio0, cb, cb->pin_mask & pins);
        cb = next;
    }
}

// Call without gpio_mutex held. The Dispatch lives on this stack frame, so the callbacks have to
// finish before sim_run_isr returns.
void deliver(Edge edge) {
    if (!edge.pins) return;
    Dispatch d = {edge.pins};
    sim_run_isr(run_callbacks, &d);
}

struct Hold {
    Hold() { pthread_mutex_lock(&gpio_mutex); }
    ~Hold() { pthread_mutex_unlock(&gpio_mutex); }
};

// Lines start as inputs without pulls, nothing driving them.
struct LinesInit {
    LinesInit() {
        // The stored level false equals what read_level() gives for a floating input, so the first
        // evaluation sees no false edge.
        for (Line &l : lines) l = Line{GPIO_INPUT, false, -1, 0, false};
    }
} lines_init;

// `value` is physical here; gpio_pin_set does the active-low translation first. On an input only
// the latch changes, not what the line reads.
int set_raw(const struct device *port, gpio_pin_t pin, int value) {
    if (!is_gpio(port)) return -ENODEV;
    if (pin >= n_lines) return -EINVAL;
    Edge edge;
    {
        Hold hold;
        lines[pin].out_raw = value != 0;
        evaluate(pin, &edge);
    }
    deliver(edge);
    return 0;
}

int get_raw(const struct device *port, gpio_pin_t pin) {
    if (!is_gpio(port)) return -ENODEV;
    if (pin >= n_lines) return -EINVAL;
    Hold hold;
    return read_level(lines[pin]) ? 1 : 0;
}

// Indexes `lines` without a range check, so callers validate the pin beforehand.
bool active_low(gpio_pin_t pin) {
    Hold hold;
    return (lines[pin].flags & GPIO_ACTIVE_LOW) != 0;
}

} // namespace

const struct device __device_dts_gpio0 = {"gpio@40014000", nullptr, nullptr, &gpio_state, nullptr};

int gpio_pin_configure(const struct device *port, gpio_pin_t pin, gpio_flags_t flags) {
    if (!is_gpio(port)) return -ENODEV;
    if (pin >= n_lines) return -EINVAL;
    if ((flags & GPIO_PULL_UP) && (flags & GPIO_PULL_DOWN)) return -EINVAL;
    if ((flags & GPIO_OUTPUT_INIT_LOW) && (flags & GPIO_OUTPUT_INIT_HIGH)) return -EINVAL;
    if ((flags & GPIO_SINGLE_ENDED) && !(flags & GPIO_LINE_OPEN_DRAIN)) return -ENOTSUP; // no open source
    Edge edge;
    {
        Hold hold;
        Line &l = lines[pin];
        if (flags & (GPIO_OUTPUT_INIT_LOW | GPIO_OUTPUT_INIT_HIGH)) {
            bool high = (flags & GPIO_OUTPUT_INIT_HIGH) != 0;
            // A logical initial level is inverted for an active-low pin: "high" then means active,
            // and the latch starts physically low.
            if ((flags & GPIO_OUTPUT_INIT_LOGICAL) && (flags & GPIO_ACTIVE_LOW)) high = !high;
            l.out_raw = high;
        }
        l.flags = flags;
        evaluate(pin, &edge);
    }
    deliver(edge);
    return 0;
}

int gpio_pin_set_raw(const struct device *port, gpio_pin_t pin, int value) { return set_raw(port, pin, value); }
int gpio_pin_get_raw(const struct device *port, gpio_pin_t pin) { return get_raw(port, pin); }

int gpio_pin_set(const struct device *port, gpio_pin_t pin, int value) {
    if (!is_gpio(port)) return -ENODEV;
    if (pin >= n_lines) return -EINVAL;
    return set_raw(port, pin, active_low(pin) ? !value : value != 0);
}

int gpio_pin_get(const struct device *port, gpio_pin_t pin) {
    int raw = get_raw(port, pin);
    // Errors must leave before the inversion, since !raw would turn a negative code into 0, a
    // valid level.
    if (raw < 0) return raw;
    return active_low(pin) ? !raw : raw;
}

int gpio_pin_toggle(const struct device *port, gpio_pin_t pin) {
    if (!is_gpio(port)) return -ENODEV;
    if (pin >= n_lines) return -EINVAL;
    bool out;
    {
        Hold hold;
        // Reads the latch, not the line: an open-drain pin that has let go may still read low
        // because the outside holds it there.
        out = lines[pin].out_raw;
    }
    return set_raw(port, pin, !out);
}

int gpio_pin_interrupt_configure(const struct device *port, gpio_pin_t pin, gpio_flags_t flags) {
    if (!is_gpio(port)) return -ENODEV;
    if (pin >= n_lines) return -EINVAL;
    if ((flags & GPIO_INT_ENABLE) && !(flags & GPIO_INT_EDGE)) return -ENOTSUP; // level interrupts
    Hold hold;
    lines[pin].int_flags = (flags & GPIO_INT_ENABLE) ? flags : 0;
    // Takes the present level as the baseline, so enabling the interrupt does not itself count as
    // an edge.
    lines[pin].level = read_level(lines[pin]);
    return 0;
}

int gpio_add_callback(const struct device *port, struct gpio_callback *callback) {
    if (!is_gpio(port)) return -ENODEV;
    Hold hold;
    for (gpio_callback *c = callbacks; c; c = reinterpret_cast<gpio_callback *>(c->node.next)) {
        // Linking a callback twice would corrupt the list; re-adding the head would make it point
        // to itself and the walk would never end.
        if (c == callback) return 0;
    }
    // New callbacks go to the head, so the latest one added runs first. The node is the caller's
    // memory and must stay valid while linked.
    callback->node.next = reinterpret_cast<sys_snode_t *>(callbacks);
    callbacks = callback;
    return 0;
}

int gpio_remove_callback(const struct device *port, struct gpio_callback *callback) {
    if (!is_gpio(port)) return -ENODEV;
    Hold hold;
    // Walks the address of each link rather than the nodes, so removing the head needs no separate
    // case.
    for (gpio_callback **link = &callbacks; *link; link = reinterpret_cast<gpio_callback **>(&(*link)->node.next)) {
        if (*link == callback) {
            *link = reinterpret_cast<gpio_callback *>(callback->node.next);
            callback->node.next = nullptr;
            return 0;
        }
    }
    return -EINVAL;
}

int sim_gpio_drive(const struct device *port, uint8_t pin, int level) {
    if (!is_gpio(port) || pin >= n_lines) return -EINVAL;
    Edge edge;
    {
        Hold hold;
        // Normalises the input: 5 becomes 1 and -3 becomes -1 (released). The value is remembered
        // even while the pin's own output overrides it.
        lines[pin].external = level < 0 ? -1 : (level != 0);
        evaluate(pin, &edge);
    }
    deliver(edge);
    return 0;
}

int sim_gpio_level(const struct device *port, uint8_t pin) {
    int level = get_raw(port, pin);
    return level < 0 ? -EINVAL : level;
}

bool sim_gpio_is_driven(const struct device *port, uint8_t pin) {
    if (!is_gpio(port) || pin >= n_lines) return false;
    Hold hold;
    return driven(lines[pin]);
}
