#!/usr/bin/env python3
"""Drives the real program in a real X server as a person would.

Starts its own Xvfb, starts quandrel with the xcb platform plugin and a throw-away HOME and
XDG_CONFIG_HOME, then with xdotool: fills the Replace panel, ticks backup, presses "开始替换",
waits for the results window, checks the files on disk, closes it; switches to Restore, restores
the backups, checks the files again; exits. A screenshot of every window goes to the output
folder. Afterwards the throw-away HOME must hold nothing but the settings file.

Usage: e2e_replace_restore.py PATH_TO_QUANDREL OUTPUT_FOLDER [--scale N]
With --scale N the program runs with QT_SCALE_FACTOR=N, as on a high-DPI screen, and every
position and size is taken N times.
Exit 0: passed; 1: failed; 77: a needed tool is missing (CTest reports it as skipped).
"""

import argparse
import ctypes
import os
import re
import select
import shutil
import subprocess
import sys
import tempfile
import time

SKIP = 77
# Every wait ends as soon as its condition holds; this only stops a wait for what never comes,
# so it is far beyond what a loaded machine or a sanitizer build needs.
STEP_TIMEOUT = 300.0

MAIN_TITLE = "Quandrel v2.6"
REPLACE_RESULTS = "Quandrel - 替换结果"
RESTORE_RESULTS = "Quandrel - 还原结果"
FIND_RESULTS = "Quandrel - 查找结果"
EDITOR_TITLE = "Quandrel - 文本编辑器"

# Client positions in the main window: the panels sit at 11,60 (mode panels) and 11,10 (button
# bar); each point is a little inside its control.
PANEL = (11, 60)
TOP = (11, 10)


def at(origin, x, y):
    return origin[0] + x, origin[1] + y


BTN_FIND = at(TOP, 89 + 37, 9 + 12)
BTN_RESTORE = at(TOP, 164 + 37, 9 + 12)
BTN_EXIT = at(TOP, 239 + 37, 9 + 12)
CMB_REPLACE_PATH = at(PANEL, 79 + 100, 16 + 12)
CMB_FIND_CONTENT = at(PANEL, 79 + 100, 49 + 12)
CMB_REPLACE_CONTENT = at(PANEL, 79 + 100, 82 + 12)
CMB_EXT_NAME = at(PANEL, 79 + 50, 117 + 12)
CHK_BACKUP_FILE = at(PANEL, 140 + 8, 153 + 8)
BTN_REPLACE_NOW = at(PANEL, 389 + 37, 49 + 29)
BTN_PREVIEW = at(PANEL, 389 + 37, 117 + 12)
CMB_FIND_PATH = at(PANEL, 79 + 100, 16 + 12)
CMB_FIND_FIND_CONTENT = at(PANEL, 79 + 100, 49 + 12)
BTN_FIND_NOW = at(PANEL, 389 + 37, 49 + 29)
CMB_RESTORE_PATH = at(PANEL, 79 + 100, 30 + 12)
CHK_RESTORE_FILE = at(PANEL, 18 + 8, 80 + 8)
BTN_RESTORE_NOW = at(PANEL, 189 + 37, 118 + 20)
# The first row of the results list: below the 130-pixel top panel and the column headers.
FIRST_RESULT_ROW = (120, 130 + 34)


class Failure(Exception):
    pass


def tools_missing(*extra):
    """True, after saying which, when a tool the real-window checks need is not installed."""
    missing = [tool for tool in ("Xvfb", "xdotool", "import") + extra if not shutil.which(tool)]
    if missing:
        print(f"skipped: {', '.join(missing)} not installed")
    return bool(missing)


def wait_program_end(app, after):
    """Waits for the program to end (after: what should have ended it) and checks its status."""
    try:
        code = app.wait(timeout=STEP_TIMEOUT)
    except subprocess.TimeoutExpired:
        raise Failure(f"the program did not end {after}")
    check(code == 0, f"the program ended with status {code}")


