#!/usr/bin/env python3
"""The added options area in the real program in a real X server: fills 排除, ticks 全字匹配 and
遵循 .gitignore, runs a Find and a Replace with a format list, and checks on disk that only the
chosen files changed and that the settings file remembers the choices. Screenshots of the main
window with the options and of both results windows go to the output folder.

Usage: e2e_selection.py PATH_TO_QUANDREL OUTPUT_FOLDER
Exit 0: passed; 1: failed; 77: a needed tool is missing (CTest reports it as skipped).
"""

import os
import shutil
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_replace_restore import (  # noqa: E402  the shared driver of the real-window checks
    BTN_FIND, BTN_FIND_NOW, BTN_REPLACE_NOW, CMB_EXT_NAME, CMB_FIND_CONTENT,
    CMB_FIND_FIND_CONTENT, CMB_FIND_PATH, CMB_REPLACE_CONTENT, CMB_REPLACE_PATH, FIND_RESULTS,
    FIRST_RESULT_ROW, MAIN_TITLE, PANEL, REPLACE_RESULTS, SKIP, TOP, Failure, Session, at, check,
    close_results, read, wait_job_end, tools_missing, wait_program_end)

BTN_REPLACE = at(TOP, 14 + 37, 9 + 12)
OPTIONS = (11, 366)  # the added options area, below the panels
CMB_EXCLUDE = at(OPTIONS, 79 + 100, 7 + 12)
CHK_WHOLE_WORD = at(OPTIONS, 18 + 8, 37 + 8)
CHK_GITIGNORE = at(OPTIONS, 124 + 8, 37 + 8)
CMB_FIND_EXT_NAME = at(PANEL, 79 + 50, 82 + 12)
CHK_FIND_SUB_FOLDER = at(PANEL, 235 + 8, 137 + 8)
CHK_REPLACE_SUB_FOLDER = at(PANEL, 323 + 8, 153 + 8)

FILES = {
    ".git/HEAD": b"ref: refs/heads/id\n",
    ".gitignore": b"ignored.c\n",
    "src/a.c": b"int id; int valid; idle(id);\n",
    "src/a_test.c": b"id\n",
    "src/ignored.c": b"id\n",
    "build/gen.c": b"id\n",
    "notes.txt": b"id\n",
}


def scenario(x, app, tree, shots):
    main = x.wait_window(MAIN_TITLE)
    # The options stay for the next job: fill them once.
    x.type_into(main, CMB_EXCLUDE, "build/; node_modules/")
    x.click(main, CHK_WHOLE_WORD)
    x.click(main, CHK_GITIGNORE)

    x.click(main, BTN_FIND)
    x.type_into(main, CMB_FIND_PATH, tree)
    x.type_into(main, CMB_FIND_FIND_CONTENT, "id")
    x.type_into(main, CMB_FIND_EXT_NAME, "*.c; *.txt")
    x.click(main, CHK_FIND_SUB_FOLDER)
    x.sync(main)
    x.screenshot(main, os.path.join(shots, "s1-main-find-options.png"))
    x.click(main, BTN_FIND_NOW)
    results = x.wait_window(FIND_RESULTS)
    wait_job_end(x, results, "the Find job")
    x.click(results, FIRST_RESULT_ROW)
    x.sync(results)
    x.screenshot(results, os.path.join(shots, "s2-results-find.png"))
    main = close_results(x, results, MAIN_TITLE)

    x.click(main, BTN_REPLACE)
    x.type_into(main, CMB_REPLACE_PATH, tree)
    x.type_into(main, CMB_FIND_CONTENT, "id")
    x.type_into(main, CMB_REPLACE_CONTENT, "key")
    x.type_into(main, CMB_EXT_NAME, "*.c;!*_test.c")
    x.click(main, CHK_REPLACE_SUB_FOLDER)
    x.sync(main)
    x.screenshot(main, os.path.join(shots, "s3-main-replace-options.png"))
    x.click(main, BTN_REPLACE_NOW)
    results = x.wait_window(REPLACE_RESULTS)
    wait_job_end(x, results, "the Replace job")
    x.screenshot(results, os.path.join(shots, "s4-results-replace.png"))
    a = read(os.path.join(tree, "src/a.c"))
    check(a == b"int key; int valid; idle(key);\n", f"src/a.c after the Replace: {a!r}")
    for name in FILES:
        if name != "src/a.c":
            check(read(os.path.join(tree, name)) == FILES[name], f"{name} changed by the Replace")
    main = close_results(x, results, MAIN_TITLE)


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    program, shots = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    if tools_missing():
        return SKIP
    os.makedirs(shots, exist_ok=True)
    session = Session("quandrel-e2e-sel-")
    for name, data in FILES.items():
        path = os.path.join(session.tree, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
    try:
        x = session.start_x()
        app = session.start_program(program, os.path.join(shots, "quandrel-sel.log"))
        scenario(x, app, session.tree, shots)
        settings = read(os.path.join(session.config, "Morvane.ini"))
        for line in (b"Exclude=build/; node_modules/", b"WholeWord=1", b"GitIgnore=1", b"IncludeVcs=0"):
            check(line in settings, f"the settings file lacks {line!r}")
        print("passed")
        return 0
    except Failure as failure:
        session.report(failure, os.path.join(shots, "sel-failure.png"))
        return 1
    finally:
        session.close()


if __name__ == "__main__":
    sys.exit(main())
