#!/usr/bin/python3
"""The program plays and its picture follows the music, under a virtual X server with SDL's disk
audio driver: the default chart at 112 BPM (a bar is 2.14 s), Space, and 5.4 s later the status
strip's bar counter reads "03  /  04" and the score roll's playhead has moved (read from the
window's own per-frame view trace, TESSALY_TRACE=view, and from two screenshots of the roll);
frames keep coming while it plays and stop once it has stopped; Space again stops it at bar 1.

Usage: playing_x11_test.py <tessaly>   (run inside an X server: run-under-xvfb)
Exit 77 skips (tools missing on a developer's machine); under CI a missing tool fails."""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts"))
from x11_checks import (check, end_program, exit_status, geometry, missing_tools,  # noqa: E402
                        viewable_windows, wait_for, xdo)

PROGRAM = sys.argv[1]
# The score roll in the window at one pixel a point: the lower pane's rhythm lane.
ROLL = (37, 572, 1006, 83)
LINE = re.compile(r'^view position=(?P<position>[0-9.]+) bar=(?P<bar>none|"[^"]*") playing=(?P<playing>[01])')


class Trace:
    """The window's trace lines as they arrive, each with the time it was read."""

    def __init__(self, stream):
        self.lines = []
        self.other = []
        self.lock = threading.Lock()
        self.reader = threading.Thread(target=self.read, args=(stream,), daemon=True)
        self.reader.start()

    def read(self, stream):
        for text in stream:
            m = LINE.match(text)
            with self.lock:
                if m:
                    self.lines.append((time.monotonic(), float(m["position"]), m["bar"].strip('"'),
                                       m["playing"] == "1"))
                else:
                    self.other.append(text)

    def snapshot(self):
        with self.lock:
            return list(self.lines)

    def newest(self):
        lines = self.snapshot()
        return lines[-1] if lines else None

    def between(self, start, end):
        return [line for line in self.snapshot() if start <= line[0] < end]


def roll_pixels(wid):
    x, y, _, _ = geometry(wid)
    w, h = ROLL[2], ROLL[3]
    return subprocess.run(["import", "-window", "root", "-crop", f"{w}x{h}+{x + ROLL[0]}+{y + ROLL[1]}",
                           "-depth", "8", "rgb:-"], capture_output=True, timeout=30).stdout


def press_space(wid):
    xdo("windowfocus", "--sync", wid)
    xdo("key", "--window", wid, "space")


def main():
    skip = missing_tools("xdotool", "xwininfo", "import")
    if skip is not None:
        return skip
    home = tempfile.mkdtemp(prefix="tessaly-playing-")
    env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, "cfg"), TESSALY_TRACE="view",
               SDL_AUDIODRIVER="disk", SDL_DISKAUDIOFILE=os.path.join(home, "output.raw"))
    env.pop("TESSALY_UI_SCALE", None)
    env.pop("PULSE_SERVER", None)
    proc = subprocess.Popen([PROGRAM], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    trace = Trace(proc.stderr)
    try:
        wid = wait_for(lambda: (viewable_windows("Tessaly") or [None])[0], timeout=30)
        check(wid is not None, "the program's window opens")
        if not wid:
            return 1
        prepared = wait_for(lambda: (trace.newest() or (0, 0, "none"))[2] == "01  /  04", timeout=60)
        check(prepared, "the opening take is prepared: the trace shows bar 01 of 04")
        if not prepared:
            return 1
        check(not trace.newest()[3], "the window opens stopped")

        press_space(wid)
        pressed = time.monotonic()
        started = wait_for(lambda: any(line[3] for line in trace.between(pressed, float("inf"))), timeout=10)
        check(started, "Space starts the player")
        if not started:
            return 1
        time.sleep(max(0.0, pressed + 1.0 - time.monotonic()))
        early = roll_pixels(wid)

        time.sleep(max(0.0, pressed + 5.4 - time.monotonic()))
        now = trace.newest()
        check(now[3] and now[2] == "03  /  04",
              f"5.4 s after Space the bar counter reads 03  /  04 while playing (trace: {now[2]!r} at {now[1]})")
        check(7.5 <= now[1] <= 11.0, f"the position is about 10 beats in (got {now[1]})")
        playing = trace.between(pressed + 1.0, pressed + 5.4)
        positions = [line[1] for line in playing]
        check(len(playing) >= 10, f"frames keep coming while it plays ({len(playing)} in 4.4 s)")
        check(all(line[3] for line in playing), "every frame while playing says so")
        check(positions == sorted(positions) and len(set(positions)) > len(positions) // 2,
              "the position moves forward from frame to frame")
        late = roll_pixels(wid)
        check(len(early) == ROLL[2] * ROLL[3] * 3 and len(late) == len(early), "the roll area reads back")
        check(early != late, "the roll's picture changed between 1 s and 5.4 s: the playhead moved")

        press_space(wid)
        stopped_at = time.monotonic()
        stopped = wait_for(lambda: (lambda n: n and not n[3] and n[1] == 0.0 and n[2] == "01  /  04")(trace.newest()),
                           timeout=10)
        check(stopped, "Space again stops it and the counter shows bar 01 again")
        # The output meter's fall still wakes the window for a moment after the stop.
        time.sleep(max(0.0, stopped_at + 2.0 - time.monotonic()))
        quiet_from = time.monotonic()
        time.sleep(2.0)
        idle = trace.between(quiet_from, quiet_from + 2.0)
        check(len(idle) <= 2, f"no frames once stopped ({len(idle)} in 2 s)")
        check(proc.poll() is None, "the window stays open")
    finally:
        err = end_program(proc)
        trace.reader.join(timeout=10)
        shutil.rmtree(home, ignore_errors=True)
    check(proc.returncode == 0, f"ending the process closes the window with 0 (got {proc.returncode})")
    check("Tessaly \u2014" not in "".join(trace.other) + err, "no start-up failure reported")
    return exit_status()


if __name__ == "__main__":
    sys.exit(main())
