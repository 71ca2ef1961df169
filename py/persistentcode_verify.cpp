// The stack check of a code block from a compiled-module file: an abstract
// run of the block over all its paths.
//
// The abstract state at an instruction is the value stack, one kind per word,
// and the handler stack (handler address, the depth its val_sp gives, finally
// or not). Kinds of ordinary objects are sets of possibilities that join by
// union; the words with a layout of their own (the four iterator slots, the
// destination and remaining count an unwind jump leaves, the -1 of an unwind
// return) are exact and never joined. States meeting at an instruction with
// the same depth, handler stack and exact words are joined; different ones
// are followed separately (a finally block is run from each way into it),
// up to a few per instruction. Work is bounded, so a hostile block costs a
// bounded time before it is refused.
//
// The rules follow the interpreter: what each instruction pops, pushes and
// requires of the words it reads, where a raise lands (the innermost block
// whose handler lies after the raising instruction, its val_sp plus the
// exception), and how return, unwind jumps and END_FINALLY run and cancel
// finally blocks.
#include "py/persistentcode_verify.h"

#include <array>
#include <cstring>

#include "py/bc.h"
#include "py/malloc.h"
#include "py/objtuple.h"
#include "py/persistentcode.h"
#include "py/runtime.h"

namespace {

[[noreturn]] void refuse() { kr_raise_ValueError(KR_ERROR_TEXT("corrupt code in .krv file")); }

// ---- kinds ------------------------------------------------------------------
// Bits 0-10: what an ordinary word may be (null included). Bits 11-13: a tag
// for the exact words. Bits 14-31: the tag's payload (a code offset, a count,
// a slot number), or for a word that is surely a tuple its length + 1.
using kind_t = uint32_t;

constexpr kind_t K_NULL = 1u << 0;
constexpr kind_t K_NONE = 1u << 1;
constexpr kind_t K_EXC = 1u << 2;    // an exception instance
constexpr kind_t K_CELL = 1u << 3;
constexpr kind_t K_TUPLE = 1u << 4;
constexpr kind_t K_LIST = 1u << 5;
constexpr kind_t K_DICT = 1u << 6;
constexpr kind_t K_SET = 1u << 7;
constexpr kind_t K_BASEEXC = 1u << 8; // the global BaseException, as the handler of `async with` loads it
constexpr kind_t K_TRUE = 1u << 9;    // surely true (see BINARY_OP)
constexpr kind_t K_OTHER = 1u << 10;
constexpr kind_t MASK = (1u << 11) - 1;
constexpr kind_t VALUE = MASK & ~K_NULL;   // any object
constexpr kind_t VALUE_OR_NULL = MASK;
constexpr kind_t NOT_AN_OBJECT = 1u << 11; // in the mask space only: never allowed

constexpr unsigned TAG_SHIFT = 11;
constexpr unsigned PAYLOAD_SHIFT = 14;
constexpr uint32_t PAYLOAD_MAX = (1u << (32 - PAYLOAD_SHIFT)) - 1;
enum tag_t : uint32_t {
    T_PLAIN = 0,
    T_COUNT = 1,   // small int: blocks an unwind jump still has to leave (bit 7: and a for loop)
    T_RETURN = 2,  // small int -1: a return in progress, its value below
    T_ITER = 3,    // one of the four iterator slots, payload 0..3 from the bottom
    T_DEST = 4,    // raw code address: where an unwind jump goes
};

constexpr kind_t make(tag_t t, uint32_t payload) { return kind_t(t) << TAG_SHIFT | payload << PAYLOAD_SHIFT; }
constexpr tag_t tag_of(kind_t k) { return tag_t((k >> TAG_SHIFT) & 7); }
constexpr uint32_t payload_of(kind_t k) { return k >> PAYLOAD_SHIFT; }
constexpr kind_t mask_of(kind_t k) { return k & MASK; }
constexpr kind_t tuple_of(uint32_t n) { return K_TUPLE | (n < PAYLOAD_MAX ? (n + 1) << PAYLOAD_SHIFT : 0); }

// What a word is, seen as an object: the small ints of unwinding are plain
// small ints, the raw words are not objects at all.
constexpr kind_t as_object(kind_t k) {
    switch (tag_of(k)) {
        case T_PLAIN: return mask_of(k);
        case T_COUNT:
        case T_RETURN: return K_OTHER;
        default: return NOT_AN_OBJECT;
    }
}

// Two kinds that share their exactness.
kind_t join(kind_t a, kind_t b) {
    if (a == b) {
        return a;
    }
    kind_t m = mask_of(a) | mask_of(b);
    if (m == K_TUPLE && payload_of(a) == payload_of(b)) {
        return a;
    }
    return m;
}

bool same_exactness(kind_t a, kind_t b) {
    return tag_of(a) == tag_of(b) && (tag_of(a) == T_PLAIN || payload_of(a) == payload_of(b));
}

// ---- states -----------------------------------------------------------------
struct block_t {
    uint32_t handler; // offset of the handler in the instructions
    uint16_t depth;   // stack depth up to and including val_sp
    uint16_t is_finally;
};

bool operator==(const block_t &a, const block_t &b) {
    return a.handler == b.handler && a.depth == b.depth && a.is_finally == b.is_finally;
}

// A state kept at a label. Its kinds are stored as runs of equal kinds (a
// deep stack of ordinary objects is one run), then its blocks.
struct ctx_t {
    ctx_t *next;      // the next state at the same label
    ctx_t *work_next; // the work list
    uint32_t *data;   // n_runs (kind, count) pairs, then the blocks
    uint32_t label;   // offset
    uint16_t depth;
    uint16_t n_blocks;
    uint16_t n_runs;
    bool queued;
    block_t *blocks() const { return reinterpret_cast<block_t *>(data + 2 * n_runs); }
};

// The state being carried along the instructions.
struct state_t {
    uint32_t depth;
    uint32_t n_blocks;
    kind_t *kinds;
    block_t *blocks;
};

// States followed apart at one label, at most.
constexpr unsigned MAX_STATES_PER_LABEL = 24;

struct verifier_t {
    const kr_raw_code_stack_check_t *c;
    const uint8_t *code;
    uint32_t len;
    uint32_t n_stack; // words of value stack the frame has room for
    uint32_t n_exc;
    // Labels: every offset that is entered other than by falling through.
    uint8_t *label_bits;
    uint32_t *labels; // sorted offsets
    ctx_t **heads;    // states at each label
    uint8_t *n_at;    // how many
    uint32_t n_labels;
    ctx_t *work;
    uint32_t budget;
    state_t cur;     // the state carried along
    state_t scratch; // the state a raise lands with
    state_t joined;  // a stored state written out

