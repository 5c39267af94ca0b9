#!/usr/bin/env python3
"""Drives the real program under a real window manager (openbox on Xvfb).

Checks what only a window manager shows:
- the results window's first show allows for the frame: its outer size, frame included, is
  715 x 437, and its top fields are as wide, relative to the framed window, as after any later
  resize;
- minimising the program from the editor, restoring the results window as a taskbar does and
  closing it, then starting another job shows the results window normal (mapped, WM_STATE Normal,
  not _NET_WM_STATE_HIDDEN), not minimised with the main window hidden.
Screenshots go to the output folder.

Usage: e2e_window_manager.py PATH_TO_QUANDREL OUTPUT_FOLDER
Exit 0: passed; 1: failed; 77: a needed tool (openbox among them) is missing.
"""

import os
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_replace_restore import (  # noqa: E402  the shared driver of the real-window checks
    BTN_REPLACE_NOW, CMB_EXT_NAME, CMB_FIND_CONTENT, CMB_REPLACE_CONTENT, CMB_REPLACE_PATH,
    EDITOR_TITLE, FIRST_RESULT_ROW, MAIN_TITLE, REPLACE_RESULTS, SKIP, STEP_TIMEOUT, Failure, Session,
    check, close_results, make_tree, read, wait_for, wait_job_end, tools_missing, wait_program_end)

CONVERT = "/usr/bin/convert"  # the "convert" on the PATH may be a stand-in
SILVER = (192, 192, 192)      # the read-only fields' background
TITLE_ROW = 11 + 12           # a pixel row through edtTitle (top 11, height 24)


def prop(x, window, name):
    code, out = x.run("xprop", "-id", str(window), name)
    return out if code == 0 else ""


def wm_state(x, window):
    """"Normal", "Iconic", "Withdrawn" or "" from the ICCCM WM_STATE the window manager sets."""
    for line in prop(x, window, "WM_STATE").splitlines():
        if "window state:" in line:
            return line.split(":", 1)[1].strip()
    return ""


def hidden(x, window):
    return "_NET_WM_STATE_HIDDEN" in prop(x, window, "_NET_WM_STATE")


def frame_extents(x, window):
    """(left, right, top, bottom) of the frame openbox draws around the window."""
    out = prop(x, window, "_NET_FRAME_EXTENTS")
    check("=" in out, f"no _NET_FRAME_EXTENTS on window {window}: {out!r}")
    return tuple(int(v) for v in out.split("=", 1)[1].split(","))


def field_right_edge(x, window, path):
    """The last silver pixel of edtTitle's row in a screenshot of the window's client area."""
    x.screenshot(window, path)
    code, out = x.run(CONVERT, path, "-crop", f"{x.geometry(window)[0]}x1+0+{TITLE_ROW}", "+repage", "txt:-")
    check(code == 0, f"cannot read the pixels of {path}")
    edge = -1
    for line in out.splitlines():
        if line.startswith("#"):
            continue
        position, _, rest = line.partition(":")
        colour = rest.split(")")[0].strip(" (").split(",")[:3]
        if tuple(round(float(c)) for c in colour) == SILVER:
            edge = max(edge, int(position.split(",")[0]))
    check(edge > 75, f"edtTitle not found in {path}")
    return edge


def outer_size(x, window):
    left, right, top, bottom = frame_extents(x, window)
    width, height = x.geometry(window)
    return width + left + right, height + top + bottom


def outer_width(x, window):
    return outer_size(x, window)[0]


def start_replace(x, main, tree, find, replace):
    x.type_into(main, CMB_REPLACE_PATH, tree)
    x.type_into(main, CMB_FIND_CONTENT, find)
    x.type_into(main, CMB_REPLACE_CONTENT, replace)
    x.type_into(main, CMB_EXT_NAME, "*.txt")
    x.click(main, BTN_REPLACE_NOW)


def wait_state(x, window, state, what):
    wait_for(x, lambda: wm_state(x, window) == state, f"{what}: WM_STATE is {wm_state(x, window)!r}, "
             f"not {state!r}")


