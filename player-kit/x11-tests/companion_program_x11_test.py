#!/usr/bin/python3
"""The companion editor window through the program itself, under a virtual X server with openbox.
The program runs from a temporary folder of its own whose "plugins" folder holds a copy of our
plug-in; Settings → VST3 → Select VST3 bundle… loads it and Settings → VST3 → Open plug-in shows its
editor in a second window at the editor's size. What the screen shows there is the frame the
plug-in presented (within ±1 a channel); idle, the window keeps drawing, no faster than its
25 ms repaints and the plug-in's 16 ms timer wakes allow (the count is printed); an XTEST
click on the plug-in's Play starts its player and a Space key stops it again, each seen in its
next frame; Settings → Panel finish and Settings → Language → Deutsch in the main window change
the plug-in's next frame, each the golden the companion window's body draws headless (the
player's position aside); closing the second window leaves the program and the plug-in running
(Open plug-in shows it again).

The program is asked, through TESSALY_COMPANION_TRACE, to note each pass of the companion window
and to write the next frame it takes once the previous one was taken away. The folder dialog is
answered by a stand-in zenity on PATH (the real dialog has its own window test), which notes what
it was asked.

Usage: companion_program_x11_test.py <tessaly> <Tessaly.vst3> <goldens folder>   (run inside an X
server: run-under-xvfb). Exit 77 skips (tools missing on a developer's machine); under CI a missing tool
fails."""

import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts"))
from x11_checks import (check, end_program, exit_status, failures, geometry, run,  # noqa: E402
                        missing_tools, start_openbox, viewable_windows, wait_for, xdo)

PROGRAM, BUNDLE, GOLDENS = sys.argv[1:4]

# Where the main window's menus put their rows, in points from its top-left corner at one pixel a
# point: the title bar's Settings button, the Settings menu's rows and the VST3 submenu's.
SETTINGS = (398, 22)
VST3_ROW, FINISH_ROW, LANGUAGE_ROW = (400, 85), (430, 119), (410, 148)
SUBMENU_X = 700
OPEN_PLUGIN_Y, SELECT_BUNDLE_Y = 85, 145
# The languages' submenu lists English first and Deutsch sixth, 29.5 points a row.
GERMAN_Y = 148 + 5 * 29.5
# The plug-in's Play button in an editor of 1080 × 670 points: below its 28-point menu panel,
# inside the cabinet's 14-point rails, in the transport strip (where the plug-in's own editor
# test in our host clicks it).
PLAY = (424, 69)


def screen_rgb(x, y, w, h):
    """The screen's pixels in a rectangle as bytes R, G, B (a GL window's own contents may read
    back empty, the root window's do not)."""
    return subprocess.run(["import", "-window", "root", "-crop", f"{w}x{h}+{x}+{y}", "-depth", "8", "rgb:-"],
                          capture_output=True, timeout=30).stdout


class Frame:
    def __init__(self, data):
        head, self.pixels = data.split(b"\n", 1)
        w, h, lw, lh, scale = head.split()
        self.width, self.height, self.logical, self.scale = int(w), int(h), (int(lw), int(lh)), float(scale)

    def region(self, cx, cy, r):
        """The RGBA bytes of the square of side 2r around (cx, cy)."""
        rows = []
        for y in range(max(0, cy - r), min(self.height, cy + r)):
            a = (y * self.width + max(0, cx - r)) * 4
            rows.append(self.pixels[a:a + (min(self.width, cx + r) - max(0, cx - r)) * 4])
        return b"".join(rows)


class Trace:
    def __init__(self, folder):
        self.folder = folder
        self.frame_path = os.path.join(folder, "frame")

    def passes(self):
        try:
            with open(os.path.join(self.folder, "passes")) as f:
                return sum(1 for line in f if line.startswith("pass "))
        except FileNotFoundError:
            return 0

    def next_frame(self, timeout=20):
        """Takes the written frame away and waits for the next one the window takes."""
        try:
            os.remove(self.frame_path)
        except FileNotFoundError:
            pass

        def written():
            try:
                with open(self.frame_path, "rb") as f:
                    return Frame(f.read())
            except FileNotFoundError:
                return None
        return wait_for(written, timeout=timeout)


def worst_difference(frame, rgb):
    """The largest difference in any channel between a frame's RGBA bytes and R, G, B read back."""
    if len(rgb) != frame.width * frame.height * 3:
        return 256
    if all(frame.pixels[c::4] == rgb[c::3] for c in range(3)):
        return 0
    return max(abs(a - b) for c in range(3) for a, b in zip(frame.pixels[c::4], rgb[c::3]))