    void spend(uint32_t n) {
        if (budget < n) {
            refuse(); // too much work to be sure of the block
        }
        budget -= n;
    }

    bool is_label(uint32_t off) const { return (label_bits[off / 8] >> (off % 8)) & 1; }

    uint32_t label_index(uint32_t off) const {
        uint32_t lo = 0, hi = n_labels;
        while (lo < hi) {
            uint32_t mid = (lo + hi) / 2;
            if (labels[mid] < off) {
                lo = mid + 1;
            } else {
                hi = mid;
            }
        }
        return lo;
    }

    state_t new_state() {
        state_t s;
        s.depth = 0;
        s.n_blocks = 0;
        s.kinds = static_cast<kind_t *>(m_malloc((n_stack + 1) * sizeof(kind_t)));
        s.blocks = static_cast<block_t *>(m_malloc((n_exc + 1) * sizeof(block_t)));
        return s;
    }

    void copy_state(state_t *to, const state_t &from) {
        to->depth = from.depth;
        to->n_blocks = from.n_blocks;
        memcpy(to->kinds, from.kinds, from.depth * sizeof(kind_t));
        memcpy(to->blocks, from.blocks, from.n_blocks * sizeof(block_t));
    }

    void enqueue(ctx_t *x) {
        if (!x->queued) {
            x->queued = true;
            x->work_next = work;
            work = x;
        }
    }

    // The kinds of [x], written out into [out].
    static void decode(const ctx_t *x, kind_t *out) {
        for (uint32_t r = 0; r < x->n_runs; ++r) {
            for (uint32_t i = 0; i < x->data[2 * r + 1]; ++i) {
                *out++ = x->data[2 * r];
            }
        }
    }

    // Stores [kinds] (depth words) and [blocks] as the data of [x].
    void store(ctx_t *x, const kind_t *kinds, uint32_t depth, const block_t *blocks, uint32_t n_blocks) {
        uint32_t n_runs = 0;
        for (uint32_t i = 0; i < depth; ++i) {
            n_runs += i == 0 || kinds[i] != kinds[i - 1];
        }
        uint32_t *data = static_cast<uint32_t *>(
            m_malloc(2 * n_runs * sizeof(uint32_t) + n_blocks * sizeof(block_t) + sizeof(uint32_t)));
        uint32_t r = 0;
        for (uint32_t i = 0; i < depth; ++i) {
            if (i == 0 || kinds[i] != kinds[i - 1]) {
                data[2 * r] = kinds[i];
                data[2 * r + 1] = 0;
                ++r;
            }
            data[2 * r - 1]++;
        }
        if (x->data != nullptr) {
            m_free(x->data);
        }
        x->data = data;
        x->n_runs = uint16_t(n_runs);
        x->depth = uint16_t(depth);
        x->n_blocks = uint16_t(n_blocks);
        memcpy(x->blocks(), blocks, n_blocks * sizeof(block_t));
    }

    // Joins [s] into the states of the label at [off].
    void merge(const state_t &s, uint32_t off) {
        if (off >= len || !is_label(off)) {
            refuse();
        }
        spend(s.depth + s.n_blocks + 1);
        uint32_t li = label_index(off);
        for (ctx_t *x = heads[li]; x != nullptr; x = x->next) {
            if (x->depth != s.depth || x->n_blocks != s.n_blocks) {
                continue;
            }
            bool same = true;
            for (uint32_t i = 0; same && i < s.n_blocks; ++i) {
                same = x->blocks()[i] == s.blocks[i];
            }
            if (!same) {
                continue;
            }
            kind_t *k = joined.kinds;
            decode(x, k);
            for (uint32_t i = 0; same && i < s.depth; ++i) {
                same = same_exactness(k[i], s.kinds[i]);
            }
            if (!same) {
                continue;
            }
            bool changed = false;
            for (uint32_t i = 0; i < s.depth; ++i) {
                kind_t j = join(k[i], s.kinds[i]);
                changed = changed || j != k[i];
                k[i] = j;
            }
            if (changed) {
                store(x, k, s.depth, s.blocks, s.n_blocks);
                enqueue(x);
            }
            return;
        }
        if (n_at[li] >= MAX_STATES_PER_LABEL) {
            refuse();
        }
        n_at[li]++;
        ctx_t *x = static_cast<ctx_t *>(m_malloc(sizeof(ctx_t)));
        x->label = off;
        store(x, s.kinds, s.depth, s.blocks, s.n_blocks);
        x->next = heads[li];
        heads[li] = x;
        enqueue(x);
    }

