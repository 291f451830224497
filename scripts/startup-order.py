#!/usr/bin/env python3
"""Writes src/app/startup-order.txt: the program's own functions that run from
exec until the main window is shown and drawn and the logon dialog that opens
after its first paint is up, as callgrind lists them.

The program is linked with these functions laid out together at the start of
its code (src/app/CMakeLists.txt). The kernel maps a program's code in blocks
around each page it touches; spread over the whole binary, the start-up's
functions make most of the code resident, together they make a few hundred
kilobytes. A function missing from the list (new or renamed since the list was
written) is only placed elsewhere, so the list needs writing again only when
start-up has changed much:

    scripts/startup-order.py build/dev/src/app/kestrix
"""
import os
import re
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUT = os.path.join(ROOT, "src", "app", "startup-order.txt")


def functions_run(program, extra_env):
    """The mangled names of the program's functions run, in callgrind's order."""
    with tempfile.TemporaryDirectory() as home:
        env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=home, XDG_DATA_HOME=home,
                   KX_SETTINGS_FILE=os.path.join(home, "settings.kxreg"), QT_QPA_PLATFORM="offscreen")
        env.update(extra_env)
        out = os.path.join(home, "callgrind.out")
        subprocess.run(["valgrind", "--tool=callgrind", "--demangle=no", "--callgrind-out-file=" + out,
                        program], env=env, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        objects, names, current, found = {}, {}, None, []
        binary = os.path.realpath(program)
        with open(out) as f:
            for line in f:
                m = re.match(r"^(c?ob)=\((\d+)\)(?: (.*))?$", line.rstrip("\n"))
                if m:
                    if m.group(3):
                        objects[m.group(2)] = m.group(3)
                    if m.group(1) == "ob":
                        current = objects[m.group(2)]
                    continue
                m = re.match(r"^(c?fn)=\((\d+)\)(?: (.*))?$", line.rstrip("\n"))
                if m:
                    if m.group(3):
                        names[m.group(2)] = m.group(3)
                    # callgrind marks a function's recursive entries "name'2"
                    name = re.sub(r"'\d+$", "", names[m.group(2)])
                    if m.group(1) == "fn" and current == binary and not name.startswith("0x"):
                        found.append(name)
        return found


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    program = sys.argv[1]
    with tempfile.TemporaryDirectory() as shots:
        runs = [{"KX_EXIT_WHEN_SHOWN": "1"},  # up to the window shown: what the start-up benchmark measures
                # then its first paint and the logon dialog drawn over it
                {"KX_SCREENSHOT": os.path.join(shots, "shot.png"), "KX_SCREENSHOT_DELAY": "3000"}]
        order, seen = [], set()
        for extra in runs:
            for name in functions_run(program, extra):
                if name not in seen:
                    seen.add(name)
                    order.append(name)
    with open(OUT, "w") as f:
        f.write("\n".join(order) + "\n")
    print(f"{len(order)} functions written to {os.path.relpath(OUT, ROOT)}")


if __name__ == "__main__":
    main()
