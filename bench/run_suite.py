#!/usr/bin/python3
"""Runs the benchmark programs of this folder on the board's interpreter (the
sim build's `varnisk run`), on CPython 3 and, where a Lua twin exists, on Lua
5.4, alternating the interpreters run by run. Prints per program the median
time, the ratios ours / CPython and ours / Lua, our peak heap use and whether
our output matched CPython's; then the geometric means. Writes the same
figures as JSON to bench/results/latest.json.

usage: run_suite.py [--runs N] [--callgrind] [--only NAME...] [--varnisk PATH]

With --callgrind every program is run once (or --runs times) under
`valgrind --tool=callgrind` and instruction counts replace times.

Peak heap comes from the interpreter itself: `varnisk run --mem-report FILE`
(used when `varnisk run --help` mentions --mem-report), or the environment
variable VARNISK_MEM_REPORT=1, makes it print at exit on stderr a line such as
    mem: heap peak 48212 outer peak 131072
(words "heap" and "outer" each followed by a byte count). Without it the
column shows n/a.
"""
import argparse
import json
import math
import os
import platform
import re
import resource
import statistics
import subprocess
import sys
import time

BENCH_DIR = os.path.dirname(os.path.abspath(__file__))
REPO_DIR = os.path.dirname(BENCH_DIR)
CPYTHON = "/usr/bin/python3"
LUA = "lua5.4"

# name, what it exercises. Order is the order of the table.
PROGRAMS = [
    ("int_arith", "small-int loops: arithmetic, shifts, masks, gcd"),
    ("float_arith", "float loops: Newton, bisection, leap-frog"),
    ("calls", "calls and recursion; default, keyword, star arguments"),
    ("classes", "methods, attributes, inheritance, super(), property"),
    ("closures_generators", "closures, nonlocal, generators, yield from"),
    ("strings", "string building, %-format, format(), f-strings, split"),
    ("containers", "list, dict and set work, sorting, comprehensions"),
    ("bigint", "big integers: pi spigot, factorials, fast doubling, pow"),
    ("exceptions", "raise and catch in a loop, hierarchy, finally"),
    ("nbody", "n-body simulation on float lists"),
    ("fannkuch", "permutation puzzle on small lists"),
    ("richards", "task scheduler: objects, queues, dispatch"),
    ("spectral_norm", "spectral norm: float loops and calls"),
    ("json_tree", "JSON-like tree: encode, parse, compare, walk"),
    ("bytes_arrays", "bytearray building, array sums, memoryview slices, struct records"),
    ("bigint_muldiv", "big-integer products and long division"),
    ("str_build", "string concatenation, join, split, replace, slices"),
    ("str_format", "%-formatting, str.format and f-strings of ints and text"),
    ("dict_ops", "dict insert, lookup, delete, update, iteration"),
    ("list_ops", "list append/pop, insert, slices, sort, comprehensions"),
]

# Programs whose printed floats may differ from CPython's in the last printed
# place because the board's floats are single precision (the printed places
# were chosen so that a single-precision run agrees; the tolerance covers
# rounding of the last digit).
FLOAT_PROGRAMS = {"float_arith", "nbody", "spectral_norm"}

# Lines the sim prints about itself, not part of a program's output.
SIM_NOISE = re.compile(r"^Skipping region because Zephyr malloc is within bounds$")

NUMBER = re.compile(r"^-?\d+(\.\d+)?$")


def parse_args():
    p = argparse.ArgumentParser(description="Benchmark suite: ours against CPython 3 and Lua 5.4.")
    p.add_argument("--runs", type=int, default=None, help="runs per interpreter (default 5, or 1 with --callgrind)")
    p.add_argument("--callgrind", action="store_true", help="count instructions with valgrind --tool=callgrind")
    p.add_argument("--only", nargs="+", metavar="NAME", help="run only these programs")
    p.add_argument("--varnisk", default=os.path.join(REPO_DIR, "build", "sim", "varnisk"),
                   help="the sim executable (default build/sim/varnisk)")
    p.add_argument("--timeout", type=float, default=None,
                   help="seconds before one run is abandoned (default 300, or 3000 with --callgrind)")
    p.add_argument("--json", default=os.path.join(BENCH_DIR, "results", "latest.json"),
                   help="where to write the machine-readable results")
    args = p.parse_args()
    if args.runs is None:
        args.runs = 1 if args.callgrind else 5
    if args.timeout is None:
        args.timeout = 3000.0 if args.callgrind else 300.0
    if args.runs < 1:
        p.error("--runs must be at least 1")
    names = [n for n, _ in PROGRAMS]
    if args.only:
        unknown = [n for n in args.only if n not in names]
        if unknown:
            p.error("unknown program(s): %s (known: %s)" % (", ".join(unknown), ", ".join(names)))
    return args