    // ---- stack operations on a state --------------------------------------
    void need(const state_t &s, uint32_t n) const {
        if (s.depth < n) {
            refuse();
        }
    }
    void room(const state_t &s, uint32_t n) const {
        if (n > n_stack || s.depth > n_stack - n) {
            refuse();
        }
    }
    void push(state_t &s, kind_t k) {
        room(s, 1);
        s.kinds[s.depth++] = k;
    }
    kind_t pop(state_t &s) {
        need(s, 1);
        return s.kinds[--s.depth];
    }
    // Pops a word that must be one of [allowed].
    kind_t pop_obj(state_t &s, kind_t allowed) {
        kind_t k = pop(s);
        if ((as_object(k) & ~allowed) != 0) {
            refuse();
        }
        return k;
    }
    void pop_values(state_t &s, uint32_t n) {
        need(s, n);
        for (uint32_t i = 0; i < n; ++i) {
            pop_obj(s, VALUE);
        }
    }
    // The word [n] below the top (0: the top).
    kind_t &peek(state_t &s, uint32_t n) {
        need(s, n + 1);
        return s.kinds[s.depth - 1 - n];
    }
    // Words a shuffle may move or copy: all but the iterator slots, which
    // must stay as GET_ITER_STACK laid them out.
    void movable(state_t &s, uint32_t n) {
        need(s, n);
        for (uint32_t i = 0; i < n; ++i) {
            if (tag_of(peek(s, i)) == T_ITER) {
                refuse();
            }
        }
    }

    // ---- raises -----------------------------------------------------------------
    // An exception raised at [ip_off] with the handler blocks of [s]: it lands
    // in the innermost block whose handler lies after ip, with the stack cut
    // to that block's val_sp and the exception pushed. [low]: the depth
    // below which the raising instruction has changed nothing.
    void raise_edge(const state_t &s, uint32_t ip_off, uint32_t low) {
        uint32_t i = s.n_blocks;
        while (i > 0 && s.blocks[i - 1].handler <= ip_off) {
            --i;
        }
        if (i == 0) {
            return; // leaves the function
        }
        const block_t &b = s.blocks[i - 1];
        if (b.depth > low || b.depth > s.depth) {
            refuse(); // the handler would find words the instruction has spoilt
        }
        state_t &t = scratch;
        if (b.depth + 1u > n_stack) {
            refuse();
        }
        t.depth = b.depth + 1;
        t.n_blocks = i;
        memcpy(t.kinds, s.kinds, b.depth * sizeof(kind_t));
        t.kinds[b.depth] = K_EXC;
        memcpy(t.blocks, s.blocks, i * sizeof(block_t));
        merge(t, b.handler);
    }

    // ---- unwinding ----------------------------------------------------------------
    // A running finally block is cancelled: the top word stays, the block's
    // pending value below it goes (with its companion when it is an unwind
    // small int). Which it is, is known from its kind where the interpreter's
    // small-int test is sure; otherwise both are followed.
    // Returns how many words to drop below the top in the first way, and
    // sets [*also_two] when dropping two is possible too.
    uint32_t cancel_drop(state_t &s, bool *also_two) {
        need(s, 2);
        kind_t pending = peek(s, 1);
        *also_two = false;
        tag_t t = tag_of(pending);
        if (t == T_COUNT || t == T_RETURN) {
            need(s, 3);
            return 2;
        }
        if (t == T_PLAIN && (mask_of(pending) & ~(K_NONE | K_EXC | K_NULL | K_CELL | K_TUPLE | K_LIST | K_DICT |
                                                   K_SET | K_BASEEXC)) == 0) {
            return 1; // never a small int
        }
        // Anything else may or may not be a small int; dropping two must
        // then stay inside the stack too.
        need(s, 3);
        *also_two = true;
        return 1;
    }

    void drop_below_top(state_t &s, uint32_t n) {
        kind_t top = s.kinds[s.depth - 1];
        s.depth -= n;
        s.kinds[s.depth - 1] = top;
    }