def check(condition, message):
    if not condition:
        raise Failure(message)


class ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong),
                ("send_event", ctypes.c_int), ("display", ctypes.c_void_p),
                ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]


class XEvent(ctypes.Union):
    _fields_ = [("xclient", ClientMessage), ("pad", ctypes.c_long * 24)]


CLIENT_MESSAGE = 33
STRUCTURE_NOTIFY_MASK = 1 << 17


class Shot:
    """A window's pixels as the X server holds them (a binary PPM from import)."""

    def __init__(self, ppm):
        header = re.match(rb"P6\s+(\d+)\s+(\d+)\s+255\s", ppm)
        check(header is not None, f"import gave no 8-bit PPM: {ppm[:20]!r}")
        self.width, self.height = int(header[1]), int(header[2])
        self.data = ppm[header.end():]
        check(len(self.data) >= 3 * self.width * self.height, "import gave a short PPM")

    def region(self, left, top, right, bottom):
        """The (r, g, b) pixels of [left, right) x [top, bottom), clipped to the image."""
        left, top = max(0, round(left)), max(0, round(top))
        right, bottom = min(self.width, round(right)), min(self.height, round(bottom))
        pixels = []
        for y in range(top, bottom):
            row = self.data[3 * (y * self.width + left):3 * (y * self.width + right)]
            pixels.extend(zip(row[0::3], row[1::3], row[2::3]))
        return pixels


