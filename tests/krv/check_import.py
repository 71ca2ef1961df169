#!/usr/bin/python3
"""Import of compiled modules: copies the tree tests/krv/import to a fresh
folder, compiles every NAME.krv.py in it to NAME.krv (as NAME.py, so that
tracebacks name the source) and removes the source, spoils the version byte
of the compiled modules whose names start with "corrupt_", runs main.py there
with `varnisk run` and compares its output with main.py.exp.

usage: check_import.py VARNISK TREE OUT_DIR
"""
import os
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "py", "drivers"))
from compare_output import verdict  # noqa: E402


def main():
    varnisk, tree, out_dir = sys.argv[1], sys.argv[2], sys.argv[3]
    work = os.path.join(out_dir, "tree")
    shutil.rmtree(work, ignore_errors=True)
    shutil.copytree(tree, work)
    for folder, _, files in os.walk(work):
        for name in files:
            if not name.endswith(".krv.py"):
                continue
            module = name[:-len(".krv.py")]
            staging = os.path.join(out_dir, "staging")
            os.makedirs(staging, exist_ok=True)
            source = os.path.join(staging, module + ".py")
            shutil.move(os.path.join(folder, name), source)
            target = os.path.join(folder, module + ".krv")
            compiled = subprocess.run([varnisk, "compile", source, "-o", target],
                                      stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=50)
            if compiled.returncode != 0:
                print("cannot compile " + name)
                sys.stdout.write(compiled.stdout.decode("utf-8", "replace"))
                return 1
            if module.startswith("corrupt_"):
                with open(target, "r+b") as f:
                    f.seek(1)
                    f.write(b"\x05")
    with open(os.path.join(tree, "main.py.exp"), "rb") as f:
        expected = f.read()
    run = subprocess.run([varnisk, "run", "main.py"], cwd=work, stdout=subprocess.PIPE,
                         stderr=subprocess.PIPE, timeout=50)
    return verdict(run, expected)


if __name__ == "__main__":
    sys.exit(main())
