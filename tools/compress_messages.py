#!/usr/bin/env python3
"""Build-time compressor of the firmware's message texts.

Scans the given source files and folders for MACRO("literal") call sites,
chooses a dictionary of frequent words, builds a canonical Huffman code of at
most 13 bits over characters, words and the interned-string escape, and writes
three headers into the output folder:

  <name>.h         the packed store (one byte per cell) and a consteval lookup
                   from literal text to the message's offset in the store
  <name>_tables.h  the decoder tables (included by the decoder only)
  <name>_all.h     every text beside its stored message (tests only)

Each output is rewritten only when its contents change, and the expensive
dictionary search is skipped when the set of texts is the one of the last run.
Every message is decoded again here with the firmware's algorithm before
anything is written, so a table the decoder would misread never gets built.
"""

import argparse
import hashlib
import heapq
import math
import os
import re
import sys

HEADER_BITS = 8
MAX_CODE_BITS = 13
QSTR_BITS = 11
SYM_QSTR = 1
WORD_START = 0x80
WORD_END = 0xD2               # one past the last word symbol
MAX_WORDS = WORD_END - WORD_START
MIN_WORD_LEN = 2
MAX_WORD_LEN = 11
MAX_TEXT_BYTES = 255
SOURCE_SUFFIXES = ('.c', '.cpp', '.h', '.hpp', '.inc')


class Fail(Exception):
    pass


# ---------------------------------------------------------------- scanning

def strip_comments(src):
    """Blanks out comments, keeping string and character literals."""
    out = []
    i, n = 0, len(src)
    while i < n:
        c = src[i]
        if c == '/' and i + 1 < n and src[i + 1] == '/':
            j = src.find('\n', i)
            i = n if j < 0 else j
        elif c == '/' and i + 1 < n and src[i + 1] == '*':
            j = src.find('*/', i + 2)
            j = n if j < 0 else j + 2
            out.append('\n' * src.count('\n', i, j))
            i = j
        elif c in '"\'':
            j = i + 1
            while j < n and src[j] != c and src[j] != '\n':
                j += 2 if src[j] == '\\' else 1
            out.append(src[i:j + 1])
            i = j + 1
        else:
            out.append(c)
            i += 1
    return ''.join(out)


_SIMPLE_ESCAPES = {'n': 10, 't': 9, 'r': 13, '0': 0, '\\': 92, '"': 34, "'": 39,
                   '?': 63, 'a': 7, 'b': 8, 'f': 12, 'v': 11}


def parse_literal_bytes(body, where):
    """Bytes of the body of a narrow C++ string literal (source is UTF-8)."""
    out = bytearray()
    i, n = 0, len(body)
    while i < n:
        c = body[i]
        if c != '\\':
            out += c.encode('utf-8')
            i += 1
            continue
        i += 1
        if i >= n:
            raise Fail(f'{where}: broken escape')
        e = body[i]
        if e in '01234567':
            j = i
            while j < n and j < i + 3 and body[j] in '01234567':
                j += 1
            out.append(int(body[i:j], 8) & 0xFF)
            i = j
        elif e == 'x':
            j = i + 1
            while j < n and body[j] in '0123456789abcdefABCDEF':
                j += 1
            if j == i + 1:
                raise Fail(f'{where}: \\x without digits')
            out.append(int(body[i + 1:j], 16) & 0xFF)
            i = j
        elif e in 'uU':
            width = 4 if e == 'u' else 8
            out += chr(int(body[i + 1:i + 1 + width], 16)).encode('utf-8')
            i += 1 + width
        elif e in _SIMPLE_ESCAPES:
            out.append(_SIMPLE_ESCAPES[e])
            i += 1
        else:
            raise Fail(f'{where}: unknown escape \\{e}')
    return bytes(out)


_LITERAL_RUN = re.compile(r'\s*((?:"(?:[^"\\\n]|\\.)*"\s*)+)\)')
_ONE_LITERAL = re.compile(r'"((?:[^"\\\n]|\\.)*)"')


def scan_source(path, macro):
    """Texts of every MACRO("...") in the file. Arguments that are not plain
    (possibly concatenated) literals are left alone: such a use fails to
    compile at its call site, which is the intended signal."""
    with open(path, encoding='utf-8') as f:
        src = strip_comments(f.read())
    texts = []
    for m in re.finditer(r'\b' + re.escape(macro) + r'\s*\(', src):
        run = _LITERAL_RUN.match(src, m.end())
        if not run:
            continue
        line = src.count('\n', 0, m.start()) + 1
        where = f'{path}:{line}'
        data = b''.join(parse_literal_bytes(lit, where) for lit in _ONE_LITERAL.findall(run.group(1)))
        if b'\0' in data:
            raise Fail(f'{where}: a message cannot hold a NUL byte')
        try:
            text = data.decode('utf-8')
        except UnicodeDecodeError:
            raise Fail(f'{where}: message is not UTF-8')
        texts.append((text, where))
    return texts


