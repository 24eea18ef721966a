#!/usr/bin/python3
"""The player's window chrome under a virtual X server with openbox: a double-click on the title
bar maximises and a second one restores, and the keyboard reaches File -> Save.

Usage: chrome_window_x11_test.py <player-chrome-window>   (run inside an X server: run-under-xvfb)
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

PROGRAM = sys.argv[1]


def geometry(wid):
    text = run("xwininfo", "-id", wid)

    def field(name):
        m = re.search(name + r":\s+(-?\d+)", text)
        return int(m.group(1)) if m else None
    return field("Absolute upper-left X"), field("Absolute upper-left Y"), field("Width"), "IsViewable" in text


def main():
    missing = [t for t in ("xdotool", "xprop", "xwininfo", "openbox") if not shutil.which(t)]
    if missing:
        print("missing: " + ", ".join(missing), file=sys.stderr)
        return 1 if CI else 77
    home = tempfile.mkdtemp(prefix="tessaly-chrome-")
    wm, announced = start_openbox()
    out_path = os.path.join(home, "stdout.txt")
    out = open(out_path, "w")
    proc = None
    try:
        check(bool(announced), "openbox announces _NET_WM_MOVERESIZE")
        env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, "cfg"))
        env.pop("TESSALY_UI_SCALE", None)
        proc = subprocess.Popen([PROGRAM], env=env, stdout=out)

        def lines():
            with open(out_path) as f:
                return f.read().splitlines()

        def find():
            for wid in run("xdotool", "search", "--name", "^Tessaly$").split():
                if geometry(wid)[3]:
                    return wid
            return None
        wid = wait_for(find)
        check(wid is not None, "the window appears")
        if not wid:
            return 1
        time.sleep(0.8)
        x, y, w0, _ = geometry(wid)

        # An empty stretch of the bar, right of the menus and left of the window controls.
        xdo("mousemove", str(x + w0 - 200), str(y + 22))
        time.sleep(0.3)
        xdo("click", "--repeat", "2", "--delay", "80", "1")
        maxed = wait_for(lambda: geometry(wid)[2] >= 1900 and "maximized 1" in lines(), timeout=5)
        check(bool(maxed), f"a double-click on the title bar maximises ({geometry(wid)})")
        x, y, w1, _ = geometry(wid)
        xdo("mousemove", str(x + w1 - 200), str(y + 22))
        time.sleep(0.3)
        xdo("click", "--repeat", "2", "--delay", "80", "1")
        restored = wait_for(lambda: geometry(wid)[2] == w0 and lines()[-1:] == ["maximized 0"], timeout=5)
        check(bool(restored), f"a second double-click restores ({geometry(wid)}, was width {w0})")

        # Keys only: Tab to File, Down opens it on its first row, two more to Save, Return chooses.
        xdo("windowactivate", "--sync", wid)
        x, y, _, _ = geometry(wid)
        xdo("mousemove", str(x + 500), str(y + 300))
        time.sleep(0.3)
        for key in ("Tab", "Down", "Down", "Down", "Return"):
            xdo("key", key)
            time.sleep(0.2)
        chosen = wait_for(lambda: [l for l in lines() if l.startswith("action")], timeout=5)
        time.sleep(0.5)
        chosen = [l for l in lines() if l.startswith("action")]
        check(chosen == ["action 21"], f"the keyboard reaches File -> Save once ({chosen})")
    finally:
        if proc:
            proc.terminate()
            try:
                proc.wait(10)
            except subprocess.TimeoutExpired:
                proc.kill()
        wm.terminate()
        wm.wait(10)
        out.close()
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