    // The unwind jump of the interpreter, with the remaining count [unum]
    // already popped and the destination on top of [s]; [ip_off] is the
    // instruction that runs it.
    void unwind_jump(state_t &s, uint32_t unum, uint32_t ip_off, uint32_t level) {
        spend(s.depth + 1);
        while ((unum & 0x7f) > 0) {
            unum -= 1;
            if (s.n_blocks == 0) {
                refuse();
            }
            const block_t b = s.blocks[s.n_blocks - 1];
            if (b.is_finally) {
                if (b.handler > ip_off) {
                    // Runs the finally code; its END_FINALLY comes back.
                    push(s, make(T_COUNT, unum));
                    merge(s, b.handler);
                    return;
                }
                bool two;
                uint32_t drop = cancel_drop(s, &two);
                if (two) {
                    fork_unwind_jump(s, unum + 1, ip_off, level);
                }
                drop_below_top(s, drop);
            }
            s.n_blocks -= 1;
        }
        kind_t dest = pop(s);
        if (tag_of(dest) != T_DEST) {
            refuse();
        }
        if (unum & KR_BC_UNWIND_FOR_LOOP) {
            need(s, 4);
            s.depth -= 4;
        }
        merge(s, payload_of(dest));
        raise_edge(s, ip_off, s.depth); // the poll after the jump
    }

    // The other way of a cancel: two words dropped, then on as before (with
    // [unum] blocks still to leave, the cancelled one among them).
    void fork_unwind_jump(const state_t &s, uint32_t unum, uint32_t ip_off, uint32_t level) {
        if (level > n_exc) {
            refuse();
        }
        state_t f = new_state();
        copy_state(&f, s);
        drop_below_top(f, 2);
        f.n_blocks -= 1;
        unwind_jump(f, unum - 1, ip_off, level + 1);
        m_free(f.kinds);
        m_free(f.blocks);
    }

    // The unwind return: the value is on top of [s].
    void unwind_return(state_t &s, uint32_t ip_off, uint32_t level) {
        spend(s.depth + 1);
        if ((as_object(peek(s, 0)) & ~VALUE) != 0) {
            refuse();
        }
        while (s.n_blocks > 0) {
            const block_t b = s.blocks[s.n_blocks - 1];
            if (b.is_finally) {
                if (b.handler > ip_off) {
                    // The value goes just above the block's val_sp, the -1 on it.
                    if (b.depth >= s.depth) {
                        refuse();
                    }
                    s.kinds[b.depth] = s.kinds[s.depth - 1];
                    s.depth = b.depth + 1;
                    push(s, make(T_RETURN, 0));
                    merge(s, b.handler);
                    return;
                }
                bool two;
                uint32_t drop = cancel_drop(s, &two);
                if (two) {
                    if (level > n_exc) {
                        refuse();
                    }
                    state_t f = new_state();
                    copy_state(&f, s);
                    drop_below_top(f, 2);
                    f.n_blocks -= 1;
                    unwind_return(f, ip_off, level + 1);
                    m_free(f.kinds);
                    m_free(f.blocks);
                }
                drop_below_top(s, drop);
            }
            s.n_blocks -= 1;
        }
        // Returns: the value is read from the top, wherever it is.
    }

    // ---- one instruction ------------------------------------------------------------
    // Applies the instruction at [ip] to [s]; returns whether execution may
    // go on with the next instruction (in state [s]).
    bool step(state_t &s, const uint8_t *ip);

