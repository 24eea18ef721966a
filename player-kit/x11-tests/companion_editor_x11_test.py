#!/usr/bin/python3
"""The companion editor window under a virtual X server with openbox, over a frame-surface plug-in
loaded from a temporary plugins folder: the editor's window opens beside the main one at its
size, titled with the plug-in's name; what the screen shows there is the plug-in's frame; an
XTEST click and a key reach the plug-in; the theme and language hints follow a switch; idle, the window draws
about 40 frames a second; closing it closes the editor and leaves the main window running.

Usage: companion_editor_x11_test.py <companion-editor-window> <bundle.vst3> <uid> <name> <rgb>
(run inside an X server: run-under-xvfb). <rgb> is the colour the plug-in fills its frame with,
as six hexadecimal digits (the host's test double, which reports the input it reads), or "own"
for our own plug-in: its frames are compared as it presents them, and a theme or language switch
must change its next frame. Exit 77 skips (tools missing on a developer's machine); under CI a
missing tool fails."""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts"))
from x11_checks import (check, end_program, exit_status, geometry, run,  # noqa: E402
                        missing_tools, start_openbox, viewable_windows, wait_for, xdo)

PROGRAM, BUNDLE, UID, NAME, RGB = sys.argv[1:6]


def window_named(name):
    windows = viewable_windows(name)
    return windows[0] if windows else None


def pixel(wid, x, y):
    """The window's pixel at (x, y) as (r, g, b), read back from the screen (a GL window's own
    contents may read back empty)."""
    ox, oy, _, _ = geometry(wid)
    text = run("import", "-window", "root", "-crop", f"1x1+{ox + x}+{oy + y}", "txt:-")
    m = re.search(r"srgba?\((\d+),(\d+),(\d+)", text)
    return tuple(int(m.group(i)) for i in (1, 2, 3)) if m else None


class Output:
    def __init__(self, path):
        self.path = path

    def lines(self):
        with open(self.path) as f:
            return f.read().splitlines()

    def reads(self, prefix):
        return [line for line in self.lines() if line.startswith("read " + prefix)]

    def frames(self):
        """The centre pixel of every frame taken, as (r, g, b)."""
        return [tuple(int(line.split()[3][i:i + 2], 16) for i in (0, 2, 4))
                for line in self.lines() if line.startswith("frame ")]

    def hashes(self):
        return [line.split()[4] for line in self.lines() if line.startswith("frame ")]

    def passes(self):
        return [float(line.split()[1]) for line in self.lines() if line.startswith("pass ")]


