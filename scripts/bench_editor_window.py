#!/usr/bin/env python3
"""Times a 50 MiB file's load in the program's own editor window, on Xvfb with openbox, and runs
bench_editor in the same X session (its window on the same display) for comparison.

Not a test: a measurement to run by hand after a build with -DQUANDREL_BUILD_BENCHMARKS=ON.

    scripts/bench_editor_window.py build/app/quandrel build/editor/bench/bench_editor

The program finds the file with a Find job, the file is opened from the results list by a double
click, and the time runs until the editor's line-count panel changes, which it does once the
whole text is in. The panel is read from screenshots taken as fast as `import` allows (about
every 0.1 s), so the figure is good to about a tenth of a second.
"""

import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
from e2e_replace_restore import (  # noqa: E402  the shared driver of the real-window checks
    BTN_EXIT, MAIN_TITLE, EDITOR_TITLE, FIRST_RESULT_ROW, Failure, Session, wait_for)

FIND_MODE = (11 + 89 + 37, 10 + 9 + 12)  # btnFind in the mode bar
FIND_PATH = (11 + 79 + 100, 60 + 16 + 12)
FIND_TEXT = (11 + 79 + 100, 60 + 49 + 12)
FIND_FORMAT = (11 + 79 + 50, 60 + 82 + 12)
FIND_NOW = (11 + 389 + 37, 60 + 49 + 29)
FIND_RESULTS = "Quandrel - 查找结果"


def make_file(path):
    """50 MiB of 1 KiB blocks, one NEEDLE each, CR LF lines, as bench_editor makes them."""
    block = bytearray(b"NEEDLE ")
    for line in range(1, 13):
        block += b"abcd" * ((line * 80 - 2 - len(block)) // 4)
        block += b" " * (line * 80 - 2 - len(block)) + b"\r\n"
    block += b"abcd" * ((1022 - len(block)) // 4)
    block += b" " * (1022 - len(block)) + b"\r\n"
    with open(path, "wb") as f:
        f.write(bytes(block) * (50 * 1024))


def cpu_seconds(pid):
    """User and system CPU time the process has used so far."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def panel0(x, editor, height, shot):
    """The pixels of the line-count panel (120 pixels wide, at the bottom left)."""
    code, _ = x.run("import", "-window", str(editor), "-crop", f"120x19+0+{height - 19}", "+repage", shot)
    if code != 0:
        return None
    with open(shot, "rb") as f:
        return f.read()


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    program, bench = (os.path.abspath(a) for a in sys.argv[1:])
    session = Session("quandrel-bench-window-")
    make_file(os.path.join(session.tree, "big.txt"))
    try:
        x = session.start_x()
        wm_env = dict(session.env, XDG_CONFIG_HOME=os.path.join(session.work, "wm-config"))
        session.processes.append(subprocess.Popen(["openbox", "--sm-disable"], env=wm_env,
                                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        wait_for(x, lambda: "_NET_SUPPORTING_WM_CHECK(WINDOW)" in x.run("xprop", "-root")[1],
                 "openbox did not start")

        print("== bench_editor, UTF-8, its window on the same display (xcb)")
        out = subprocess.run([bench, "UTF-8"], env=dict(session.env, QT_QPA_PLATFORM="xcb"),
                             capture_output=True, timeout=300)
        print(out.stdout.decode("utf-8", "replace"))

        print("== the program's own editor window")
        app = session.start_program(program, os.path.join(session.work, "quandrel.log"))
        main_window = x.wait_window(MAIN_TITLE)
        x.click(main_window, FIND_MODE)
        x.type_into(main_window, FIND_PATH, session.tree)
        x.type_into(main_window, FIND_TEXT, "NEEDLE")
        x.type_into(main_window, FIND_FORMAT, "*.txt")
        x.click(main_window, FIND_NOW)
        results = x.wait_window(FIND_RESULTS)
        time.sleep(3)  # the job reads the file once; its row is in well before this
        shot = os.path.join(session.work, "panel.png")
        cpu_start = cpu_seconds(app.pid)
        x.double_click(results, FIRST_RESULT_ROW)
        start = time.monotonic()
        editor = x.wait_window(EDITOR_TITLE)
        shown = time.monotonic() - start
        height = x.geometry(editor)[1]
        before = panel0(x, editor, height, shot)
        # A look every quarter of a second: a busy loop of screenshots would take the CPU the
        # program needs on a small machine.
        while panel0(x, editor, height, shot) == before:
            if time.monotonic() - start > 120:
                raise Failure("the load did not end within 120 s")
            time.sleep(0.25)
        loaded = time.monotonic() - start
        cpu = cpu_seconds(app.pid) - cpu_start
        print(f"window shown after {shown:.2f} s (double click to a mapped editor)")
        print(f"whole text in after {loaded:.2f} s, to within 0.3 s (cpu {cpu:.2f} s, the double click included)")
        x.ask_close(editor)
        app.kill()
        return 0
    except Failure as failure:
        session.report(failure, os.path.join(session.work, "failure.png"))
        return 1
    finally:
        session.close()


if __name__ == "__main__":
    sys.exit(main())