def collect_files(root, entries):
    files = []
    for entry in entries:
        path = os.path.join(root, entry)
        if os.path.isfile(path):
            files.append(path)
        elif os.path.isdir(path):
            for dirpath, dirnames, filenames in os.walk(path):
                dirnames.sort()
                files += [os.path.join(dirpath, f) for f in sorted(filenames) if f.endswith(SOURCE_SUFFIXES)]
    return files


# ---------------------------------------------------------------- symbols

def char_symbol(ch, where):
    cp = ord(ch)
    if cp <= SYM_QSTR or WORD_START <= cp < WORD_END or cp > 0xFF:
        raise Fail(f'{where}: character U+{cp:04X} has no symbol in the message code '
                   f'(symbols are U+0002-U+007F and U+00D2-U+00FF)')
    return cp


def text_symbols(text, where, escapes):
    """The message as a list of units: ints are character symbols, tuples
    ('q', number) are interned-string escapes. An escaped string is replaced
    only where it stands as a whole identifier-like token."""
    units = []
    i = 0
    while i < len(text):
        hit = None
        for q, s in escapes:
            if text.startswith(s, i):
                before = text[i - 1] if i > 0 else ' '
                after = text[i + len(s)] if i + len(s) < len(text) else ' '
                if not (before.isalnum() or before == '_') and not (after.isalnum() or after == '_'):
                    hit = (q, s)
                    break
        if hit:
            units.append(('q', hit[0]))
            i += len(hit[1])
        else:
            units.append(char_symbol(text[i], where))
            i += 1
    return units


_PLAIN_RUN = re.compile('[\x00-\xff]{%d,}' % MIN_WORD_LEN)
_WORD_BASE = 0xE000        # working form: words as private-use characters
_ESCAPE_BASE = 0x10000     # ... and escapes beyond the basic plane


def _substring_counts(text):
    """Occurrences (overlapping) of every run of 2-11 plain characters."""
    counts = {}
    for run in _PLAIN_RUN.findall(text):
        n = len(run)
        for L in range(MIN_WORD_LEN, min(MAX_WORD_LEN, n) + 1):
            for i in range(n - L + 1):
                piece = run[i:i + L]
                counts[piece] = counts.get(piece, 0) + 1
    return counts


def choose_words(seqs):
    """Greedy dictionary: repeatedly take the run of 2-11 character symbols
    with the best estimated saving in bits, then replace it left to right.
    Character costs are estimated from their frequencies before any word is
    taken. Works on
    each message as a string (one character per symbol) and recounts only
    the messages a replacement touched."""
    def to_text(seq):
        return ''.join(chr(_ESCAPE_BASE + u[1]) if isinstance(u, tuple) else chr(u) for u in seq)

    texts = [to_text(seq) for seq in seqs]
    per_text = [_substring_counts(t) for t in texts]
    total = {}
    for counts in per_text:
        for piece, c in counts.items():
            total[piece] = total.get(piece, 0) + c

    n_symbols = max(1, sum(len(t) for t in texts))
    char_freq = {}
    for t in texts:
        for ch in t:
            char_freq[ch] = char_freq.get(ch, 0) + 1
    char_bits = {ch: math.log2(n_symbols / c) for ch, c in char_freq.items()}

    chosen = []
    while len(chosen) < MAX_WORDS:
        best, best_score = None, 0.0
        for piece, occ in total.items():
            if occ < 2:
                continue
            # Bits the occurrences save (their characters at the cost a code
            # would give them, less the word symbol's own code) against the
            # bytes the word takes in the dictionary.
            L = len(piece)
            word_bits = math.log2(max(2.0, n_symbols / occ)) + 0.5
            score = occ * (sum(char_bits[ch] for ch in piece) - word_bits) - 8 * L
            if score > best_score or (score == best_score and best is not None and piece < best):
                best, best_score = piece, score
        if best is None:
            break
        mark = chr(_WORD_BASE + len(chosen))
        touched = [i for i, t in enumerate(texts) if best in t]
        if sum(texts[i].count(best) for i in touched) < 2:
            # Overlapping counts promised more than exists.
            total[best] = 0
            continue
        for i in touched:
            for piece, c in per_text[i].items():
                total[piece] -= c
            texts[i] = texts[i].replace(best, mark)
            per_text[i] = _substring_counts(texts[i])
            for piece, c in per_text[i].items():
                total[piece] = total.get(piece, 0) + c
        chosen.append(best)

    words = []
    for k, body in enumerate(chosen):
        words.append((1000 + k, tuple(ord(ch) for ch in body)))
    for s_i, t in enumerate(texts):
        seq = []
        for ch in t:
            cp = ord(ch)
            if cp >= _ESCAPE_BASE:
                seq.append(('q', cp - _ESCAPE_BASE))
            elif cp >= _WORD_BASE:
                seq.append(1000 + cp - _WORD_BASE)
            else:
                seq.append(cp)
        seqs[s_i] = seq
    return words