class X:
    """xdotool, import and the X messages the checks send, for one display."""

    def __init__(self, display, env, scale):
        self.display = display
        self.env = env
        self.scale = scale
        self.app = None  # the program under test, once started
        self.xlib = ctypes.CDLL("libX11.so.6")
        self.xlib.XOpenDisplay.restype = ctypes.c_void_p
        self.xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.xlib.XInternAtom.restype = ctypes.c_ulong
        self.xlib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        self.xlib.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int,
                                         ctypes.c_long, ctypes.c_void_p]
        self.xlib.XFlush.argtypes = [ctypes.c_void_p]
        self.xlib.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.xlib.XDefaultRootWindow.restype = ctypes.c_ulong
        self.xlib.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        self.xlib.XSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]
        self.xlib.XPending.argtypes = [ctypes.c_void_p]
        self.xlib.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
        self.xlib.XConnectionNumber.argtypes = [ctypes.c_void_p]
        self.dpy = self.xlib.XOpenDisplay(display.encode())
        check(self.dpy, f"cannot open display {display}")
        # A message to a window that has just gone must fail that step, not end this script,
        # as Xlib's default error handler would.
        self.on_error = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)(lambda d, e: 0)
        self.xlib.XSetErrorHandler(self.on_error)
        self.root = self.xlib.XDefaultRootWindow(self.dpy)
        self.wm_protocols = self.xlib.XInternAtom(self.dpy, b"WM_PROTOCOLS", 0)
        # Qt sends its answers to _NET_WM_PING to the root window with this mask.
        self.xlib.XSelectInput(self.dpy, self.root, STRUCTURE_NOTIFY_MASK)
        self.net_wm_ping = self.xlib.XInternAtom(self.dpy, b"_NET_WM_PING", 0)
        self.pings = 0x5100000  # far from the window manager's own ping numbers

    def close(self):
        self.xlib.XCloseDisplay(self.dpy)

    def run(self, *args, timeout=STEP_TIMEOUT, binary=False):
        try:
            out = subprocess.run(args, env=self.env, capture_output=True, timeout=timeout)
        except subprocess.TimeoutExpired:
            raise Failure(f"timed out after {timeout:.0f}s: {' '.join(args)}")
        return out.returncode, out.stdout if binary else out.stdout.decode("utf-8", "replace")

    def xdotool(self, *args):
        code, out = self.run("xdotool", *args)
        check(code == 0, f"xdotool {' '.join(args)} failed ({code})")
        return out

    def visible_windows(self, name_regex):
        code, out = self.run("xdotool", "search", "--onlyvisible", "--name", name_regex)
        return [int(w) for w in out.split()] if code == 0 else []

    def title(self, window):
        code, out = self.run("xdotool", "getwindowname", str(window))
        return out.rstrip("\n") if code == 0 else None

    def alive(self):
        """Fails at once, instead of at the end of a wait, when the program has ended."""
        if self.app is not None and self.app.poll() is not None:
            raise Failure(f"the program ended unexpectedly with status {self.app.returncode}")

    def wait_window(self, title):
        """Waits for a visible top-level window with exactly this title."""
        deadline = time.monotonic() + STEP_TIMEOUT
        while time.monotonic() < deadline:
            self.alive()
            # The title's ASCII head finds the candidates; the whole title is compared here, so
            # the match does not depend on how xdotool's regex treats non-ASCII text.
            for window in self.visible_windows("^Quandrel"):
                if self.title(window) == title:
                    return window
            time.sleep(0.1)
        raise Failure(f'no visible window titled "{title}" within {STEP_TIMEOUT:.0f}s')

    def focused(self):
        """The window that has the keyboard focus, or None."""
        code, out = self.run("xdotool", "getwindowfocus")
        return int(out) if code == 0 and out.strip().isdigit() else None

    def wait_focus(self, window, what):
        """Waits until keys go to the window: what is typed after this reaches the program after
        the focus change, as X keeps the order of events."""
        deadline = time.monotonic() + STEP_TIMEOUT
        while time.monotonic() < deadline:
            self.alive()
            if self.focused() == window:
                return
            time.sleep(0.1)
        raise Failure(f"{what} did not get the keyboard focus within {STEP_TIMEOUT:.0f}s "
                      f"(it is on {self.focused()})")

    def sync(self, window, rounds=4):
        """Waits until the program has handled every event that reached it before this call, and
        painted what they changed.

        The program answers _NET_WM_PING from its event loop; X keeps the order of a client's
        events, so an answer means every earlier key, click, expose and resize has been read.
        Each ping goes out only after the answer to the one before, so it is answered in a later
        turn of the event loop: the turns between deliver those events to the widgets, run what
        they post (repaints, zero-time timers) and paint."""
        fd = self.xlib.XConnectionNumber(self.dpy)
        for _ in range(rounds):
            self.pings += 1
            ping = XEvent()
            ping.xclient.type = CLIENT_MESSAGE
            ping.xclient.window = window
            ping.xclient.message_type = self.wm_protocols
            ping.xclient.format = 32
            ping.xclient.data[0] = self.net_wm_ping
            ping.xclient.data[1] = self.pings
            ping.xclient.data[2] = window
            self.xlib.XSendEvent(self.dpy, window, 0, 0, ctypes.byref(ping))
            self.xlib.XFlush(self.dpy)
            deadline = time.monotonic() + STEP_TIMEOUT
            while not self._answered(self.pings):
                self.alive()
                if time.monotonic() > deadline:
                    raise Failure(f"window {window} did not answer a ping within {STEP_TIMEOUT:.0f}s")
                select.select([fd], [], [], 0.1)

    def _answered(self, ping):
        event = XEvent()
        while self.xlib.XPending(self.dpy):
            self.xlib.XNextEvent(self.dpy, ctypes.byref(event))
            message = event.xclient
            if (message.type == CLIENT_MESSAGE and message.window == self.root
                    and message.message_type == self.wm_protocols
                    and message.data[0] == self.net_wm_ping and message.data[1] == ping):
                return True
        return False

    def shot(self, window):
        """The window's pixels now (what is on the screen where it is)."""
        code, out = self.run("import", "-window", str(window), "-depth", "8", "ppm:-", binary=True)
        check(code == 0, f"cannot grab the pixels of window {window}")
        return Shot(out)

    def wait_hidden(self, window, what):
        deadline = time.monotonic() + STEP_TIMEOUT
        while time.monotonic() < deadline:
            self.alive()
            if window not in self.visible_windows("^Quandrel"):
                return
            time.sleep(0.1)
        raise Failure(f"{what} still visible after {STEP_TIMEOUT:.0f}s")

    def geometry(self, window):
        values = {}
        for line in self.xdotool("getwindowgeometry", "--shell", str(window)).split():
            key, _, value = line.partition("=")
            values[key] = value
        return int(values["WIDTH"]), int(values["HEIGHT"])

    # Clicks and keys need no wait before the next one: xdotool has returned only once the
    # X server has taken them, and the server and the program keep their order. A step waits
    # for what it produced only before it looks (files, windows, pixels) or acts from outside
    # the program's input (a window manager, another program's write).
    def click(self, window, point):
        x, y = (round(v * self.scale) for v in point)
        self.xdotool("mousemove", "--window", str(window), str(x), str(y), "click", "1")

    def double_click(self, window, point):
        x, y = (round(v * self.scale) for v in point)
        self.xdotool("mousemove", "--window", str(window), str(x), str(y), "click", "--repeat", "2",
                     "--delay", "80", "1")

    def type_into(self, window, point, text):
        """Clicks into a combo box's edit field, clears it and types the text."""
        self.click(window, point)
        self.xdotool("key", "--clearmodifiers", "ctrl+a", "BackSpace")
        self.xdotool("type", "--delay", "8", text)

    def ask_close(self, window):
        """Sends WM_DELETE_WINDOW, as a window manager's close box does."""
        event = XEvent()
        event.xclient.type = CLIENT_MESSAGE
        event.xclient.window = window
        event.xclient.message_type = self.wm_protocols
        event.xclient.format = 32
        event.xclient.data[0] = self.xlib.XInternAtom(self.dpy, b"WM_DELETE_WINDOW", 0)
        event.xclient.data[1] = 0  # CurrentTime
        self.xlib.XSendEvent(self.dpy, window, 0, 0, ctypes.byref(event))
        self.xlib.XFlush(self.dpy)

    def screenshot(self, window, path):
        code, _ = self.run("import", "-window", str(window), path)
        check(code == 0 and os.path.getsize(path) > 0, f"screenshot {path} failed")
        print(f"screenshot: {path}")


