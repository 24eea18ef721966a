#!/usr/bin/python3
"""The program's window under a virtual X server: it opens at its size with the product's title,
application id and icon, also with no audio device, and closes with exit status 0 when the
process is asked to end, when a window manager closes the window, and from its own title bar's
close control.

Usage: window_x11_test.py <tessaly>   (run inside an X server: run-under-xvfb)
Exit 77 skips (tools missing on a developer's machine); under CI a missing tool fails."""

import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "scripts"))
from x11_checks import CI, check, failures, run, wait_for, xdo  # noqa: E402

PROGRAM = sys.argv[1]


def cpu_ticks(pid):
    """User and system time of the process so far, in clock ticks."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])


def viewable_window():
    for wid in run("xdotool", "search", "--name", "^Tessaly$").split():
        if "IsViewable" in run("xwininfo", "-id", wid):
            return wid
    return None


class Program:
    def __init__(self):
        self.home = tempfile.mkdtemp(prefix="tessaly-window-")
        env = dict(os.environ, HOME=self.home, XDG_CONFIG_HOME=os.path.join(self.home, "cfg"))
        env.pop("TESSALY_UI_SCALE", None)
        # No sound server or card in the virtual session: the window must open regardless.
        env.pop("PULSE_SERVER", None)
        self.proc = subprocess.Popen([PROGRAM], env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.wid = wait_for(viewable_window, timeout=30.0)

    def ask_until_ended(self, ask, tries=10):
        """Runs `ask` until the program ends, waiting 3 s after each."""
        for _ in range(tries):
            ask()
            try:
                self.proc.wait(3)
                return
            except subprocess.TimeoutExpired:
                pass

    def finish(self, timeout=30):
        try:
            out, err = self.proc.communicate(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            out, err = self.proc.communicate()
        shutil.rmtree(self.home, ignore_errors=True)
        return self.proc.returncode, out, err


def test_opens_and_ends_on_request():
    p = Program()
    check(p.wid is not None, "the window opens")
    if p.wid:
        info = run("xwininfo", "-id", p.wid)
        check("Width: 1080" in info and "Height: 694" in info, "the inner size is 1080 × 694")
        check('"com.morveksoftware.tessaly"' in run("xprop", "-id", p.wid, "WM_CLASS"),
              "WM_CLASS is the application id")
        icon = run("xprop", "-id", p.wid, "-len", "16", "-f", "_NET_WM_ICON", "32c", "_NET_WM_ICON")
        check("= 1024, 1024" in icon, "the window carries the 1024 × 1024 icon")
        time.sleep(1.0)  # start-up work settles
        before = cpu_ticks(p.proc.pid)
        time.sleep(2.0)
        used = cpu_ticks(p.proc.pid) - before
        check(used <= 20, f"the idle window sleeps ({used} clock ticks of CPU in 2 s)")
        check(p.proc.poll() is None, "the window stays open")
    p.proc.send_signal(signal.SIGTERM)
    code, out, err = p.finish()
    check(code == 0, f"ending the process closes the window with 0 (got {code})")
    check(out == "", "nothing on standard output")
    check("Tessaly \u2014" not in err, "no start-up failure reported")


def test_window_manager_close():
    wm = subprocess.Popen(["openbox"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        p = Program()
        check(p.wid is not None, "the window opens under openbox")
        # The window manager may not have taken the window over yet: the close is asked again
        # until the program ends.
        if p.wid:
            p.ask_until_ended(lambda: (xdo("windowactivate", "--sync", p.wid), xdo("key", "--window", p.wid, "alt+F4")))
        code, out, err = p.finish()
        check(code == 0, f"the window manager's close ends the program with 0 (got {code})")
    finally:
        wm.terminate()
        wm.wait(10)


def test_title_bar_close():
    p = Program()
    check(p.wid is not None, "the window opens for its close control")
    # The close control is the last of the three at the title bar's right end (44 points high,
    # 12 points of margin on the right). A click that comes before the first frame has drawn the
    # bar is asked again until the program ends.
    if p.wid:
        p.ask_until_ended(lambda: xdo("mousemove", "--window", p.wid, "1059", "22", "click", "1"))
    code, out, err = p.finish()
    check(code == 0, f"the title bar's close control ends the program with 0 (got {code})")


def main():
    missing = [tool for tool in ("xdotool", "xwininfo", "xprop", "openbox") if not shutil.which(tool)]
    if missing:
        message = "window_x11_test: missing " + ", ".join(missing) + " (scripts/install-deps)"
        print(message, file=sys.stderr)
        return 1 if CI else 77
    test_opens_and_ends_on_request()
    test_window_manager_close()
    test_title_bar_close()
    if failures:
        print(f"{len(failures)} check(s) failed", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
