#!/usr/bin/python3
"""The gallery's window under a virtual X server: window properties, sleeping when idle, moving
and resizing by our own chrome with and without a window manager, and a child window's input.

Usage: gallery_x11_test.py <kit-gallery>   (run inside an X server: run-under-xvfb)
Exit 77 skips (tools missing on a developer's machine); under CI a missing tool fails."""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts"))
from x11_checks import CI, check, failures, run, start_openbox, wait_for, xdo  # noqa: E402

GALLERY = sys.argv[1]


class Geometry:
    def __init__(self, text):
        def field(name):
            m = re.search(name + r":\s+(-?\d+)", text)
            return int(m.group(1)) if m else None
        self.x, self.y = field("Absolute upper-left X"), field("Absolute upper-left Y")
        self.w, self.h = field("Width"), field("Height")
        self.viewable = "IsViewable" in text

    def __repr__(self):
        return f"{self.w}x{self.h}+{self.x}+{self.y}"


class Gallery:
    def __init__(self, *args):
        self.home = tempfile.mkdtemp(prefix="tessaly-gallery-")
        self.log_path = os.path.join(self.home, "frames.log")
        env = dict(os.environ, HOME=self.home, XDG_CONFIG_HOME=os.path.join(self.home, "cfg"))
        env.pop("TESSALY_UI_SCALE", None)
        self.started = time.monotonic()
        self.out_path = os.path.join(self.home, "stdout.txt")
        self.out = open(self.out_path, "w")
        self.stdout = ""
        self.proc = subprocess.Popen([GALLERY, "--frame-log=" + self.log_path, *args], env=env, stdout=self.out)
        self.wid = self.window("^Tessaly$")

    def window(self, name):
        def find():
            ids = run("xdotool", "search", "--name", name).split()
            for wid in ids:
                if self.geometry(wid).viewable:
                    return wid
            return None
        # A loaded machine (the whole suite in parallel, llvmpipe's start) can take a while.
        wid = wait_for(find, timeout=60)
        if not wid:
            raise RuntimeError(f"no window named {name}")
        return wid

    def geometry(self, wid=None):
        return Geometry(run("xwininfo", "-id", wid or self.wid))

    def lines(self):
        with open(self.log_path) as f:
            return [l.split() for l in f if l.strip()]

    def frames(self):
        return [l for l in self.lines() if l[0] == "frame"]

    def last_frame_state(self):
        frames = self.frames()
        return dict(kv.split("=") for kv in frames[-1][2:]) if frames else {}

    def settle(self, seconds=0.4):
        time.sleep(seconds)

    def stop_and_read(self):
        """Ends the gallery and keeps what it printed in self.stdout."""
        self.proc.terminate()
        try:
            self.proc.wait(10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
        self.out.flush()
        with open(self.out_path) as f:
            self.stdout = f.read()

    def stop(self):
        self.proc.terminate()
        try:
            self.proc.wait(10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
        self.out.close()
        shutil.rmtree(self.home, ignore_errors=True)


def drag(x0, y0, x1, y1, first_step=10):
    xdo("mousemove", str(x0), str(y0))
    time.sleep(0.2)
    xdo("mousedown", "1")
    time.sleep(0.2)
    xdo("mousemove", str(x0 + first_step), str(y0))
    time.sleep(0.3)
    for k in range(1, 6):
        xdo("mousemove", str(x0 + first_step + (x1 - x0 - first_step) * k // 5), str(y0 + (y1 - y0) * k // 5))
        time.sleep(0.08)
    time.sleep(0.3)
    xdo("mouseup", "1")
    time.sleep(0.5)


def test_properties_and_sleep():
    g = Gallery("--page=widgets", "--worker-repaint-after=7")
    try:
        check('"com.morveksoftware.tessaly"' in run("xprop", "-id", g.wid, "WM_CLASS"), "WM_CLASS is the application id")
        check('"Tessaly"' in run("xprop", "-id", g.wid, "WM_NAME"), "the title is Tessaly")
        check("32 x 32" in run("xprop", "-id", g.wid, "_NET_WM_ICON"), "the window has its 32x32 icon")
        geo = g.geometry()
        check((geo.w, geo.h) == (1080, 694), f"the window is 1080x694 ({geo})")
        hints = run("xprop", "-id", g.wid, "WM_NORMAL_HINTS")
        check("minimum size: 800 by 574" in hints, "the minimum size is 800x574")
        time.sleep(1.0)
        idle_from = time.monotonic()
        request = wait_for(lambda: [l for l in g.lines() if l[0] == "request"], timeout=15)
        check(request is not None, "the worker asked for a repaint")
        if not request:
            return
        request_us = int(request[0][1])
        idle_to = min(idle_from + 5.0, request_us / 1e6)
        check(idle_to - idle_from >= 4.9, f"an idle stretch of {idle_to - idle_from:.2f} s was watched")
        idle = [f for f in g.frames() if idle_from * 1e6 <= int(f[1]) <= idle_to * 1e6]
        check(len(idle) == 0, f"an idle gallery draws no frame in 5 s ({len(idle)} drawn)")
        time.sleep(1.0)
        after = [int(f[1]) - request_us for f in g.frames() if int(f[1]) >= request_us]
        check(len(after) == 1, f"a worker repaint draws exactly one frame ({len(after)})")
        if after:
            print(f"     worker repaint to frame start: {after[0] / 1000:.2f} ms", flush=True)
    finally:
        g.stop()


def test_fallback_move_without_a_window_manager():
    g = Gallery("--page=chrome")
    try:
        g.settle()
        g0 = g.geometry()
        drag(g0.x + 300, g0.y + 20, g0.x + 420, g0.y + 90)
        g1 = g.geometry()
        dx, dy = g1.x - g0.x, g1.y - g0.y
        check(abs(dx - 110) <= 15 and abs(dy - 70) <= 15, f"without a window manager the band moves the window by hand ({dx}, {dy})")
        check(g.last_frame_state().get("primary") == "0", "no button stays held after the move")
        check((g1.w, g1.h) == (g0.w, g0.h), "moving keeps the size")
    finally:
        g.stop()


def test_child_window_gets_its_own_input():
    script = os.path.join(tempfile.mkdtemp(prefix="tessaly-script-"), "open.json")
    with open(script, "w") as f:
        f.write('{"steps": [{"frame": 2}, {"move": [96, 137]}, {"press": "primary"}, {"frame": 1},'
                ' {"release": "primary"}, {"frame": 2}]}')
    g = Gallery("--page=popups", "--script=" + script)
    try:
        child = g.window("^Gallery child$")
        cg = g.geometry(child)
        check((cg.w, cg.h) == (320, 200), f"the child viewport is a window of its own ({cg})")
        xdo("mousemove", str(cg.x + 60), str(cg.y + 35))
        time.sleep(0.2)
        xdo("click", "1")
        clicks = wait_for(lambda: [l for l in g.lines() if l[0] == "child-click"], timeout=5)
        check(bool(clicks), "a click in the child window reaches the child's widgets")
    finally:
        g.stop()


def chrome_band_and_edges(g):
    g.settle(0.8)
    g0 = g.geometry()
    drag(g0.x + 300, g0.y + 20, g0.x + 420, g0.y + 90)
    g1 = g.geometry()
    dx, dy = g1.x - g0.x, g1.y - g0.y
    check(abs(dx - 110) <= 20 and abs(dy - 70) <= 20, f"dragging the band moves the window ({dx}, {dy})")
    check(g.last_frame_state().get("primary") == "0", "no button stays held after the window manager's move")

    drag(g1.x + 500, g1.y + 3, g1.x + 500, g1.y - 57, first_step=0)
    g2 = g.geometry()
    check(g2.h - g1.h >= 40 and g2.y < g1.y and g2.w == g1.w, f"a top-edge drag resizes ({g1} -> {g2})")
    check(g.last_frame_state().get("primary") == "0", "no button stays held after the resize")

    xdo("mousemove", str(g2.x + 300), str(g2.y + 22))
    time.sleep(0.3)
    xdo("click", "--repeat", "2", "--delay", "80", "1")
    maxed = wait_for(lambda: g.geometry().w >= 1900 and g.last_frame_state().get("maximized") == "1", timeout=5)
    check(bool(maxed), f"a double-click on the band maximises ({g.geometry()})")
    g3 = g.geometry()
    xdo("mousemove", str(g3.x + 300), str(g3.y + 22))
    time.sleep(0.3)
    xdo("click", "--repeat", "2", "--delay", "80", "1")
    restored = wait_for(lambda: g.geometry().w == g2.w and g.last_frame_state().get("maximized") == "0", timeout=5)
    check(bool(restored), f"a second double-click restores ({g.geometry()}, was {g2})")
    check(g.last_frame_state().get("primary") == "0", "no button stays held after the double-clicks")


def with_openbox_gallery(args, body):
    """Runs body(gallery) with openbox managing the gallery's window."""
    wm, ok = start_openbox()
    check(bool(ok), "openbox announces _NET_WM_MOVERESIZE")
    if not ok:
        wm.kill()
        return
    g = Gallery(*args)
    try:
        body(g)
    finally:
        g.stop()
        wm.terminate()
        wm.wait(10)


def test_with_openbox():
    with_openbox_gallery(["--page=chrome"], chrome_band_and_edges)


def net_wm_state(wid):
    return run("xprop", "-id", wid, "_NET_WM_STATE")


def kit_title_bar_controls(g):
    g.settle(0.8)
    g0 = g.geometry()
    # The controls sit at the right of the 44-point bar (right margin 12): discs 21 apart.
    def disc(k, geo):
        return geo.x + geo.w - 12 - 55 + 6.5 + 21 * k, geo.y + 22

    x, y = disc(2, g0)
    xdo("mousemove", str(int(x)), str(int(y)))
    hover = wait_for(lambda: [l for l in g.lines() if l[0] == "hover"], timeout=5)
    check(bool(hover) and hover[-1][2:] == ["Schließen"], f"the close control's tooltip is German ({hover})")

    x, y = disc(1, g0)
    xdo("mousemove", str(int(x)), str(int(y)))
    time.sleep(0.3)
    xdo("click", "1")
    maxed = wait_for(lambda: "_NET_WM_STATE_MAXIMIZED_HORZ" in net_wm_state(g.wid), timeout=5)
    check(bool(maxed), f"maximize sets _NET_WM_STATE ({net_wm_state(g.wid).strip()})")
    g1 = g.geometry()
    x, y = disc(1, g1)
    xdo("mousemove", str(int(x)), str(int(y)))
    time.sleep(0.3)
    xdo("click", "1")
    restored = wait_for(lambda: "MAXIMIZED" not in net_wm_state(g.wid), timeout=5)
    check(bool(restored), f"restore clears it ({net_wm_state(g.wid).strip()})")

    g2 = wait_for(lambda: g.geometry() if g.geometry().w == g0.w else None, timeout=5) or g.geometry()
    drag(g2.x + 300, g2.y + 20, g2.x + 420, g2.y + 90)
    g3 = g.geometry()
    dx, dy = g3.x - g2.x, g3.y - g2.y
    check(abs(dx - 110) <= 20 and abs(dy - 70) <= 20, f"dragging the band moves the window ({dx}, {dy})")
    drag(g3.x + g3.w - 3, g3.y + 300, g3.x + g3.w + 57, g3.y + 300, first_step=0)
    g4 = g.geometry()
    check(g4.w - g3.w >= 40 and g4.h == g3.h, f"a right-edge drag resizes ({g3} -> {g4})")

    x, y = disc(0, g4)
    xdo("mousemove", str(int(x)), str(int(y)))
    time.sleep(0.3)
    xdo("click", "1")
    hidden = wait_for(lambda: "_NET_WM_STATE_HIDDEN" in net_wm_state(g.wid), timeout=5)
    check(bool(hidden), f"minimize hides the window ({net_wm_state(g.wid).strip()})")
    xdo("windowactivate", "--sync", g.wid)
    shown = wait_for(lambda: "_NET_WM_STATE_HIDDEN" not in net_wm_state(g.wid), timeout=5)
    check(bool(shown), "the window comes back")

    g5 = g.geometry()
    x, y = disc(2, g5)
    xdo("mousemove", str(int(x)), str(int(y)))
    time.sleep(0.3)
    xdo("click", "1")
    try:
        code = g.proc.wait(10)
    except subprocess.TimeoutExpired:
        code = None
    check(code == 0, f"close ends the gallery with exit code 0 ({code})")


def test_kit_title_bar_with_openbox():
    with_openbox_gallery(["--page=titlebar", "--lang=de"], kit_title_bar_controls)


def kit_menus_by_pointer_and_keys(g):
    g.settle(0.8)
    rects = wait_for(lambda: {l[2]: tuple(map(int, l[3:7])) for l in g.lines() if l[0] == "menu-rect"} or None, timeout=5)
    check(bool(rects) and "File" in rects and "Edit" in rects, f"the menus page reports its buttons ({rects})")
    if not rects or "File" not in rects or "Edit" not in rects:
        return
    geo = g.geometry()

    def centre(name):
        x, y, w, h = rects[name]
        return str(geo.x + x + w // 2), str(geo.y + y + h // 2)

    def shown():
        states = [l[2] for l in g.lines() if l[0] == "menus"]
        return states[-1] if states else "none"

    def key(*names):
        for name in names:
            xdo("key", name)
            time.sleep(0.15)

    xdo("mousemove", *centre("File"))
    time.sleep(0.3)
    xdo("click", "1")
    check(wait_for(lambda: shown() == "File", timeout=5) is not None, f"a click opens File ({shown()})")
    key("Down", "Down", "Down", "Right")
    check(wait_for(lambda: shown() == "File+Recent", timeout=5) is not None,
          f"arrows walk to Recent and ArrowRight opens its submenu ({shown()})")
    key("Escape")
    check(wait_for(lambda: shown() == "File", timeout=5) is not None, f"Escape closes the submenu only ({shown()})")
    x, y = centre("Edit")
    for dx in (-6, -3, 0):
        xdo("mousemove", str(int(x) + dx), y)
        time.sleep(0.1)
    check(wait_for(lambda: shown() == "Edit", timeout=5) is not None, f"hovering Edit switches the open menu ({shown()})")
    key("Escape")
    check(wait_for(lambda: shown() == "none", timeout=5) is not None, f"Escape closes Edit ({shown()})")

    xdo("mousemove", *centre("File"))
    time.sleep(0.3)
    xdo("click", "1")
    wait_for(lambda: shown() == "File", timeout=5)
    key("Down", "Down", "Down", "Right", "Down", "Return")
    chosen = wait_for(lambda: [l for l in g.lines() if l[0] == "choice"], timeout=5)
    time.sleep(0.5)
    chosen = [l for l in g.lines() if l[0] == "choice"]
    check([l[2:] for l in chosen] == [["take-2"]], f"the chosen action arrives once ({chosen})")
    check(wait_for(lambda: shown() == "none", timeout=5) is not None, f"choosing closes the menus ({shown()})")
    g.stop_and_read()
    printed = [l for l in g.stdout.splitlines() if l.startswith("menu choice:")]
    check(printed == ["menu choice: take-2"], f"the choice is printed once ({printed})")


def test_kit_menus_with_openbox():
    with_openbox_gallery(["--page=menus"], kit_menus_by_pointer_and_keys)


def main():
    missing = [t for t in ("xdotool", "xprop", "xwininfo", "openbox") if not shutil.which(t)]
    if missing:
        print("missing tools (scripts/install-deps): " + ", ".join(missing), flush=True)
        sys.exit(1 if CI else 77)
    for test in (test_properties_and_sleep, test_fallback_move_without_a_window_manager,
                 test_child_window_gets_its_own_input, test_with_openbox, test_kit_title_bar_with_openbox,
                 test_kit_menus_with_openbox):
        if os.environ.get("GALLERY_X11_ONLY") not in (None, "", test.__name__):
            continue  # a developer's run of one test
        print(f"--- {test.__name__}", flush=True)
        try:
            test()
        except Exception as e:  # a test that could not run is a failure, and the next one still runs
            check(False, f"{test.__name__} raised {e!r}")
    if failures:
        print(f"{len(failures)} check(s) failed", flush=True)
        sys.exit(1)


main()