def scenario(x, app, tree, shots):
    main = x.wait_window(MAIN_TITLE)
    start_replace(x, main, tree, "hello", "goodbye")
    results = x.wait_window(REPLACE_RESULTS)
    wait_for(x, lambda: b"goodbye" in read(os.path.join(tree, "b.txt")), "Replace did not rewrite b.txt")
    wait_job_end(x, results, "the Replace job")

    # First show: 715 x 437 with the frame openbox draws, and the fields 100 pixels narrower than
    # the framed window, as after a resize.
    try:
        wait_for(x, lambda: outer_size(x, results) == (715, 437), "the results window's outer size")
    except Failure:
        raise Failure(f"the results window's first outer size is {outer_size(x, results)}, not (715, 437)")
    # The program has taken in the frame and the size it came to, and painted the fields' widths.
    x.sync(results)
    x.run("import", "-window", "root", os.path.join(shots, "wm-0-first-show-screen.png"))
    print(f"screenshot: {os.path.join(shots, 'wm-0-first-show-screen.png')}")
    width, height = x.geometry(results)
    first_gap = outer_width(x, results) - field_right_edge(x, results, os.path.join(shots, "wm-1-first-show.png"))
    x.xdotool("windowsize", str(results), str(width + 40), str(height))
    wait_for(x, lambda: x.geometry(results)[0] == width + 40, "the results window did not grow")
    x.xdotool("windowsize", str(results), str(width), str(height))
    wait_for(x, lambda: x.geometry(results)[0] == width, "the results window did not shrink back")
    x.sync(results)
    later_gap = outer_width(x, results) - field_right_edge(x, results, os.path.join(shots, "wm-2-resized.png"))
    check(first_gap == later_gap,
          f"first show: the fields end {first_gap} pixels before the frame's right edge, later {later_gap}")

    # Minimise the program from the editor: every window goes with it.
    x.double_click(results, FIRST_RESULT_ROW)
    editor = x.wait_window(EDITOR_TITLE)
    x.xdotool("windowminimize", str(editor))
    wait_state(x, editor, "Iconic", "the editor after its minimise")
    wait_state(x, results, "Iconic", "the results window after the editor's minimise")

    # Restore the results window as a taskbar does, then close it: the main window comes back.
    x.xdotool("windowactivate", str(results))
    wait_state(x, results, "Normal", "the results window after its restore")
    main = close_results(x, results, MAIN_TITLE)

    # The next job's results window must open normal.
    start_replace(x, main, tree, "goodbye", "hello")
    results = x.wait_window(REPLACE_RESULTS)
    wait_state(x, results, "Normal", "the next job's results window")
    check(not hidden(x, results), "the next job's results window is _NET_WM_STATE_HIDDEN")
    x.wait_hidden(main, "the main window during the second job")
    wait_for(x, lambda: b"hello" in read(os.path.join(tree, "b.txt")), "the second Replace did not run")
    wait_job_end(x, results, "the second Replace job")
    x.run("import", "-window", "root", os.path.join(shots, "wm-3-second-job-screen.png"))
    print(f"screenshot: {os.path.join(shots, 'wm-3-second-job-screen.png')}")

    main = close_results(x, results, MAIN_TITLE)
    x.ask_close(main)
    wait_program_end(app, "when its main window was closed")


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    program, shots = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    if tools_missing("xprop", "openbox", CONVERT):
        return SKIP
    os.makedirs(shots, exist_ok=True)

    session = Session("quandrel-e2e-wm-")
    make_tree(session.tree)
    try:
        x = session.start_x()
        # The window manager, with its own settings folder so that the user's play no part.
        wm_env = dict(session.env, XDG_CONFIG_HOME=os.path.join(session.work, "wm-config"))
        session.processes.append(subprocess.Popen(["openbox", "--sm-disable"], env=wm_env,
                                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        wait_for(x, lambda: "_NET_SUPPORTING_WM_CHECK(WINDOW)" in x.run("xprop", "-root")[1],
                 "openbox did not start")
        app = session.start_program(program, os.path.join(shots, "quandrel-wm.log"))
        scenario(x, app, session.tree, shots)
        print("passed")
        return 0
    except Failure as failure:
        session.report(failure, os.path.join(shots, "wm-failure.png"))
        return 1
    finally:
        session.close()


if __name__ == "__main__":
    sys.exit(main())