def golden_share(frame, name):
    """The share of the frame's pixels within ±2 in every channel of a golden (drawn headless)."""
    rgba = subprocess.run(["convert", os.path.join(GOLDENS, name + ".png"), "-depth", "8", "rgba:-"],
                          capture_output=True, timeout=30).stdout
    if frame is None or len(rgba) != len(frame.pixels):
        return 0.0
    close = sum(1 for i in range(0, len(rgba), 4)
                if all(abs(frame.pixels[i + c] - rgba[i + c]) <= 2 for c in range(3)))
    return close / (len(rgba) // 4)


def main():
    skip = missing_tools("xdotool", "xwininfo", "openbox", "import", "convert")
    if skip is not None:
        return skip
    home = tempfile.mkdtemp(prefix="tessaly-companion-program-")
    # The program as installed: its plugins folder beside it.
    folder = os.path.join(home, "program")
    os.makedirs(os.path.join(folder, "plugins"))
    program = os.path.join(folder, "tessaly")
    try:
        os.link(PROGRAM, program)
    except OSError:
        shutil.copy2(PROGRAM, program)
    bundle = os.path.join(folder, "plugins", "Tessaly.vst3")
    shutil.copytree(BUNDLE, bundle)
    bindir = os.path.join(home, "bin")
    os.makedirs(bindir)
    asked = os.path.join(home, "zenity-asked")
    with open(os.path.join(bindir, "zenity"), "w") as f:
        f.write(f"#!/bin/sh\necho \"$@\" >> '{asked}'\necho '{bundle}'\n")
    os.chmod(os.path.join(bindir, "zenity"), 0o755)
    trace = Trace(os.path.join(home, "trace"))
    os.makedirs(trace.folder)

    wm, _ = start_openbox()
    env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, "cfg"),
               XDG_DATA_HOME=os.path.join(home, "data"), TESSALY_COMPANION_TRACE=trace.folder,
               PATH=bindir + os.pathsep + os.environ.get("PATH", ""))
    env.pop("TESSALY_UI_SCALE", None)
    env.pop("PULSE_SERVER", None)
    proc = subprocess.Popen([program], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    try:
        main_wid = wait_for(lambda: (viewable_windows("Tessaly") or [None])[0], timeout=30)
        check(main_wid is not None, "the program's window opens")
        if not main_wid:
            return 1
        time.sleep(1.0)  # the first frames settle before the pointer comes
        mx, my, _, _ = geometry(main_wid)

        def at(p):
            return str(mx + int(p[0])), str(my + int(p[1]))

        def settings(row, item=None):
            """Opens Settings and picks a row, or a row of the submenu it opens."""
            xdo("windowactivate", "--sync", main_wid)
            xdo("mousemove", *at(SETTINGS))
            time.sleep(0.3)
            xdo("click", "1")
            time.sleep(0.7)
            xdo("mousemove", *at(row))
            time.sleep(0.7)
            if item is not None:
                # Along the row into the submenu, then down to the item.
                xdo("mousemove", *at((SUBMENU_X - 60, row[1])))
                time.sleep(0.3)
                xdo("mousemove", *at((SUBMENU_X, item)))
                time.sleep(0.3)
            xdo("click", "1")

        settings(VST3_ROW, SELECT_BUNDLE_Y)
        check(wait_for(lambda: os.path.exists(asked), timeout=20) is not None
              and "--directory" in open(asked).read(), "Select VST3 bundle… asks for a folder")

        # The load runs on its own thread; Open plug-in is asked again until the editor shows.
        def companion():
            others = [w for w in viewable_windows("Tessaly") if w != main_wid]
            return others[0] if others else None
        editor_wid = None
        for _ in range(6):
            time.sleep(2.0)
            settings(VST3_ROW, OPEN_PLUGIN_Y)
            editor_wid = wait_for(companion, timeout=5)
            if editor_wid:
                break
        check(editor_wid is not None, "Open plug-in shows the editor in a second window titled Tessaly")
        if not editor_wid:
            return 1
        ex, ey, ew, eh = geometry(editor_wid)
        check((ew, eh) == (1080, 670), f"the second window opens at the editor's size ({ew} x {eh})")

        # The read-back: the screen shows the frame the window took last. The plug-in may have
        # presented a newer one meanwhile, so a few rounds are allowed.
        xdo("windowactivate", "--sync", editor_wid)
        xdo("mousemove", str(ex + ew - 4), str(ey + eh - 4))
        worst = None
        for _ in range(10):
            frame = trace.next_frame()
            if frame is None:
                break
            time.sleep(0.3)
            worst = worst_difference(frame, screen_rgb(ex, ey, frame.width, frame.height))
            if worst <= 1 and trace.next_frame(timeout=0.5) is None:
                break
        check(worst is not None and worst <= 1,
              f"the screen shows the plug-in's frame within ±1 a channel (worst {worst})")

        # Idle and open, the window repaints every 25 ms: 80 passes in 2 s, where each pass here
        # also paints the main window, so Mesa's software renderer (as under Xvfb) may fall short;
        # how fast the passes are is the benchmark's to hold. Our plug-in's editor keeps a 16 ms
        # run-loop timer, which the host fires from the UI thread, and those wakes are passes too
        # (at most 125 in 2 s). Fewer than 20 would be a window that stopped repainting, more than
        # 130 a busy redraw.
        before = trace.passes()
        time.sleep(2.0)
        drawn = trace.passes() - before
        print(f"     {drawn} frames drawn in 2 s idle", flush=True)
        check(20 <= drawn <= 130, f"idle, the window keeps repainting and never busily ({drawn} in 2 s)")

        # Play, clicked through XTEST where the plug-in draws it; its button shows the player
        # running in the next frames. Space then stops it.
        stopped = trace.next_frame()
        check(stopped is not None and stopped.logical == (1080, 670) and stopped.scale == 1.0,
              "the plug-in draws at the editor's size at scale 1")
        if stopped is None:
            return 1
        px = round(PLAY[0] * stopped.width / stopped.logical[0])
        py = round(PLAY[1] * stopped.height / stopped.logical[1])
        xdo("mousemove", str(ex + px), str(ey + py))
        time.sleep(0.3)
        idle_button = (trace.next_frame() or stopped).region(px, py, 18)
        xdo("click", "1")

        def button_changed(want_same):
            frame = trace.next_frame(timeout=2)
            return frame and ((frame.region(px, py, 18) == idle_button) == want_same)
        check(wait_for(lambda: button_changed(False), timeout=15) is not None,
              "an XTEST click on Play changes the plug-in's Play button (its player runs)")
        xdo("windowactivate", "--sync", editor_wid)
        xdo("key", "space")
        check(wait_for(lambda: button_changed(True), timeout=15) is not None,
              "a Space key reaches the plug-in and stops its player again")

        xdo("windowactivate", "--sync", editor_wid)
        xdo("key", "--window", editor_wid, "alt+F4")
        check(wait_for(lambda: companion() is None, timeout=15) is not None, "closing the second window closes it")
        check(proc.poll() is None and main_wid in viewable_windows("Tessaly"), "the program keeps running")
        # Open plug-in opens the editor of a loaded insert; with none it would search for one.
        settings(VST3_ROW, OPEN_PLUGIN_Y)
        editor_wid = wait_for(companion, timeout=15)
        check(editor_wid is not None, "the plug-in stayed loaded: Open plug-in shows it again")
        if not editor_wid:
            return 1
        ex, ey, ew, eh = geometry(editor_wid)

        # The theme and the language of the main window reach the plug-in's next frame (the
        # language last: the menus move with their labels).
        xdo("mousemove", str(ex + ew - 4), str(ey + eh - 4))
        time.sleep(0.5)
        dark = trace.next_frame()
        settings(FINISH_ROW)
        light = wait_for(lambda: (lambda f: f if f and dark and f.pixels != dark.pixels else None)(trace.next_frame(2)),
                         timeout=15)
        check(light is not None, "Settings → Panel finish changes the plug-in's next frame")
        for frame, name in ((dark, "companion-tessaly-dark"), (light, "companion-tessaly-light")):
            share = golden_share(frame, name)
            check(share >= 0.995, f"the frame is the golden {name} ({share:.4f} of its pixels within ±2)")
        time.sleep(0.5)
        english = trace.next_frame()
        settings(LANGUAGE_ROW, GERMAN_Y)
        german = wait_for(lambda: (lambda f: f if f and english and f.pixels != english.pixels else None)(
            trace.next_frame(2)), timeout=15)
        check(german is not None, "Settings → Language → Deutsch changes the plug-in's next frame")
        share = golden_share(german, "companion-tessaly-light-german")
        check(share >= 0.995, f"the frame is the golden companion-tessaly-light-german ({share:.4f} within ±2)")

    finally:
        err = end_program(proc)
        if failures and err:
            print(err[-4000:], file=sys.stderr)
        wm.terminate()
        wm.wait(10)
        shutil.rmtree(home, ignore_errors=True)
    return exit_status()


if __name__ == "__main__":
    sys.exit(main())
