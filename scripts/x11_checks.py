"""Helpers of the window tests that drive a program under a virtual X server: named checks that
collect failures, commands with a time limit, xdotool, polling with a deadline, and openbox.

    sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "scripts"))
    from x11_checks import CI, check, failures, run, xdo, wait_for, start_openbox
    from x11_checks import geometry, viewable_windows, end_program, exit_status, missing_tools
"""

import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

CI = os.environ.get("CI") == "true"
failures = []


def check(ok, what):
    print(("ok   " if ok else "FAIL ") + what, flush=True)
    if not ok:
        failures.append(what)


def run(*cmd):
    return subprocess.run(cmd, capture_output=True, text=True, timeout=20).stdout


def xdo(*args):
    subprocess.run(("xdotool",) + args, check=False, timeout=20)


def wait_for(predicate, timeout=20.0, step=0.05):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        value = predicate()
        if value:
            return value
        time.sleep(step)
    return None


def start_openbox():
    """Starts openbox with a fresh home; returns it and whether it announced _NET_WM_MOVERESIZE."""
    home = tempfile.mkdtemp(prefix="tessaly-openbox-")
    # Under a loaded machine openbox can lose its start (it exits, or never takes the screen);
    # a fresh one is started then, up to three times, rather than failing the whole test.
    for _ in range(3):
        wm = subprocess.Popen(["openbox", "--sm-disable"], env=dict(os.environ, HOME=home),
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        ok = wait_for(lambda: wm.poll() is not None
                      or "_NET_WM_MOVERESIZE" in run("xprop", "-root", "_NET_SUPPORTED"), timeout=20)
        if ok and wm.poll() is None:
            return wm, True
        if wm.poll() is None:
            wm.terminate()
            try:
                wm.wait(timeout=5)
            except subprocess.TimeoutExpired:
                wm.kill()
                wm.wait()
    return wm, False


def geometry(wid):
    """A window's absolute position and inner size, (x, y, width, height)."""
    text = run("xwininfo", "-id", wid)

    def field(name):
        m = re.search(name + r":\s+(-?\d+)", text)
        return int(m.group(1)) if m else 0
    return field("Absolute upper-left X"), field("Absolute upper-left Y"), field("Width"), field("Height")


def viewable_windows(name):
    """The ids of the mapped windows titled exactly `name`."""
    return [wid for wid in run("xdotool", "search", "--name", "^" + re.escape(name) + "$").split()
            if "IsViewable" in run("xwininfo", "-id", wid)]


def end_program(proc, timeout=30):
    """Asks a program to end (SIGTERM) and waits, killing it after `timeout` s; its standard
    error if it was piped."""
    if proc.poll() is None:
        proc.send_signal(signal.SIGTERM)
    try:
        _, err = proc.communicate(timeout=timeout)
    except subprocess.TimeoutExpired:
        proc.kill()
        _, err = proc.communicate()
    return err or ""


def exit_status():
    """0 when every check passed; 1, with the count, otherwise."""
    if failures:
        print(f"{len(failures)} check(s) failed", file=sys.stderr)
        return 1
    return 0


def missing_tools(*tools):
    """None when every tool is on PATH; otherwise, named on standard error, the status to exit
    with: a skip (77) on a developer's machine, a failure under CI."""
    missing = [t for t in tools if not shutil.which(t)]
    if not missing:
        return None
    print("missing: " + ", ".join(missing), file=sys.stderr)
    return 1 if CI else 77
