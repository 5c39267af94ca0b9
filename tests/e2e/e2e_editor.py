#!/usr/bin/env python3
"""Drives the editor of the real program under a real window manager (openbox on Xvfb).

Checks what a user of the editor meets, with real windows, focus and keys:
- another program changes the open file: switching away and back reads an unmodified document
  again (the change is kept by the next save); a modified one asks whether to read it again, and
  a save over the change asks before it writes;
- closing the editor and 退出 with unsaved text ask 是/否/取消, and Escape keeps everything;
- after the find dialog's "not found" message, Enter goes to the dialog again, never to the text.
Screenshots of every window and question go to the output folder.

Usage: e2e_editor.py PATH_TO_QUANDREL OUTPUT_FOLDER
Exit 0: passed; 1: failed; 77: a needed tool (openbox among them) is missing.
"""

import os
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_replace_restore import (  # noqa: E402  the shared driver of the real-window checks
    BTN_EXIT, BTN_REPLACE_NOW, CMB_EXT_NAME, CMB_FIND_CONTENT, CMB_REPLACE_CONTENT, CMB_REPLACE_PATH,
    EDITOR_TITLE, FIRST_RESULT_ROW, MAIN_TITLE, REPLACE_RESULTS, SKIP, STEP_TIMEOUT, Failure, Session,
    check, close_results, read, wait_for, wait_job_end, tools_missing, wait_program_end)

MESSAGE_TITLE = "Quandrel"      # every question and message of the program
TEXT_AREA = (200, 150)          # a point inside the editor's text, below its 38-pixel top bar
RESULTS_FIELDS = (300, 20)      # a point on the results window's top panel
MAIN_TITLE_PANEL = (11 + 420, 10 + 20)  # the mode title at the right of the main window's bar
# The text's second line in the editor: right of the caret's column, below the first line.
SECOND_LINE = (8, 60, 300, 74)


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def replace_outside(path, data):
    """Another program's save: a new file renamed over the old one."""
    write(path + ".tmp", data)
    os.replace(path + ".tmp", path)


def window_titled(x, title):
    """A visible window with exactly this title (also the dialogs, whose titles are Chinese)."""
    deadline = time.monotonic() + STEP_TIMEOUT
    while time.monotonic() < deadline:
        x.alive()
        for window in x.visible_windows("."):
            if x.title(window) == title:
                return window
        time.sleep(0.1)
    raise Failure(f'no visible window titled "{title}" within {STEP_TIMEOUT:.0f}s')


def question_shown(x):
    return any(x.title(w) == MESSAGE_TITLE for w in x.visible_windows("."))


def no_window_titled(x, title, seconds=1.0):
    """True when no window of this title shows up for a while.

    Not a wait: it proves that something does not happen, so it has to look for some time. The
    caller first waits until the program has handled what could bring the window; the time here
    is left for the window manager to map one the program has asked for."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        x.alive()
        if any(x.title(w) == title for w in x.visible_windows(".")):
            return False
        time.sleep(0.1)
    return True


def key(x, *keys):
    x.xdotool("key", "--clearmodifiers", *keys)


def has_text(x, window, area):
    """Whether the area of the window shows dark (text) pixels."""
    return any(max(p) < 100 for p in x.shot(window).region(*area))


def activate(x, window, point=None, asks=False):
    """Gives the window the focus as a user switching windows does: the window manager raises and
    activates it (asked again while a busy machine is slow to), then a click on a harmless point
    of it. When the focus brings a question, the question takes it instead."""
    def active():
        return (x.run("xdotool", "getactivewindow")[1].strip() == str(window)
                and x.focused() == window)

    deadline = time.monotonic() + STEP_TIMEOUT
    while True:
        x.alive()
        x.run("xdotool", "windowactivate", str(window))
        # Polled, and the request repeated now and then: the window manager may drop one.
        again = time.monotonic() + 2
        while time.monotonic() < again and not active() and not (asks and question_shown(x)):
            time.sleep(0.1)
        if active() or (asks and question_shown(x)):
            break
        if time.monotonic() > deadline:
            raise Failure(f"window {window} did not become active within {STEP_TIMEOUT:.0f}s")
    if point is not None and not asks:
        x.click(window, point)


def answer(x, keys, shot, what, ends_program=False):
    """Waits for the program's question, takes its picture, answers it with the keys."""
    box = window_titled(x, MESSAGE_TITLE)
    x.wait_focus(box, what)  # the answer must reach the question
    x.sync(box)  # painted
    x.screenshot(box, shot)
    key(x, *keys)
    if not ends_program:
        x.wait_hidden(box, f"{what} after its answer")


