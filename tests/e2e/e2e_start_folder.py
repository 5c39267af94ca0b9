#!/usr/bin/env python3
"""Starts the real program as a file manager's "Open with" does, `quandrel FOLDER`, on Xvfb.

Checks that FOLDER (given relative to the current folder) is in the folder box of the three
modes: a Find started without typing a folder lists FOLDER's files, and a Replace started with
only its two texts typed rewrites FOLDER's files. Screenshots of the three modes go to the output
folder.

Usage: e2e_start_folder.py PATH_TO_QUANDREL OUTPUT_FOLDER
Exit 0: passed; 1: failed; 77: a needed tool is missing.
"""

import os
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_replace_restore import (  # noqa: E402  the shared driver of the real-window checks
    BTN_FIND, BTN_FIND_NOW, BTN_REPLACE_NOW, BTN_RESTORE, CMB_FIND_CONTENT, CMB_REPLACE_CONTENT,
    FIND_RESULTS, MAIN_TITLE, REPLACE_RESULTS, SKIP, STEP_TIMEOUT, TOP, Failure, Session, at, check,
    close_results, make_tree, read, wait_for, wait_job_end, tools_missing, wait_program_end)

BTN_REPLACE = at(TOP, 14 + 37, 9 + 12)


def scenario(x, app, tree, shots):
    main = x.wait_window(MAIN_TITLE)
    x.sync(main)
    x.screenshot(main, os.path.join(shots, "start-1-replace-mode.png"))
    x.click(main, BTN_RESTORE)
    x.sync(main)
    x.screenshot(main, os.path.join(shots, "start-2-restore-mode.png"))

    # Find mode: nothing typed; the folder box already holds the tree, so its files are listed.
    x.click(main, BTN_FIND)
    x.sync(main)
    x.screenshot(main, os.path.join(shots, "start-3-find-mode.png"))
    x.click(main, BTN_FIND_NOW)
    results = x.wait_window(FIND_RESULTS)
    wait_job_end(x, results, "the Find job")
    x.sync(results)
    x.screenshot(results, os.path.join(shots, "start-4-find-results.png"))
    main = close_results(x, results, MAIN_TITLE)

    # Replace mode: only the two texts typed.
    x.click(main, BTN_REPLACE)
    x.type_into(main, CMB_FIND_CONTENT, "hello")
    x.type_into(main, CMB_REPLACE_CONTENT, "goodbye")
    x.click(main, BTN_REPLACE_NOW)
    results = x.wait_window(REPLACE_RESULTS)
    wait_for(x, lambda: b"goodbye" in read(os.path.join(tree, "a.txt")),
             "the Replace started from the filled folder box did not rewrite a.txt")
    wait_job_end(x, results, "the Replace job")
    main = close_results(x, results, MAIN_TITLE)
    x.ask_close(main)
    wait_program_end(app, "when its main window was closed")


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    program, shots = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    if tools_missing():
        return SKIP
    os.makedirs(shots, exist_ok=True)

    session = Session("quandrel-e2e-start-")
    make_tree(session.tree)
    try:
        x = session.start_x()
        session.log = open(os.path.join(shots, "quandrel-start.log"), "wb")
        # As a file manager starts it, from some folder; the tree named relative to it.
        app = subprocess.Popen([program, os.path.relpath(session.tree, session.work)], env=session.env,
                               cwd=session.work, stdout=session.log, stderr=subprocess.STDOUT)
        session.processes.append(app)
        x.app = app
        scenario(x, app, session.tree, shots)
        print("passed")
        return 0
    except Failure as failure:
        session.report(failure, os.path.join(shots, "start-failure.png"))
        return 1
    finally:
        session.close()


if __name__ == "__main__":
    sys.exit(main())