def clean_output(text):
    return "\n".join(line for line in text.splitlines() if not SIM_NOISE.match(line))


def mem_report_supported(varnisk):
    try:
        r = subprocess.run([varnisk, "run", "--help"], capture_output=True, text=True, timeout=20)
    except (OSError, subprocess.TimeoutExpired):
        return False
    return "--mem-report" in (r.stdout + r.stderr)


def parse_mem_report(stderr):
    """(heap peak, outer-heap peak) in bytes from the interpreter's report, or None each."""
    heap = outer = None
    for line in stderr.splitlines():
        low = line.lower()
        if "peak" not in low or "heap" not in low and "outer" not in low:
            continue
        m = re.search(r"outer[ _-]*(?:heap)?[^0-9]*?(\d+)", low)
        if m:
            outer = int(m.group(1))
        m = re.search(r"(?<!outer )(?<!outer-)(?<!outer_)\bheap\b[^0-9]*?(\d+)", low)
        if m:
            heap = int(m.group(1))
    return heap, outer


CALLGRIND_TOTAL = re.compile(r"^==\d+==\s+Collected\s*:\s*(\d+)", re.M)


def run_one(cmd, timeout, callgrind, env=None):
    """Runs [cmd] once. Returns a dict: ok, status, stdout, stderr, seconds, instructions."""
    if callgrind:
        cmd = ["valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null"] + cmd
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.perf_counter()
    try:
        r = subprocess.run(cmd, capture_output=True, text=True, timeout=timeout, env=env,
                           errors="replace")
    except subprocess.TimeoutExpired as e:
        return {"ok": False, "status": "timeout after %g s" % timeout,
                "stdout": (e.stdout or b"").decode("utf-8", "replace") if isinstance(e.stdout, bytes) else (e.stdout or ""),
                "stderr": "", "seconds": None, "instructions": None}
    except OSError as e:
        return {"ok": False, "status": "cannot start: %s" % e, "stdout": "", "stderr": "",
                "seconds": None, "instructions": None}
    seconds = time.perf_counter() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    # Processor time of the child alone: steadier than wall-clock time on a busy machine.
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    instructions = None
    stderr = r.stderr
    if callgrind:
        m = CALLGRIND_TOTAL.search(stderr)
        instructions = int(m.group(1)) if m else None
        stderr = "\n".join(l for l in stderr.splitlines() if not l.startswith("=="))
    ok = r.returncode == 0
    if ok:
        status = "ok"
    elif r.returncode < 0:
        status = "killed by signal %d" % -r.returncode
    else:
        status = "exit status %d" % r.returncode
    return {"ok": ok, "status": status, "stdout": clean_output(r.stdout), "stderr": stderr,
            "seconds": seconds, "cpu_seconds": cpu, "instructions": instructions}


def last_place(token):
    return 10.0 ** -len(token.split(".")[1]) if "." in token else 1.0


def compare(ours, reference, floats):
    """'same', 'f32' (differs only in a last printed float place), or a mismatch text."""
    if ours == reference:
        return "same"
    a_lines = ours.splitlines()
    b_lines = reference.splitlines()
    for i in range(max(len(a_lines), len(b_lines))):
        a = a_lines[i] if i < len(a_lines) else "<missing>"
        b = b_lines[i] if i < len(b_lines) else "<missing>"
        if a == b:
            continue
        a_tok, b_tok = a.split(), b.split()
        close = floats and len(a_tok) == len(b_tok)
        if close:
            for x, y in zip(a_tok, b_tok):
                if x == y:
                    continue
                if not (NUMBER.match(x) and NUMBER.match(y) and "." in y
                        and abs(float(x) - float(y)) <= last_place(y) * 1.0001):
                    close = False
                    break
        if not close:
            return "line %d: got %r, expected %r" % (i + 1, a[:60], b[:60])
    return "f32"