def huffman_lengths(freqs, limit):
    """Optimal code lengths of at most [limit] bits (package-merge)."""
    syms = sorted(freqs, key=lambda s: (freqs[s], s))
    if len(syms) == 1:
        return {syms[0]: 1}
    if len(syms) > (1 << limit):
        raise Fail('too many symbols for the code length limit')
    leaves = [(freqs[s], [s]) for s in syms]
    current = list(leaves)
    for _ in range(limit - 1):
        pairs = [(current[k][0] + current[k + 1][0], current[k][1] + current[k + 1][1])
                 for k in range(0, len(current) - 1, 2)]
        current = list(heapq.merge(leaves, pairs, key=lambda item: item[0]))
    lengths = {s: 0 for s in syms}
    for _, members in current[:2 * len(syms) - 2]:
        for s in members:
            lengths[s] += 1
    return lengths


def canonical_codes(lengths):
    """Symbols in canonical order (by code length, then value), the count of
    codes per length, and each symbol's (code, length). The first code of a
    length is (first code of the previous length + its count) * 2."""
    order = sorted(lengths, key=lambda s: (lengths[s], s))
    max_len = max(lengths.values())
    counts = [0] * max_len
    for s in order:
        counts[lengths[s] - 1] += 1
    nexts, first = [], 0
    for L in range(1, max_len + 1):
        if L > 1:
            first = (first + counts[L - 2]) * 2
        nexts.append(first)
    codes = {}
    for s in order:
        L = lengths[s]
        codes[s] = (nexts[L - 1], L)
        nexts[L - 1] += 1
    return order, counts, codes


# ---------------------------------------------------------------- decoding check

def decode(message, lengths, values, words, wlencount, qstr_text):
    """The firmware's decoder, step for step."""
    target = message[0]
    pos, mask = 1, 0x80

    def bit():
        nonlocal pos, mask
        b = 1 if message[pos] & mask else 0
        mask >>= 1
        if mask == 0:
            pos += 1
            mask = 0x80
        return b

    def put(out, u):
        if WORD_START <= u < WORD_END:
            n = u - WORD_START
            start, L = 0, MIN_WORD_LEN
            for count in wlencount:
                if n < count:
                    for sym in words[start + n * L:start + (n + 1) * L]:
                        put(out, sym)
                    return
                n -= count
                start += count * L
                L += 1
            raise Fail('word symbol beyond the dictionary')
        out += chr(u).encode('utf-8')

    out = bytearray()
    while len(out) < target:
        bits, bit_length = 0, 0
        max_code = lengths[0]
        searched = lengths[0]
        while True:
            bits = bits * 2 + bit()
            bit_length += 1
            if bits < max_code:
                break
            max_code = max_code * 2 + lengths[bit_length]
            searched += lengths[bit_length]
        sym = values[searched + bits - max_code]
        if sym == SYM_QSTR:
            q = 0
            for _ in range(QSTR_BITS):
                q = q * 2 + bit()
            out += qstr_text[q].encode('utf-8')
        else:
            put(out, sym)
    return bytes(out)


# ---------------------------------------------------------------- compression