def main():
    skip = missing_tools("xdotool", "xwininfo", "xprop", "openbox", "import")
    if skip is not None:
        return skip
    home = tempfile.mkdtemp(prefix="tessaly-companion-")
    # The plug-in as a user installs it: a copy in a plugins folder of its own.
    plugins = os.path.join(home, "plugins")
    bundle = os.path.join(plugins, os.path.basename(BUNDLE))
    shutil.copytree(BUNDLE, bundle)
    wm, _ = start_openbox()
    out = Output(os.path.join(home, "stdout.txt"))
    env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, "cfg"))
    env.pop("TESSALY_UI_SCALE", None)
    proc = subprocess.Popen([PROGRAM, bundle, UID, NAME], env=env, stdout=open(out.path, "w"),
                            stderr=subprocess.PIPE, text=True)
    try:
        main_wid = wait_for(lambda: window_named("Companion host"), timeout=30)
        editor_wid = wait_for(lambda: window_named(NAME), timeout=30)
        check(main_wid is not None, "the main window opens")
        check(editor_wid is not None, f"the companion window opens titled {NAME!r}")
        if not (main_wid and editor_wid):
            return 1
        x, y, w, h = geometry(editor_wid)
        own = RGB == "own"
        if not own:
            check((w, h) == (640, 400), f"the companion window opens at the editor's size ({w} x {h})")

        xdo("windowactivate", "--sync", editor_wid)  # the read-back sees the screen: on top

        def presented():
            frames = out.frames()
            return frames[-1] if frames else None

        def shows_frame():
            want = presented() if own else tuple(int(RGB[i:i + 2], 16) for i in (0, 2, 4))
            got = pixel(editor_wid, w // 2, h // 2)
            return got if want and got and all(abs(a - b) <= 1 for a, b in zip(got, want)) else None
        check(wait_for(shows_frame, timeout=20) is not None,
              f"the screen shows the plug-in's frame ({pixel(editor_wid, w // 2, h // 2)} ~ {presented()})")

        # Idle and open: the 25 ms repaint keeps about 40 passes a second, 80 in 2 s. A software
        # renderer on a shared machine paints both windows slower than that for a while (how fast
        # a pass is, is the benchmark's to hold), so 40 is the floor of a window still repainting on
        # its own; more than 85 is a busy redraw at any load. Up to three windows of 2 s. A
        # sanitizer's Debug build draws each pass several times slower (about 100 ms a pass beside
        # a parallel build): there the floor is 10, still more than a window that stopped
        # repainting on its own would draw.
        floor = 10 if os.environ.get("TESSALY_SANITIZED_BUILD") else 40
        time.sleep(1.0)
        counts = []
        for _ in range(3):
            before = len(out.passes())
            time.sleep(2.0)
            counts.append(len(out.passes()) - before)
            if 75 <= counts[-1] <= 85:
                break
        print(f"     frames drawn in 2 s idle: {counts}", flush=True)
        check(max(counts) >= floor and max(counts) <= 85,
              f"{floor} to 85 frames drawn in 2 s idle, 80 wanted (got {counts})")

        if not own:
            xdo("windowactivate", "--sync", editor_wid)
            xdo("mousemove", "--window", editor_wid, str(w // 4), str(h // 4))
            time.sleep(0.2)
            xdo("click", "1")
            check(wait_for(lambda: out.reads("2 0"), timeout=10) is not None, "an XTEST click reaches the plug-in")
            xdo("key", "a")
            check(wait_for(lambda: out.reads("6 0 0 30 "), timeout=10) is not None, "a key reaches the plug-in as A")

            dark = len(out.reads("10 "))
            xdo("windowactivate", "--sync", main_wid)
            xdo("mousemove", "--window", main_wid, "100", "100")
            xdo("key", "t")
            check(wait_for(lambda: out.reads("10 0 "), timeout=10) is not None and len(out.reads("10 ")) == dark + 1,
                  "one light-theme hint after the switch")
            xdo("key", "g")
            check(wait_for(lambda: out.reads("12 5 "), timeout=10) is not None, "the language hint follows to German")
        else:
            before = presented()
            xdo("windowactivate", "--sync", main_wid)
            xdo("mousemove", "--window", main_wid, "100", "100")
            xdo("key", "t")
            check(wait_for(lambda: presented() != before, timeout=10) is not None,
                  f"the theme switch changes the plug-in's next frame ({before} -> {presented()})")
            time.sleep(0.5)
            shown = out.hashes()[-1]
            xdo("key", "g")
            check(wait_for(lambda: out.hashes()[-1] != shown, timeout=10) is not None,
                  "the language switch to German changes the plug-in's next frame")

        xdo("windowactivate", "--sync", editor_wid)
        xdo("key", "--window", editor_wid, "alt+F4")
        check(wait_for(lambda: "closed" in out.lines(), timeout=10) is not None, "closing the window closes the editor")
        check(wait_for(lambda: window_named(NAME) is None, timeout=10) is not None, "the companion window goes")
        check(proc.poll() is None and window_named("Companion host") is not None, "the main window keeps running")
    finally:
        err = end_program(proc)
        if err:
            print(err, file=sys.stderr)
        wm.terminate()
        wm.wait(10)
        shutil.rmtree(home, ignore_errors=True)
    return exit_status()


if __name__ == "__main__":
    sys.exit(main())