def start_xvfb(env):
    """Starts Xvfb on a free display; returns (process, display name)."""
    read_end, write_end = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1920x1200x24",
                             "-nolisten", "tcp"], pass_fds=(write_end,), env=env,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    number = b""
    deadline = time.monotonic() + STEP_TIMEOUT
    while not number.endswith(b"\n") and time.monotonic() < deadline:
        chunk = os.read(read_end, 16)
        if not chunk:
            break
        number += chunk
    os.close(read_end)
    check(number.strip().isdigit(), "Xvfb did not report a display")
    return xvfb, ":" + number.decode().strip()


class Session:
    """A private X session's files: a work folder with HOME, XDG_CONFIG_HOME, XDG_RUNTIME_DIR and
    a tree folder, and the environment that points the program at them."""

    def __init__(self, prefix, scale=1):
        self.work = tempfile.mkdtemp(prefix=prefix)
        self.home, self.config, self.runtime, self.tree = (
            os.path.join(self.work, d) for d in ("home", "config", "run", "tree"))
        for d in (self.home, self.config, self.runtime, self.tree):
            os.makedirs(d, mode=0o700)
        self.env = {k: v for k, v in os.environ.items()
                    if not k.startswith(("QT_", "XDG_")) and k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        self.env.update(HOME=self.home, XDG_CONFIG_HOME=self.config, XDG_RUNTIME_DIR=self.runtime,
                        QT_QPA_PLATFORM="xcb", LANG="C.UTF-8", LC_ALL="C.UTF-8")
        if scale != 1:
            self.env["QT_SCALE_FACTOR"] = str(scale)
        self.xvfb = self.x = self.log = None
        self.processes = []  # started in the session, ended with it

    def start_x(self, scale=1):
        self.xvfb, display = start_xvfb(self.env)
        self.env["DISPLAY"] = display
        self.x = X(display, self.env, scale)
        return self.x

    def start_program(self, program, log_path):
        self.log = open(log_path, "wb")
        app = subprocess.Popen([program], env=self.env, cwd=self.work, stdout=self.log,
                               stderr=subprocess.STDOUT)
        self.processes.append(app)
        self.x.app = app
        return app

    def report(self, failure, screenshot):
        """Says why the check failed, with the screen and the end of the program's output."""
        print(f"FAILED: {failure}", file=sys.stderr)
        if self.x is not None and self.xvfb is not None and self.xvfb.poll() is None:
            self.x.run("import", "-window", "root", screenshot)
            print(f"screen at failure: {screenshot}", file=sys.stderr)
        if self.log is not None:
            self.log.flush()
            with open(self.log.name, "rb") as f:
                print("program output:\n" + f.read()[-4000:].decode("utf-8", "replace"),
                      file=sys.stderr)

    def close(self):
        for process in self.processes:
            if process.poll() is None:
                process.kill()
                process.wait()
        if self.x is not None:
            self.x.close()
        if self.log is not None:
            self.log.close()
        if self.xvfb is not None:
            self.xvfb.terminate()
            self.xvfb.wait()
        shutil.rmtree(self.work, ignore_errors=True)


def make_tree(root):
    """A small folder: two .txt files with the text, one without, a .log and a sub-folder, and a
    GBK file (中文 is D6 D0 CE C4) that must be found and rewritten in GBK on this UTF-8 desktop."""
    files = {
        "gbk.txt": b"hello \xd6\xd0\xce\xc4\r\n",
        "lf.txt": b"hello with LF\nno final break",
        "a.txt": b"hello world\r\nsay hello again\r\n",
        "b.txt": b"HELLO there\r\n",
        "plain.txt": b"nothing to see\r\n",
        "notes.log": b"hello log\r\n",
        "sub/c.txt": b"hello below\r\n",
    }
    for name, data in files.items():
        path = os.path.join(root, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
    return files


def read(path):
    with open(path, "rb") as f:
        return f.read()


def wait_for(x, condition, what):
    deadline = time.monotonic() + STEP_TIMEOUT
    while time.monotonic() < deadline:
        x.alive()
        if condition():
            return
        time.sleep(0.1)
    raise Failure(f"{what} within {STEP_TIMEOUT:.0f}s")


def job_ended(x, results):
    """Whether the results window shows its job ended: 停止 is drawn disabled, grey on its light
    face. The job is marked running before the window shows, so from the first paint of a job
    until its end the button is drawn enabled (black text); the job's rows and gauge steps come
    before its end, so they are on the screen too once it shows."""
    shot = x.shot(results)
    s = x.scale
    # The button, 75 x 25, sits in the bottom strip's right corner inside 8 x 4 margins.
    right, bottom = shot.width - 8 * s, shot.height - 4 * s
    face = shot.region(right - 72 * s, bottom - 22 * s, right - 3 * s, bottom - 3 * s)
    return (len(face) > 0 and min(min(p) for p in face) >= 150
            and 2 * sum(1 for p in face if min(p) >= 230) > len(face))


def wait_job_end(x, results, what):
    wait_for(x, lambda: job_ended(x, results), f"{what} did not end")


def close_results(x, window, main_title):
    """Closes a results window whose job has ended (during the job a close is refused without a
    word) and waits for the main window."""
    x.ask_close(window)
    x.wait_hidden(window, "the results window after its close")
    return x.wait_window(main_title)


def scenario(x, app, tree, files, shots):
    main = x.wait_window(MAIN_TITLE)
    # The panels' 367 rows and the added options area below them.
    expected = (round(502 * x.scale), round((367 + 62 + 9) * x.scale))
    check(x.geometry(main) == expected, f"main window is {x.geometry(main)}, not {expected}")

    # Replace: "hello" -> "goodbye" in *.txt, no sub-folders, case ignored, with backups.
    x.type_into(main, CMB_REPLACE_PATH, tree)
    x.type_into(main, CMB_FIND_CONTENT, "hello")
    x.type_into(main, CMB_REPLACE_CONTENT, "goodbye")
    x.type_into(main, CMB_EXT_NAME, "*.txt")
    x.click(main, CHK_BACKUP_FILE)
    # "保留原换行符" starts ticked with a fresh settings file: only the replaced bytes change.
    x.sync(main)  # the typed texts and the tick painted
    x.screenshot(main, os.path.join(shots, "1-main-replace.png"))

    # 预览 first: the rows of the files that would change, with the first one's change below
    # the list, and nothing written.
    x.click(main, BTN_PREVIEW)
    results = x.wait_window(REPLACE_RESULTS)
    x.wait_hidden(main, "main window during the preview")
    wait_job_end(x, results, "the preview")
    x.click(results, FIRST_RESULT_ROW)
    x.sync(results)  # the row selected, its change shown below the list
    x.screenshot(results, os.path.join(shots, "1b-results-preview.png"))
    for name, data in files.items():
        check(read(os.path.join(tree, name)) == data, f"{name} changed by the preview")
        check(not os.path.exists(os.path.join(tree, name) + ".mvk"), f"{name} got a backup from the preview")
    main = close_results(x, results, MAIN_TITLE)

    x.click(main, BTN_REPLACE_NOW)

    results = x.wait_window(REPLACE_RESULTS)
    # No window manager here, so no frame: the outer size is the window's own.
    expected = (round(715 * x.scale), round(437 * x.scale))
    check(x.geometry(results) == expected, f"results window is {x.geometry(results)}, not {expected}")
    x.wait_hidden(main, "main window during the Replace job")
    a, b = os.path.join(tree, "a.txt"), os.path.join(tree, "b.txt")
    wait_for(x, lambda: os.path.exists(b + ".mvk") and b"goodbye" in read(b),
             "Replace did not rewrite b.txt")
    wait_job_end(x, results, "the Replace job")  # every file written, every row shown
    x.screenshot(results, os.path.join(shots, "2-results-replace.png"))

    check(read(a) == b"goodbye world\r\nsay goodbye again\r\n", f"a.txt after Replace: {read(a)!r}")
    check(read(b) == b"goodbye there\r\n", f"b.txt after Replace: {read(b)!r}")
    gbk = os.path.join(tree, "gbk.txt")
    check(read(gbk) == b"goodbye \xd6\xd0\xce\xc4\r\n", f"gbk.txt after Replace: {read(gbk)!r}")
    check(read(gbk + ".mvk") == files["gbk.txt"], "gbk.txt.mvk does not hold the original")
    lf = os.path.join(tree, "lf.txt")
    check(read(lf) == b"goodbye with LF\nno final break", f"lf.txt did not keep its line breaks: {read(lf)!r}")
    check(read(a + ".mvk") == files["a.txt"], "a.txt.mvk does not hold the original")
    check(read(b + ".mvk") == files["b.txt"], "b.txt.mvk does not hold the original")
    for untouched in ("plain.txt", "notes.log", "sub/c.txt"):
        path = os.path.join(tree, untouched)
        check(read(path) == files[untouched], f"{untouched} changed by Replace")
        check(not os.path.exists(path + ".mvk"), f"{untouched} got a backup")

    # A double click on a row opens its file in the editor.
    x.double_click(results, FIRST_RESULT_ROW)
    editor = x.wait_window(EDITOR_TITLE)
    x.sync(editor)  # its first paint
    x.screenshot(editor, os.path.join(shots, "2b-editor.png"))
    x.ask_close(editor)
    x.wait_hidden(editor, "the editor after its close")

    main = close_results(x, results, MAIN_TITLE)

    # Restore: copy the backups back, keep them.
    x.click(main, BTN_RESTORE)
    x.type_into(main, CMB_RESTORE_PATH, tree)
    x.click(main, CHK_RESTORE_FILE)
    x.sync(main)
    x.screenshot(main, os.path.join(shots, "3-main-restore.png"))
    x.click(main, BTN_RESTORE_NOW)

    results = x.wait_window(RESTORE_RESULTS)
    wait_for(x, lambda: all(read(os.path.join(tree, n)) == files[n] for n in ("a.txt", "b.txt", "gbk.txt", "lf.txt")),
             "Restore did not bring back a.txt, b.txt and gbk.txt")
    wait_job_end(x, results, "the Restore job")
    x.screenshot(results, os.path.join(shots, "4-results-restore.png"))
    for name, data in files.items():
        check(read(os.path.join(tree, name)) == data, f"{name} differs after Restore")
    check(os.path.exists(a + ".mvk") and os.path.exists(b + ".mvk"),
          "Restore without delete removed a backup")

    main = close_results(x, results, MAIN_TITLE)

    # Find "hello": the first row's lines show below the list, the matches marked.
    x.click(main, BTN_FIND)
    x.type_into(main, CMB_FIND_PATH, tree)
    x.type_into(main, CMB_FIND_FIND_CONTENT, "hello")
    x.click(main, BTN_FIND_NOW)
    results = x.wait_window(FIND_RESULTS)
    wait_job_end(x, results, "the Find job")
    x.click(results, FIRST_RESULT_ROW)
    x.sync(results)  # the row selected, its lines shown below the list
    x.screenshot(results, os.path.join(shots, "5-results-find-lines.png"))
    main = close_results(x, results, MAIN_TITLE)
    x.click(main, BTN_EXIT)
    wait_program_end(app, "after 退出")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("program")
    parser.add_argument("shots")
    parser.add_argument("--scale", type=int, default=1)
    args = parser.parse_args()
    program, shots = os.path.abspath(args.program), os.path.abspath(args.shots)
    if tools_missing():
        return SKIP
    os.makedirs(shots, exist_ok=True)

    session = Session("quandrel-e2e-", args.scale)
    files = make_tree(session.tree)
    try:
        x = session.start_x(args.scale)
        app = session.start_program(program, os.path.join(shots, "quandrel.log"))
        scenario(x, app, session.tree, files, shots)

        # Nothing may be remembered outside the settings file and the Replace runs kept for undo;
        # the jobs' claims on their trees are gone once they end, leaving only the claims
        # folder's guard.
        written = sorted(os.path.relpath(os.path.join(d, f), session.work)
                         for top in (session.home, session.config) for d, _, fs in os.walk(top)
                         for f in fs)
        runs = "home/.local/state/quandrel/runs/"
        run_file = re.compile(r"(\.guard|[0-9]{8}-[0-9]{6}-[0-9]{3}-\w{6}/(journal|undo|undone|kept/[0-9]+))$")
        check(all(run_file.fullmatch(w[len(runs):]) for w in written if w.startswith(runs)),
              f"files in the runs folder that are no run's: {written}")
        written = [w for w in written if not w.startswith(runs)]
        check(written == ["config/Morvane.ini", "home/.local/state/quandrel/claims/.guard"],
              f"files written under HOME/config: {written}")
        settings = read(os.path.join(session.config, "Morvane.ini"))
        check(b"goodbye" in settings and session.tree.encode() in settings,
              "the settings file does not hold the typed inputs")
        print("passed")
        return 0
    except Failure as failure:
        session.report(failure, os.path.join(shots, "failure.png"))
        return 1
    finally:
        session.close()


if __name__ == "__main__":
    sys.exit(main())
