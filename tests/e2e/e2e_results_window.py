#!/usr/bin/env python3
"""Drives the results window's list tools in a real X server (Xvfb, xcb), as a person would.

Finds a text in a small folder whose names mix letter case, then in the results window:
- at its start size (715 x 437) every column, 次数 and 备注 included, is in sight;
- the names and folders show as on disk (ReadMe.TXT, not readme.txt);
- a click on the 文件名 header sorts the rows by name;
- the 导出 button opens its menu; its CSV entry asks for a file name in the file dialog and
  writes the list there, UTF-8 with a byte-order mark, names as on disk.
Screenshots of each step go to the output folder.

Usage: e2e_results_window.py PATH_TO_QUANDREL OUTPUT_FOLDER
Exit 0: passed; 1: failed; 77: a needed tool is missing (CTest reports it as skipped).
"""

import os
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_replace_restore import (  # noqa: E402  the shared driver of the real-window checks
    BTN_EXIT, BTN_FIND, BTN_FIND_NOW, CMB_FIND_FIND_CONTENT, CMB_FIND_PATH, FIND_RESULTS, MAIN_TITLE,
    SKIP, STEP_TIMEOUT, Failure, Session, check, close_results, read, wait_for, wait_job_end, tools_missing, wait_program_end)

EXPORT_TITLE = "导出结果"
# The results window's client positions: 导出 sits at the left of the bottom strip (margins 8
# and 4, 75 x 25); the headers run along the top of the list, below the 130-pixel panel.
BTN_EXPORT = (8 + 37, 437 - 4 - 12)
NAME_HEADER = (50 + 50 + 40, 130 + 10)

FILES = {
    "ReadMe.TXT": b"hello readme\r\n",
    "u10_chooseDirectory.3tk.txt": b"hello hello\r\n",
    "b10.txt": b"hello b10\r\n",
    "b9.txt": b"hello b9\r\n",
    "plain.txt": b"nothing\r\n",
}


def window_titled(x, title):
    """A visible window with exactly this title (dialog titles are Chinese, so compared here)."""
    deadline = time.monotonic() + STEP_TIMEOUT
    while time.monotonic() < deadline:
        x.alive()
        for window in x.visible_windows("."):
            if x.title(window) == title:
                return window
        time.sleep(0.1)
    raise Failure(f'no visible window titled "{title}" within {STEP_TIMEOUT:.0f}s')


def screen_below(x, window, path, extra):
    """A screenshot of the window and of `extra` pixels below it, where its popup menus open."""
    values = dict(line.partition("=")[::2] for line in x.xdotool("getwindowgeometry", "--shell", str(window)).split())
    left, top, width, height = (int(values[k]) for k in ("X", "Y", "WIDTH", "HEIGHT"))
    code, _ = x.run("import", "-window", "root", "-crop", f"{width}x{height + extra}+{left}+{top}", "+repage", path)
    check(code == 0 and os.path.getsize(path) > 0, f"screenshot {path} failed")
    print(f"screenshot: {path}")


def scenario(x, app, tree, shots):
    main = x.wait_window(MAIN_TITLE)
    x.click(main, BTN_FIND)
    x.type_into(main, CMB_FIND_PATH, tree)
    x.type_into(main, CMB_FIND_FIND_CONTENT, "hello")
    x.click(main, BTN_FIND_NOW)
    results = x.wait_window(FIND_RESULTS)
    check(x.geometry(results) == (715, 437), f"results window is {x.geometry(results)}, not (715, 437)")
    wait_job_end(x, results, "the Find job")
    x.sync(results)
    x.screenshot(results, os.path.join(shots, "results-1-start-size.png"))

    x.click(results, NAME_HEADER)
    x.sync(results)
    x.screenshot(results, os.path.join(shots, "results-2-sorted-by-name.png"))

    x.click(results, BTN_EXPORT)
    x.sync(results)  # the menu is open and painted
    screen_below(x, results, os.path.join(shots, "results-3-export-menu.png"), 80)
    x.xdotool("key", "Down", "Return")  # its first entry: CSV
    dialog = window_titled(x, EXPORT_TITLE)
    x.wait_focus(dialog, "the export file dialog")
    x.sync(dialog)
    x.screenshot(dialog, os.path.join(shots, "results-4-export-dialog.png"))
    # The dialog opens in the job's folder; the name alone is enough.
    x.xdotool("type", "--delay", "8", "export")
    x.xdotool("key", "Return")
    exported = os.path.join(tree, "export.csv")  # the suffix added for the CSV entry
    wait_for(x, lambda: os.path.exists(exported), "the CSV file was not written")
    x.wait_hidden(dialog, "the export dialog after Save")

    data = read(exported)
    check(data.startswith(b"\xef\xbb\xbf"), f"no UTF-8 byte-order mark: {data[:16]!r}")
    lines = data[3:].decode("utf-8").split("\r\n")
    check(lines[0] == "序号,状态,文件名,扩展名,路径,日期,备注,次数,完整路径", f"CSV header: {lines[0]!r}")
    names = [line.split(",")[2] for line in lines[1:] if line]
    # Sorted by name as shown (digit runs by value, case aside), names as on disk.
    check(names == ["b9.txt", "b10.txt", "ReadMe.TXT", "u10_chooseDirectory.3tk.txt"], f"CSV names: {names}")
    folder = tree.rstrip("/") + "/"
    check(all(line.split(",")[4] == folder for line in lines[1:] if line), f"CSV folders: {lines[1:]}")

    main = close_results(x, results, MAIN_TITLE)
    x.click(main, BTN_EXIT)
    wait_program_end(app, "after 退出")


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    program, shots = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    if tools_missing():
        return SKIP
    os.makedirs(shots, exist_ok=True)
    session = Session("quandrel-e2e-results-")
    # Mixed-case folder too: it must show as it is named.
    tree = os.path.join(session.tree, "Mixed Case")
    for name, data in FILES.items():
        os.makedirs(tree, exist_ok=True)
        with open(os.path.join(tree, name), "wb") as f:
            f.write(data)
    try:
        x = session.start_x()
        app = session.start_program(program, os.path.join(shots, "quandrel-results.log"))
        scenario(x, app, tree, shots)
        print("passed")
        return 0
    except Failure as failure:
        session.report(failure, os.path.join(shots, "results-failure.png"))
        return 1
    finally:
        session.close()


if __name__ == "__main__":
    sys.exit(main())
