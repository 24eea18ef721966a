"""Helpers of the window tests that drive a program under a virtual X server: named checks that
collect failures, commands with a time limit, xdotool, polling with a deadline, and openbox.

    sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "scripts"))
    from x11_checks import CI, check, failures, run, xdo, wait_for, start_openbox
"""

import os
import subprocess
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