    void run();
};

uint32_t operand_uint(const uint8_t *ip) {
    const uint8_t *p = ip + 1;
    return kr_decode_uint(&p);
}

uint32_t jump_target(const uint8_t *code, const uint8_t *ip) { return uint32_t(kr_bc_jump_target(ip) - code); }

constexpr bool in_range(uint8_t op, uint8_t first, int n) { return op >= first && op < first + n; }

// The instructions that only take objects and leave objects: how many they
// take (-1 for the others, which the check treats one by one). What they
// leave is their stack effect in the opcode list added to that.
constexpr std::array<int8_t, 256> make_object_pops() {
    std::array<int8_t, 256> t{};
    for (int op = 0; op < 256; ++op) {
        uint8_t o = uint8_t(op);
        int8_t n = -1;
        switch (o) {
            case KR_BC_LOAD_CONST_STRING:
            case KR_BC_LOAD_NAME:
            case KR_BC_LOAD_BUILD_CLASS:
            case KR_BC_LOAD_CONST_SMALL_INT:
            case KR_BC_LOAD_CONST_FALSE:
            case KR_BC_LOAD_CONST_TRUE:
            case KR_BC_LOAD_DEREF:
                n = 0;
                break;
            case KR_BC_LOAD_ATTR:
            case KR_BC_GET_ITER:
            case KR_BC_STORE_NAME:
            case KR_BC_STORE_GLOBAL:
            case KR_BC_IMPORT_STAR:
            case KR_BC_RAISE_OBJ:
            case KR_BC_YIELD_VALUE: // what is sent in takes the yielded value's place
                n = 1;
                break;
            case KR_BC_IMPORT_NAME:
            case KR_BC_LOAD_SUBSCR:
            case KR_BC_RAISE_FROM:
            case KR_BC_YIELD_FROM:
                n = 2;
                break;
            default:
                if (in_range(o, KR_BC_LOAD_CONST_SMALL_INT_MULTI, KR_BC_LOAD_CONST_SMALL_INT_MULTI_NUM)) {
                    n = 0;
                } else if (in_range(o, KR_BC_UNARY_OP_MULTI, KR_BC_UNARY_OP_MULTI_NUM)) {
                    n = 1;
                } else if (in_range(o, KR_BC_BINARY_OP_MULTI, KR_BC_BINARY_OP_MULTI_NUM)) {
                    n = 2;
                }
                break;
        }
        t[size_t(op)] = n;
    }
    return t;
}
constexpr std::array<int8_t, 256> object_pops = make_object_pops();

constexpr bool object_effects_fit() {
    for (size_t op = 0; op < 256; ++op) {
        if (object_pops[op] < 0) {
            continue;
        }
        int pushes = object_pops[op] + kr_bc_stack_effect[op];
        if (kr_bc_stack_effect[op] == KR_BC_STACK_VAR || pushes < 0 || pushes > 1 || kr_bc_opinfo[op].name == nullptr) {
            return false;
        }
    }
    return true;
}
static_assert(object_effects_fit(), "object instructions out of step with the opcode list");

bool verifier_t::step(state_t &s, const uint8_t *ip) {
    const uint8_t op = *ip;
    const uint32_t at = uint32_t(ip - code);

    // The instructions that unwind reach their handlers themselves.
    switch (op) {
        case KR_BC_RETURN_VALUE:
            raise_edge(s, at, s.depth); // a throw() into a generator resumed here
            need(s, 1);
            unwind_return(s, at, 0);
            return false;
        case KR_BC_UNWIND_JUMP: {
            raise_edge(s, at, s.depth);
            const uint8_t *p = ip + 1;
            p += (*p & 0x80) ? 2 : 1;
            room(s, 2);
            push(s, make(T_DEST, jump_target(code, ip)));
            unwind_jump(s, *p, at, 0);
            return false;
        }
        case KR_BC_END_FINALLY: {
            raise_edge(s, at, s.depth);
            if (s.n_blocks == 0) {
                refuse();
            }
            s.n_blocks -= 1;
            kind_t pending = peek(s, 0);
            switch (tag_of(pending)) {
                case T_COUNT:
                    s.depth -= 1;
                    unwind_jump(s, payload_of(pending), at, 0);
                    return false;
                case T_RETURN:
                    s.depth -= 1;
                    need(s, 1);
                    unwind_return(s, at, 0);
                    return false;
                case T_PLAIN:
                    break;
                default:
                    refuse();
            }
            kind_t m = mask_of(pending);
            if (m == 0 || (m & ~(K_NONE | K_EXC)) != 0) {
                refuse();
            }
            if (m & K_EXC) {
                raise_edge(s, at, s.depth); // raised again
            }
            if (!(m & K_NONE)) {
                return false;
            }
            s.depth -= 1;
            return true;
        }
        default:
            break;
    }

    // A raise from the instruction (or thrown into a generator resumed at
    // it) lands with the state it started with; the few instructions that
    // write their results into the stack before they can raise have spoilt
    // the words from their first operand up.
    uint32_t written = 0;
    if (op == KR_BC_LOAD_METHOD || op == KR_BC_SETUP_WITH || op == KR_BC_GET_ITER_STACK ||
        op == KR_BC_UNPACK_SEQUENCE || op == KR_BC_UNPACK_EX) {
        written = 1;
    } else if (op == KR_BC_LOAD_SUPER_METHOD) {
        written = 3;
    }
    need(s, written);
    raise_edge(s, at, s.depth - written);

    bool falls = true;
    switch (op) {
        case KR_BC_LOAD_GLOBAL: {
            qstr q = c->constants->qstr_table[operand_uint(ip)];
            push(s, q == KR_QSTR_BaseException ? K_BASEEXC : VALUE);
            break;
        }
        case KR_BC_LOAD_CONST_NONE:
            push(s, K_NONE);
            break;
        case KR_BC_LOAD_NULL:
            push(s, K_NULL);
            break;
        case KR_BC_LOAD_CONST_OBJ: {
            kr_obj_t o = c->constants->obj_table[operand_uint(ip)];
            if (kr_obj_is_exact_type(o, &kr_type_tuple)) {
                push(s, tuple_of(uint32_t(kr_obj_to_ptr<kr_obj_tuple_t>(o)->len)));
            } else {
                push(s, VALUE);
            }
            break;
        }
        case KR_BC_LOAD_FAST_N: {
            uint32_t slot = operand_uint(ip);
            push(s, (slot < c->n_free || (slot < 256 && ((c->cell_slots[slot / 32] >> (slot % 32)) & 1))) ? K_CELL
                                                                                                          : VALUE);
            break;
        }
        case KR_BC_IMPORT_FROM:
            if ((as_object(peek(s, 0)) & ~VALUE) != 0) {
                refuse();
            }
            push(s, VALUE);
            break;
        case KR_BC_LOAD_METHOD:
            pop_obj(s, VALUE);
            push(s, VALUE);
            push(s, VALUE_OR_NULL);
            break;
        case KR_BC_LOAD_SUPER_METHOD:
            pop_values(s, 3);
            push(s, VALUE);
            push(s, VALUE_OR_NULL);
            break;
        case KR_BC_POP_JUMP_IF_TRUE:
        case KR_BC_POP_JUMP_IF_FALSE: {
            bool sure = pop_obj(s, VALUE) == K_TRUE;
            if (!(sure && op == KR_BC_POP_JUMP_IF_FALSE)) {
                merge(s, jump_target(code, ip));
            }
            falls = !(sure && op == KR_BC_POP_JUMP_IF_TRUE);
            break;
        }
        case KR_BC_STORE_ATTR:
            pop_obj(s, VALUE);
            pop_obj(s, VALUE_OR_NULL); // null deletes
            break;
        case KR_BC_STORE_SUBSCR:
            pop_values(s, 2);
            pop_obj(s, VALUE_OR_NULL); // null deletes
            break;
        case KR_BC_DELETE_NAME:
        case KR_BC_DELETE_GLOBAL:
        case KR_BC_DELETE_FAST:
        case KR_BC_DELETE_DEREF:
            break;
        case KR_BC_STORE_FAST_N:
        case KR_BC_STORE_DEREF:
            pop_obj(s, VALUE_OR_NULL); // a null local is unbound
            break;
        case KR_BC_MAKE_FUNCTION:
        case KR_BC_MAKE_FUNCTION_DEFARGS:
        case KR_BC_MAKE_CLOSURE:
        case KR_BC_MAKE_CLOSURE_DEFARGS: {
            const uint8_t *p = ip + 1;
            uint32_t child = kr_decode_uint(&p);
            uint32_t n_cells = (op == KR_BC_MAKE_CLOSURE || op == KR_BC_MAKE_CLOSURE_DEFARGS) ? *p : 0;
            need(s, n_cells);
            for (uint32_t i = 0; i < n_cells; ++i) {
                pop_obj(s, K_CELL);
            }
            uint32_t n_def = 0, max_def = 0;
            bool kw = false;
            if (op == KR_BC_MAKE_FUNCTION_DEFARGS || op == KR_BC_MAKE_CLOSURE_DEFARGS) {
                kind_t d = pop_obj(s, K_DICT | K_NULL);
                kind_t t = pop_obj(s, K_TUPLE | K_NULL);
                kw = d == K_DICT;
                if (mask_of(t) == K_TUPLE && payload_of(t) != 0) {
                    n_def = max_def = payload_of(t) - 1;
                } else if (t != K_NULL) {
                    max_def = 0xffff;
                }
            }
            kr_raw_code_child_use_t *u = &c->children[child];
            if (n_cells < u->cells) {
                u->cells = uint16_t(n_cells);
            }
            if (n_def < u->min_defaults) {
                u->min_defaults = uint16_t(n_def);
            }
            if (max_def > u->max_defaults) {
                u->max_defaults = uint16_t(max_def > 0xffff ? 0xffff : max_def);
            }
            u->kw_defaults = u->kw_defaults && kw;
            push(s, VALUE);
            break;
        }
        case KR_BC_BUILD_TUPLE:
        case KR_BC_BUILD_LIST:
        case KR_BC_BUILD_SET: {
            uint32_t n = operand_uint(ip);
            pop_values(s, n);
            push(s, op == KR_BC_BUILD_TUPLE ? tuple_of(n) : op == KR_BC_BUILD_LIST ? K_LIST : K_SET);
            break;
        }
        case KR_BC_BUILD_MAP:
            push(s, K_DICT);
            break;
        case KR_BC_BUILD_SLICE: {
            uint32_t n = operand_uint(ip) == 3 ? 3 : 2;
            // Straight into a subscript: the sliced object below is read now.
            uint8_t next = ip[kr_bc_instruction_size(ip)];
            if (next == KR_BC_LOAD_SUBSCR || next == KR_BC_STORE_SUBSCR) {
                if ((as_object(peek(s, n)) & ~VALUE) != 0) {
                    refuse();
                }
                // That subscript counts as the running instruction then.
                raise_edge(s, at + uint32_t(kr_bc_instruction_size(ip)), s.depth);
                if (next == KR_BC_STORE_SUBSCR && s.depth < n + 2) {
                    refuse();
                }
            }
            pop_values(s, n);
            push(s, VALUE);
            break;
        }
        case KR_BC_STORE_COMP: {
            uint32_t n = operand_uint(ip);
            uint32_t kind = n & 3;
            kind_t want = kind == 0 ? K_LIST : kind == 1 ? K_DICT : K_SET;
            if ((as_object(peek(s, n >> 2)) & ~want) != 0) {
                refuse();
            }
            pop_values(s, kind == 1 ? 2 : 1);
            break;
        }
        case KR_BC_UNPACK_SEQUENCE: {
            uint32_t n = operand_uint(ip);
            pop_obj(s, VALUE);
            room(s, n);
            for (uint32_t i = 0; i < n; ++i) {
                s.kinds[s.depth++] = VALUE;
            }
            break;
        }
        case KR_BC_UNPACK_EX: {
            uint32_t n = operand_uint(ip);
            // The interpreter counts the words after the star without the
            // byte mask the unpacking itself applies.
            if (n >> 16 != 0) {
                refuse();
            }
            uint32_t total = (n & 0xff) + (n >> 8) + 1;
            pop_obj(s, VALUE);
            room(s, total);
            for (uint32_t i = 0; i < total; ++i) {
                s.kinds[s.depth++] = VALUE;
            }
            break;
        }
        case KR_BC_CALL_FUNCTION:
        case KR_BC_CALL_FUNCTION_VAR_KW:
        case KR_BC_CALL_METHOD:
        case KR_BC_CALL_METHOD_VAR_KW: {
            uint32_t n = operand_uint(ip);
            uint32_t n_pos = n & 0xff, n_kw = (n >> 8) & 0xff;
            bool var = op == KR_BC_CALL_FUNCTION_VAR_KW || op == KR_BC_CALL_METHOD_VAR_KW;
            bool method = op == KR_BC_CALL_METHOD || op == KR_BC_CALL_METHOD_VAR_KW;
            if (var) {
                pop_obj(s, VALUE); // the star bitmap
            }
            for (uint32_t i = 0; i < n_kw; ++i) {
                pop_obj(s, VALUE);
                pop_obj(s, var ? VALUE_OR_NULL : VALUE); // a null name: a ** mapping
            }
            pop_values(s, n_pos);
            if (method) {
                pop_obj(s, VALUE_OR_NULL); // self
            }
            pop_obj(s, VALUE);
            push(s, VALUE);
            break;
        }
        case KR_BC_JUMP:
            merge(s, jump_target(code, ip));
            falls = false;
            break;
        case KR_BC_JUMP_IF_TRUE_OR_POP:
        case KR_BC_JUMP_IF_FALSE_OR_POP:
            if ((as_object(peek(s, 0)) & ~VALUE) != 0) {
                refuse();
            }
            merge(s, jump_target(code, ip));
            pop(s);
            break;
        case KR_BC_SETUP_EXCEPT:
        case KR_BC_SETUP_FINALLY:
        case KR_BC_SETUP_WITH: {
            if (s.n_blocks >= n_exc) {
                refuse();
            }
            uint32_t depth = s.depth;
            if (op == KR_BC_SETUP_WITH) {
                pop_obj(s, VALUE);
                room(s, 4); // __exit__ and __enter__ with their selves
                push(s, VALUE);
                push(s, VALUE_OR_NULL);
                depth = s.depth;
            }
            s.blocks[s.n_blocks++] = {jump_target(code, ip), uint16_t(depth), uint16_t(op != KR_BC_SETUP_EXCEPT)};
            if (op == KR_BC_SETUP_WITH) {
                push(s, VALUE);
            }
            break;
        }
        case KR_BC_POP_EXCEPT_JUMP:
            if (s.n_blocks == 0) {
                refuse();
            }
            s.n_blocks -= 1;
            merge(s, jump_target(code, ip));
            raise_edge(s, at, s.depth); // the poll after the jump
            falls = false;
            break;
        case KR_BC_FOR_ITER: {
            need(s, 4);
            kind_t k0 = peek(s, 3), k1 = peek(s, 2), k2 = peek(s, 1), k3 = peek(s, 0);
            bool slots = k0 == make(T_ITER, 0) && k1 == make(T_ITER, 1) && k2 == make(T_ITER, 2) &&
                         k3 == make(T_ITER, 3);
            // Or, as a generator expression lays it out: null, then the iterator.
            bool object = k0 == K_NULL && (as_object(k1) & ~VALUE) == 0;
            if (!slots && !object) {
                refuse();
            }
            s.depth -= 4;
            merge(s, jump_target(code, ip));
            s.depth += 4;
            push(s, VALUE);
            break;
        }
        case KR_BC_GET_ITER_STACK:
            pop_obj(s, VALUE);
            room(s, 4);
            for (uint32_t i = 0; i < 4; ++i) {
                s.kinds[s.depth++] = make(T_ITER, i);
            }
            break;
        case KR_BC_WITH_CLEANUP: {
            kind_t pending = peek(s, 0);
            tag_t t = tag_of(pending);
            if (t == T_COUNT || t == T_RETURN) {
                // exit, self, saved value, small int -> saved value, small int
                need(s, 4);
                if ((as_object(peek(s, 3)) & ~VALUE) != 0 || (as_object(peek(s, 2)) & ~VALUE_OR_NULL) != 0) {
                    refuse();
                }
                kind_t saved = peek(s, 1);
                s.depth -= 4;
                    s.kinds[s.depth++] = saved;
                s.kinds[s.depth++] = pending;
                break;
            }
            kind_t m = mask_of(pending);
            if (t != T_PLAIN || m == 0 || (m & ~(K_NONE | K_EXC)) != 0) {
                refuse();
            }
            need(s, 3);
            if ((as_object(peek(s, 2)) & ~VALUE) != 0 || (as_object(peek(s, 1)) & ~VALUE_OR_NULL) != 0) {
                refuse();
            }
            s.depth -= 3;
            push(s, m); // None, or the exception unless __exit__ swallowed it
            break;
        }
        case KR_BC_STORE_MAP:
            if ((as_object(peek(s, 2)) & ~K_DICT) != 0) {
                refuse();
            }
            pop_values(s, 2);
            break;
        case KR_BC_RAISE_LAST:
            falls = false;
            break;
        case KR_BC_DUP_TOP:
            movable(s, 1);
            push(s, peek(s, 0));
            break;
        case KR_BC_DUP_TOP_TWO: {
            movable(s, 2);
            kind_t a = peek(s, 1), b = peek(s, 0);
            push(s, a);
            push(s, b);
            break;
        }
        case KR_BC_POP_TOP:
            pop(s);
            break;
        case KR_BC_ROT_TWO: {
            movable(s, 2);
            kind_t t = peek(s, 0);
            peek(s, 0) = peek(s, 1);
            peek(s, 1) = t;
            break;
        }
        case KR_BC_ROT_THREE: {
            movable(s, 3);
            kind_t t = peek(s, 0);
            peek(s, 0) = peek(s, 1);
            peek(s, 1) = peek(s, 2);
            peek(s, 2) = t;
            break;
        }
        default:
            if (object_pops[op] >= 0) {
                kind_t top = 0, lhs = 0; // of a binary operation: its right and left operands
                for (int i = 0; i < object_pops[op]; ++i) {
                    lhs = pop_obj(s, VALUE);
                    top = i == 0 ? lhs : top;
                }
                if (object_pops[op] + kr_bc_stack_effect[op] > 0) {
                    // The handler of `async with` asks whether what entered
                    // its finally block is an exception by matching it
                    // against the global BaseException; for an exception it
                    // is. (A program that rebinds that name defeats the
                    // compiler's own code there too.)
                    bool sure = op == KR_BC_BINARY_OP_MULTI + KR_BINARY_OP_EXCEPTION_MATCH && lhs == K_EXC &&
                                top == K_BASEEXC;
                    push(s, sure ? K_TRUE : VALUE);
                }
                falls = op != KR_BC_RAISE_OBJ && op != KR_BC_RAISE_FROM;
            } else if (in_range(op, KR_BC_LOAD_FAST_MULTI, KR_BC_FAST_MULTI_NUM)) {
                uint32_t slot = op - KR_BC_LOAD_FAST_MULTI;
                push(s, (slot < c->n_free || ((c->cell_slots[0] >> slot) & 1)) ? K_CELL : VALUE);
            } else if (in_range(op, KR_BC_STORE_FAST_MULTI, KR_BC_FAST_MULTI_NUM)) {
                pop_obj(s, VALUE_OR_NULL);
            } else {
                refuse();
            }
            break;
    }
    return falls;
}

void verifier_t::run() {
    while (work != nullptr) {
        ctx_t *x = work;
        work = x->work_next;
        x->queued = false;
        state_t s = {x->depth, x->n_blocks, cur.kinds, cur.blocks};
        decode(x, s.kinds);
        memcpy(s.blocks, x->blocks(), x->n_blocks * sizeof(block_t));
        const uint8_t *ip = code + x->label;
        for (;;) {
            spend(1);
            bool falls = step(s, ip);
            if (!falls) {
                break;
            }
            ip += kr_bc_instruction_size(ip);
            uint32_t off = uint32_t(ip - code);
            if (off >= len) {
                refuse();
            }
            if (is_label(off)) {
                merge(s, off);
                break;
            }
        }
    }
}

} // namespace