def compress(texts, escapes):
    """texts: sorted unique list of (text, where). Returns the generated data."""
    qstr_text = {q: s for q, s in escapes}
    seqs = [text_symbols(t, w, escapes) for t, w in texts]
    for (t, w) in texts:
        if len(t.encode('utf-8')) > MAX_TEXT_BYTES:
            raise Fail(f'{w}: message is longer than {MAX_TEXT_BYTES} bytes')
    provisional = choose_words(seqs)
    # Number the words grouped by length, as the decoder walks them.
    provisional.sort(key=lambda w: (len(w[1]), w[1]))
    renumber = {wid: WORD_START + k for k, (wid, _) in enumerate(provisional)}
    words = [sym for _, body in provisional for sym in body]
    wlencount = [0] * (MAX_WORD_LEN - MIN_WORD_LEN + 1)
    for _, body in provisional:
        wlencount[len(body) - MIN_WORD_LEN] += 1
    while wlencount and wlencount[-1] == 0:
        wlencount.pop()

    def sym_of(u):
        if isinstance(u, tuple):
            return SYM_QSTR
        return renumber.get(u, u)

    freqs = {}
    for seq in seqs:
        for u in seq:
            s = sym_of(u)
            freqs[s] = freqs.get(s, 0) + 1
    # A code needs two symbols to be complete; pad with spare characters.
    for spare in (ord(' '), ord('e')):
        if len(freqs) < 2:
            freqs.setdefault(spare, 0)
    lengths_of = huffman_lengths(freqs, MAX_CODE_BITS)
    values, counts, codes = canonical_codes(lengths_of)

    store = bytearray()
    offsets = []
    for (text, where), seq in zip(texts, seqs):
        offsets.append(len(store))
        acc, nbits = 0, 0
        out = bytearray([len(text.encode('utf-8'))])
        for u in seq:
            code, L = codes[sym_of(u)]
            acc = (acc << L) | code
            nbits += L
            if isinstance(u, tuple):
                acc = (acc << QSTR_BITS) | u[1]
                nbits += QSTR_BITS
        pad = (-nbits) % 8
        acc <<= pad
        nbits += pad
        out += acc.to_bytes(nbits // 8, 'big') if nbits else b''
        decoded = decode(bytes(out) + b'\0' * 4, counts, values, words, wlencount, qstr_text)
        if decoded != text.encode('utf-8'):
            raise Fail(f'{where}: message does not decode back to its text')
        store += out
    return {'store': bytes(store), 'offsets': offsets, 'lengths': counts, 'values': values,
            'words': words, 'wlencount': wlencount}


# ---------------------------------------------------------------- output

def c_literal(text):
    out = []
    for b in text.encode('utf-8'):
        c = chr(b)
        if c in '"\\':
            out.append('\\' + c)
        elif 0x20 <= b < 0x7F:
            out.append(c)
        else:
            out.append(f'\\{b:03o}')
    return '"' + ''.join(out) + '"'


def byte_rows(data, indent='    ', per_row=16, fmt='0x{:02x}'):
    rows = []
    for i in range(0, len(data), per_row):
        rows.append(indent + ', '.join(fmt.format(b) for b in data[i:i + per_row]) + ',')
    return '\n'.join(rows) if rows else indent


def render(data, texts, prefix, name):
    banner = ('// Generated by tools/compress_messages.py; do not edit.\n'
              '#include "supervisor/shared/translate/translate.h"\n')
    store = data['store'] or b'\0'
    store_h = ['#pragma once\n', banner,
               f'// {len(texts)} messages, {len(data["store"])} bytes.\n',
               f'inline constexpr compressed_string {prefix}message_store[] = {{\n',
               byte_rows(store, fmt='{{0x{:02x}}}'), '\n};\n\n',
               f'consteval uint32_t {prefix}message_offset(const char *text) {{\n',
               '    struct entry { const char *text; uint32_t offset; };\n',
               '    constexpr entry entries[] = {\n']
    for (t, _), off in zip(texts, data['offsets']):
        store_h.append(f'        {{{c_literal(t)}, {off}}},\n')
    if not texts:
        store_h.append('        {nullptr, 0},\n')
    store_h += ['    };\n',
                '    for (const entry &e : entries) {\n',
                '        if (e.text != nullptr && kr_translate_detail::text_equal(e.text, text)) {\n',
                '            return e.offset;\n',
                '        }\n',
                '    }\n',
                '    kr_translate_detail::message_text_is_not_in_the_store();\n',
                '    return 0;\n',
                '}\n']

    def table(tname, values):
        return (f'static constexpr uint8_t {prefix}{tname}[] = {{\n'
                + byte_rows(values or [0]) + '\n};\n')

    tables_h = ['#pragma once\n', banner,
                table('message_lengths', data['lengths']),
                table('message_values', data['values']),
                table('message_words', data['words']),
                table('message_wlencount', data['wlencount']),
                f'const kr_message_tables_t {prefix}message_tables = {{\n',
                f'    {prefix}message_lengths, {len(data["lengths"])},\n',
                f'    {prefix}message_values, {len(data["values"])},\n',
                f'    {prefix}message_words, {len(data["words"])},\n',
                f'    {prefix}message_wlencount, {len(data["wlencount"])},\n',
                '};\n']

    all_h = ['#pragma once\n', banner,
             f'struct {prefix}message_source_t {{ const char *text; kr_rom_error_text_t message; }};\n',
             f'inline constexpr {prefix}message_source_t {prefix}message_sources[] = {{\n']
    for (t, _), off in zip(texts, data['offsets']):
        all_h.append(f'    {{{c_literal(t)}, &{prefix}message_store[{off}]}},\n')
    if not texts:
        all_h.append('    {nullptr, nullptr},\n')
    all_h += ['};\n', f'inline constexpr size_t {prefix}message_source_count = {len(texts)};\n']
    return {f'{name}.h': ''.join(store_h), f'{name}_tables.h': ''.join(tables_h),
            f'{name}_all.h': ''.join(all_h)}


def write_if_changed(path, text):
    try:
        with open(path, encoding='utf-8') as f:
            if f.read() == text:
                return
    except OSError:
        pass
    tmp = path + '.tmp'
    with open(tmp, 'w', encoding='utf-8') as f:
        f.write(text)
    os.replace(tmp, path)


def static_qstrs(path):
    """The static interned-string pool (texts numbered from 1) as listed by
    the interned-string generator; its numbers are fixed for all builds."""
    import importlib.util
    try:
        spec = importlib.util.spec_from_file_location('makeqstrdata', path)
        module = importlib.util.module_from_spec(spec)
        spec.loader.exec_module(module)
        return list(module.STATIC)
    except Exception as e:  # escapes are an optimisation: build without them
        print(f'compress_messages: no interned-string escapes ({path}: {e})', file=sys.stderr)
        return []


def read_escapes(args):
    escapes = []
    if args.qstr_static:
        for q, text in enumerate(static_qstrs(args.qstr_static), 1):
            if len(text) >= args.min_escape_len:
                escapes.append((q, text))
    for item in args.escape:
        num, _, text = item.partition(':')
        q = int(num, 0)
        if not (1 < q < (1 << QSTR_BITS)) or not text:
            raise Fail(f'bad escape {item!r}: needs a non-empty interned string numbered below 2048')
        escapes.append((q, text))
    # Longest first, so that a longer name wins over its prefix.
    escapes.sort(key=lambda e: (-len(e[1]), e[1]))
    return escapes


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument('--root', required=True)
    ap.add_argument('--scan', nargs='+', required=True, help='files or folders below the root')
    ap.add_argument('--macro', default='KR_ERROR_TEXT')
    ap.add_argument('--prefix', default='kr_')
    ap.add_argument('--name', default='compressed_messages')
    ap.add_argument('--out-dir', required=True)
    ap.add_argument('--escape', action='append', default=[], metavar='NUMBER:TEXT',
                    help='an interned string the compressor may insert by number')
    ap.add_argument('--qstr-static', metavar='MAKEQSTRDATA_PY',
                    help='escape the static interned strings listed by this generator')
    ap.add_argument('--min-escape-len', type=int, default=8,
                    help='shortest static string worth an escape (an escape costs about 16 bits)')
    args = ap.parse_args()
    try:
        escapes = read_escapes(args)
        found = {}
        for path in collect_files(args.root, args.scan):
            for text, where in scan_source(path, args.macro):
                found.setdefault(text, os.path.relpath(where, args.root))
        texts = sorted(found.items())
        with open(os.path.abspath(__file__), 'rb') as f:
            own_text = f.read()
        key = hashlib.sha256(own_text + repr((args.prefix, args.name, escapes,
                                              [t for t, _ in texts])).encode()).hexdigest()
        os.makedirs(args.out_dir, exist_ok=True)
        stamp = os.path.join(args.out_dir, args.name + '.stamp')
        outputs = [os.path.join(args.out_dir, args.name + s) for s in ('.h', '_tables.h', '_all.h')]
        try:
            with open(stamp) as f:
                if f.read() == key and all(os.path.exists(p) for p in outputs):
                    return 0
        except OSError:
            pass
        data = compress(texts, escapes)
        for fname, text in render(data, texts, args.prefix, args.name).items():
            write_if_changed(os.path.join(args.out_dir, fname), text)
        with open(stamp, 'w') as f:
            f.write(key)
    except Fail as e:
        print(f'compress_messages: {e}', file=sys.stderr)
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main())