def scenario(x, app, tree, shots):
    note = os.path.join(tree, "note.txt")
    main = x.wait_window(MAIN_TITLE)
    x.type_into(main, CMB_REPLACE_PATH, tree)
    x.type_into(main, CMB_FIND_CONTENT, "hello")
    x.type_into(main, CMB_REPLACE_CONTENT, "goodbye")
    x.type_into(main, CMB_EXT_NAME, "*.txt")
    x.click(main, BTN_REPLACE_NOW)
    results = x.wait_window(REPLACE_RESULTS)
    wait_for(x, lambda: read(note) == b"goodbye one\r\n", "Replace did not rewrite note.txt")
    wait_job_end(x, results, "the Replace job")

    x.double_click(results, FIRST_RESULT_ROW)
    editor = x.wait_window(EDITOR_TITLE)
    # The editor has the file and has had the focus, and so its look at the disk on activation,
    # before the other program writes: the change must be found on the way back, not now.
    activate(x, editor)
    x.sync(editor)
    check(not has_text(x, editor, SECOND_LINE), "the editor shows a second line before the append")

    # 1a. Another program appends a line to the unmodified document: back in the editor, the text
    # is read again, so a save keeps the line.
    write(note, b"goodbye one\r\nappended line\r\n")
    activate(x, results, RESULTS_FIELDS)
    activate(x, editor, TEXT_AREA)
    wait_for(x, lambda: has_text(x, editor, SECOND_LINE) or question_shown(x),
             "the editor did not show the appended line")
    x.screenshot(editor, os.path.join(shots, "editor-1-read-again.png"))
    check(no_window_titled(x, MESSAGE_TITLE), "a question about an unmodified document")
    key(x, "ctrl+Home")
    x.xdotool("type", "X")
    key(x, "ctrl+s")
    wait_for(x, lambda: read(note) == b"Xgoodbye one\r\nappended line\r\n",
             f"the save lost the appended line: {read(note)!r}")

    # 1b. A modified document asks before it reads the change; 否 keeps the text, and the save
    # then asks before it writes over the change; 否 leaves the other program's text.
    x.xdotool("type", "Y")
    x.sync(editor)  # the document is modified before the other program writes
    replace_outside(note, b"changed by another program\r\n")
    activate(x, results, RESULTS_FIELDS)
    activate(x, editor, TEXT_AREA, asks=True)
    answer(x, ["Escape"], os.path.join(shots, "editor-2-reload-question.png"), "the reload question")
    activate(x, editor, TEXT_AREA)
    key(x, "ctrl+s")
    answer(x, ["Escape"], os.path.join(shots, "editor-3-save-question.png"), "the save-over question")
    x.sync(editor)  # the save has done all it does after the answer
    check(read(note) == b"changed by another program\r\n", f"the save wrote over the change: {read(note)!r}")

    # 2a. Closing the editor with unsaved text asks 是/否/取消; Escape keeps the window and text.
    x.ask_close(editor)
    answer(x, ["Escape"], os.path.join(shots, "editor-4-close-question.png"), "the close question")
    x.sync(editor)  # the close has done all it does after the answer; a hide would show by now
    check(editor in x.visible_windows("^Quandrel"), "Escape at the close question hid the editor")

    # 3. Find "one" (selected), then again: not found. Enter closes the message, and the next
    # Enter goes to the find dialog (another "not found"), never to the selected text.
    activate(x, editor, TEXT_AREA)
    key(x, "ctrl+Home")
    key(x, "ctrl+f")
    find = window_titled(x, "查找")
    activate(x, find)
    x.xdotool("type", "one")
    key(x, "Return")
    key(x, "Return")
    answer(x, ["Return"], os.path.join(shots, "editor-5-not-found.png"), "the not-found message")
    # The program gives the dialog the focus back: the next Enter is typed once it has it.
    x.wait_focus(find, "the find dialog after the not-found message")
    x.sync(find)
    x.screenshot(find, os.path.join(shots, "editor-6-find-dialog-after.png"))
    key(x, "Return")
    answer(x, ["Return"], os.path.join(shots, "editor-7-not-found-again.png"), "the second not-found message")
    x.wait_focus(find, "the find dialog after the second not-found message")
    key(x, "Escape")  # closes the find dialog
    x.wait_hidden(find, "the find dialog after Escape")
    x.sync(editor)
    x.screenshot(editor, os.path.join(shots, "editor-8-text-after-find.png"))

    # 2b. 退出 with unsaved text asks; Escape keeps the program, 否 ends it without writing.
    main = close_results(x, results, MAIN_TITLE)
    x.click(main, BTN_EXIT)
    answer(x, ["Escape"], os.path.join(shots, "editor-9-exit-question.png"), "the exit question")
    try:
        x.sync(main)  # the exit has done all it does after the answer
    except Failure:
        check(app.poll() is None, "Escape at the exit question ended the program")
        raise
    check(app.poll() is None, "Escape at the exit question ended the program")
    # The question brought the editor up, over the main window: back to the main window first.
    main = x.wait_window(MAIN_TITLE)
    activate(x, main, MAIN_TITLE_PANEL)
    x.click(main, BTN_EXIT)
    answer(x, ["alt+n"], os.path.join(shots, "editor-10-exit-question-no.png"), "the exit question",
           ends_program=True)
    wait_program_end(app, "after 退出 and 否")
    check(read(note) == b"changed by another program\r\n", f"note.txt changed at the end: {read(note)!r}")


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    program, shots = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    if tools_missing("xprop", "openbox"):
        return SKIP
    os.makedirs(shots, exist_ok=True)

    session = Session("quandrel-e2e-editor-")
    write(os.path.join(session.tree, "note.txt"), b"hello one\r\n")
    try:
        x = session.start_x()
        # The window manager, with its own settings folder so that the user's play no part.
        wm_env = dict(session.env, XDG_CONFIG_HOME=os.path.join(session.work, "wm-config"))
        session.processes.append(subprocess.Popen(["openbox", "--sm-disable"], env=wm_env,
                                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        wait_for(x, lambda: "_NET_SUPPORTING_WM_CHECK(WINDOW)" in x.run("xprop", "-root")[1],
                 "openbox did not start")
        app = session.start_program(program, os.path.join(shots, "quandrel-editor.log"))
        scenario(x, app, session.tree, shots)
        print("passed")
        return 0
    except Failure as failure:
        session.report(failure, os.path.join(shots, "editor-failure.png"))
        return 1
    finally:
        session.close()


if __name__ == "__main__":
    sys.exit(main())