MEM_REPORT_LINE = re.compile(r"^mem:")


def failure_text(result):
    """The exit status and the last line the program printed (the uncaught
    exception, which the board reports on its console, i.e. standard output)."""
    lines = [l for l in (result["stdout"] + "\n" + result["stderr"]).splitlines()
             if l.strip() and not SIM_NOISE.match(l) and not MEM_REPORT_LINE.match(l)]
    tail = lines[-1].strip() if lines else ""
    return "%s: %s" % (result["status"], tail[:70]) if tail else result["status"]


def median(values):
    values = [v for v in values if v is not None]
    return statistics.median(values) if values else None


def geomean(values):
    values = [v for v in values if v]
    if not values:
        return None
    return math.exp(sum(math.log(v) for v in values) / len(values))


def fmt_measure(v, callgrind):
    if v is None:
        return "-"
    if callgrind:
        return "%.3fG" % (v / 1e9) if v >= 1e8 else "%.1fM" % (v / 1e6)
    return "%.3f" % v


def fmt_ratio(v):
    return "-" if v is None else "%.2f" % v


def fmt_bytes(v):
    if v is None:
        return "n/a"
    return "%.1fK" % (v / 1024.0)


def tool_version(cmd):
    try:
        r = subprocess.run(cmd, capture_output=True, text=True, timeout=10)
        return (r.stdout + r.stderr).strip().splitlines()[0]
    except (OSError, subprocess.TimeoutExpired, IndexError):
        return None


def git_commit():
    try:
        r = subprocess.run(["git", "-C", REPO_DIR, "rev-parse", "--short", "HEAD"],
                           capture_output=True, text=True, timeout=10)
        return r.stdout.strip() or None
    except OSError:
        return None