void kr_raw_code_check_stack(const kr_raw_code_stack_check_t *c) {
    for (size_t i = 0; i < c->n_children; ++i) {
        c->children[i] = {KR_RAW_CODE_CHILD_UNUSED, 0xffff, 0, true};
    }
    verifier_t v = {};
    v.c = c;
    v.code = c->bytecode;
    size_t len = size_t(c->end - c->bytecode);
    if (len == 0 || len > PAYLOAD_MAX || c->n_locals > c->n_state) {
        refuse();
    }
    v.len = uint32_t(len);
    v.n_stack = c->n_state - c->n_locals;
    v.n_exc = c->n_exc_stack;

    // The labels: the first instruction and every jump's target.
    v.label_bits = static_cast<uint8_t *>(m_malloc((len + 7) / 8));
    v.label_bits[0] = 1;
    uint32_t n_labels = 1;
    uint32_t n_instructions = 0;
    for (const uint8_t *ip = v.code; ip < c->end; ip += kr_bc_instruction_size(ip)) {
        ++n_instructions;
        kr_bc_arg_t arg = kr_bc_arg_format[*ip];
        if (arg == KR_BC_ARG_JUMP_S || arg == KR_BC_ARG_JUMP_U || arg == KR_BC_ARG_JUMP_S_BYTE) {
            uint32_t t = jump_target(v.code, ip);
            if (!v.is_label(t)) {
                v.label_bits[t / 8] |= uint8_t(1 << (t % 8));
                ++n_labels;
            }
        }
    }
    v.n_labels = n_labels;
    v.labels = static_cast<uint32_t *>(m_malloc(n_labels * sizeof(uint32_t)));
    v.heads = static_cast<ctx_t **>(m_malloc(n_labels * sizeof(ctx_t *)));
    v.n_at = static_cast<uint8_t *>(m_malloc(n_labels));
    for (uint32_t off = 0, i = 0; off < len; ++off) {
        if (v.is_label(off)) {
            v.labels[i++] = off;
        }
    }
    // Generous for any compiler output (each instruction walked in a few
    // states, each label joined at its depth), and capped so that a block
    // made to keep the loader busy is refused after bounded work.
    uint64_t budget =
        uint64_t(32) * (n_instructions + uint64_t(n_labels) * (v.n_stack + v.n_exc + 1) + 16) * (v.n_exc + 2);
    constexpr uint64_t MAX_BUDGET = uint64_t(1) << 24;
    v.budget = uint32_t(budget > MAX_BUDGET ? MAX_BUDGET : budget);
    v.cur = v.new_state();
    v.scratch = v.new_state();
    v.joined = v.new_state();

    state_t entry = v.scratch;
    entry.depth = 0;
    entry.n_blocks = 0;
    v.merge(entry, 0);
    v.run();
    // What the check made is left to the collector: given back here, the
    // addresses of it that linger on the machine stack would keep alive
    // whatever the heap put in its place next.
}