def main():
    args = parse_args()
    selected = [(n, d) for n, d in PROGRAMS if not args.only or n in args.only]
    have_ours = os.access(args.varnisk, os.X_OK)
    have_lua = tool_version([LUA, "-v"]) is not None
    mem_flag = have_ours and mem_report_supported(args.varnisk)
    ours_env = dict(os.environ, VARNISK_MEM_REPORT="1")
    measure = "instructions" if args.callgrind else "seconds"
    if not have_ours:
        print("note: %s not found; build it with `cmake --preset sim && cmake --build build/sim`" % args.varnisk)

    results = []
    for name, what in selected:
        py_file = os.path.join(BENCH_DIR, name + ".py")
        lua_file = os.path.join(BENCH_DIR, name + ".lua")
        commands = {"cpython": [CPYTHON, py_file]}
        if have_ours:
            commands["ours"] = [args.varnisk, "run"] + (["--mem-report"] if mem_flag else []) + [py_file]
        if have_lua and os.path.exists(lua_file):
            commands["lua"] = [LUA, lua_file]
        runs = {k: [] for k in commands}
        failed = {}
        print("%-20s" % name, end="", flush=True)
        for i in range(args.runs):
            order = ["ours", "cpython", "lua"]
            if i % 2:
                order.reverse()
            for who in order:
                if who not in commands or who in failed:
                    continue
                r = run_one(commands[who], args.timeout, args.callgrind,
                            env=ours_env if who == "ours" else None)
                runs[who].append(r)
                if not r["ok"]:
                    failed[who] = r
            print(".", end="", flush=True)
        print()

        entry = {"name": name, "exercises": what, "float_sensitive": name in FLOAT_PROGRAMS}
        reference = runs["cpython"][0]["stdout"] if runs["cpython"] and runs["cpython"][0]["ok"] else None
        for who in commands:
            ok_runs = [r for r in runs[who] if r["ok"]]
            part = {
                "command": commands[who],
                measure: [r[measure] for r in ok_runs],
                "cpu_seconds": [r.get("cpu_seconds") for r in ok_runs],
                "median": median([r[measure] for r in ok_runs]) if who not in failed else None,
                "status": "ok" if who not in failed else failure_text(failed[who]),
                "output": runs[who][0]["stdout"] if runs[who] else "",
            }
            if who != "cpython" and who not in failed and reference is not None:
                part["check"] = compare(part["output"], reference, name in FLOAT_PROGRAMS)
            if who == "ours" and runs[who]:
                heaps = [parse_mem_report(r["stderr"]) for r in runs[who]]
                part["heap_peak"] = max((h for h, _ in heaps if h is not None), default=None)
                part["outer_heap_peak"] = max((o for _, o in heaps if o is not None), default=None)
            entry[who] = part
        cpy = entry["cpython"]["median"]
        ours = entry.get("ours", {})
        good = ours.get("median") is not None and ours.get("check") in ("same", "f32")
        entry["ratio_cpython"] = ours["median"] / cpy if good and cpy else None
        lua = entry.get("lua", {}).get("median")
        entry["ratio_lua"] = ours["median"] / lua if good and lua else None
        results.append(entry)

    # The table.
    unit = "instr" if args.callgrind else "s"
    header = "%-20s %10s %10s %8s %10s %8s %9s  %s" % (
        "program", "ours " + unit, "CPy " + unit, "ours/CPy", "Lua " + unit, "ours/Lua", "peak heap", "check")
    print()
    print(header)
    print("-" * len(header))
    for e in results:
        ours = e.get("ours", {})
        if not ours:
            check = "no binary"
        elif ours["status"] != "ok":
            check = "FAIL " + ours["status"]
        elif ours.get("check") == "same":
            check = "same"
        elif ours.get("check") == "f32":
            check = "same to single precision (f32)"
        else:
            check = "MISMATCH " + str(ours.get("check"))
        heap = ours.get("heap_peak")
        outer = ours.get("outer_heap_peak")
        heap_text = fmt_bytes(heap) if outer is None else "%s/%s" % (fmt_bytes(heap), fmt_bytes(outer))
        if not ours:
            heap_text = "-"
        lua = e.get("lua")
        lua_text = "-" if lua is None else (fmt_measure(lua["median"], args.callgrind) if lua["status"] == "ok"
                                            else "FAIL")
        if lua is not None and lua["status"] == "ok" and lua.get("check") not in ("same", "f32"):
            check += "; Lua output differs: %s" % lua.get("check")
        if e["cpython"]["status"] != "ok":
            check += "; CPython FAILED: %s" % e["cpython"]["status"]
        print("%-20s %10s %10s %8s %10s %8s %9s  %s" % (
            e["name"], fmt_measure(ours.get("median"), args.callgrind),
            fmt_measure(e["cpython"]["median"], args.callgrind), fmt_ratio(e["ratio_cpython"]),
            lua_text, fmt_ratio(e["ratio_lua"]), heap_text, check))
    gm_cpy = geomean([e["ratio_cpython"] for e in results])
    gm_lua = geomean([e["ratio_lua"] for e in results])
    n_cpy = sum(1 for e in results if e["ratio_cpython"])
    n_lua = sum(1 for e in results if e["ratio_lua"])
    print("-" * len(header))
    print("geometric mean ours/CPython: %s over %d of %d programs" % (fmt_ratio(gm_cpy), n_cpy, len(results)))
    lua_programs = sum(1 for e in results if "lua" in e)
    print("geometric mean ours/Lua:     %s over %d of %d programs" % (fmt_ratio(gm_lua), n_lua, lua_programs))
    print("(%s: median of %d run(s) each; ratios only where our output matched)" % (
        "instructions counted by callgrind" if args.callgrind else "wall-clock seconds", args.runs))
    if have_ours and not mem_flag and all(e.get("ours", {}).get("heap_peak") is None for e in results):
        print("peak heap n/a: `varnisk run` printed no memory report (expected `--mem-report` or VARNISK_MEM_REPORT=1)")

    summary = {
        "when": time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime()),
        "mode": "callgrind" if args.callgrind else "time",
        "runs": args.runs,
        "machine": {"platform": platform.platform(), "processor": platform.processor() or platform.machine(),
                    "cpus": os.cpu_count()},
        "commit": git_commit(),
        "varnisk": args.varnisk if have_ours else None,
        "cpython": tool_version([CPYTHON, "--version"]),
        "lua": tool_version([LUA, "-v"]) if have_lua else None,
        "programs": results,
        "geomean_ratio_cpython": gm_cpy,
        "geomean_ratio_lua": gm_lua,
    }
    os.makedirs(os.path.dirname(args.json), exist_ok=True)
    with open(args.json, "w") as f:
        json.dump(summary, f, indent=1)
    print("results written to %s" % os.path.relpath(args.json))
    return 0


if __name__ == "__main__":
    sys.exit(main())
