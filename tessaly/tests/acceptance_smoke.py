#!/usr/bin/python3
"""Runs `tessaly --acceptance-smoke` as CI does: no display, under strace, twice, then checks
the files, the report and the sound against numpy.

Usage: acceptance_smoke.py TESSALY_PROGRAM SCRATCH_DIR
"""

import json
import math
import os
import shutil
import subprocess
import sys

import numpy as np

RATE = 48000
FRAMES = 192000


def fail(message):
    print("FAIL:", message)
    sys.exit(1)


def run(program, out_dir, trace):
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    cmd = ["strace", "-f", "-qq", "-o", trace, "-e", "trace=openat,connect",
           program, "--acceptance-smoke", "--output-dir", out_dir]
    done = subprocess.run(cmd, env=env, capture_output=True, timeout=120)
    if done.returncode != 0:
        fail(f"exit {done.returncode}: {done.stderr!r}")
    if done.stderr:
        fail(f"unexpected standard error: {done.stderr!r}")
    return done.stdout


def check_trace(trace):
    with open(trace, encoding="utf-8", errors="replace") as f:
        text = f.read()
    for forbidden in ("/dev/snd", "/dev/dri", "/tmp/.X11-unix", "X11-unix"):
        if forbidden in text:
            fail(f"the self-test touched {forbidden}")


def strongest_classes(left, right, start, end):
    """The two strongest pitch classes of a stretch: a harmonic product spectrum (magnitude times
    its 2x and 3x decimations) folded onto the twelve classes, so that a string's overtones (the
    fifth above F# is a C#) do not outweigh the chord's own tones."""
    mono = (left[int(start * RATE):int(end * RATE)] + right[int(start * RATE):int(end * RATE)]) * 0.5
    spectrum = np.abs(np.fft.rfft(mono * np.hanning(len(mono))))
    product = spectrum.copy()
    for k in (2, 3):
        decimated = spectrum[::k]
        product[:len(decimated)] *= decimated
        product[len(decimated):] = 0
    freqs = np.fft.rfftfreq(len(mono), 1.0 / RATE)
    chroma = np.zeros(12)
    band = (freqs >= 60.0) & (freqs <= 2000.0)
    for f, p in zip(freqs[band], product[band]):
        chroma[int(round(69 + 12 * math.log2(f / 440.0))) % 12] += p
    return list(np.argsort(chroma)[::-1][:2])


def main():
    program, scratch = sys.argv[1], sys.argv[2]
    shutil.rmtree(scratch, ignore_errors=True)
    os.makedirs(scratch)
    out_dir = os.path.join(scratch, "a", "b")
    stdout = run(program, out_dir, os.path.join(scratch, "trace1"))
    check_trace(os.path.join(scratch, "trace1"))

    preview_path = os.path.join(out_dir, "preview.f32le")
    with open(preview_path, "rb") as f:
        preview = f.read()
    with open(os.path.join(out_dir, "report.json"), "rb") as f:
        report_bytes = f.read()
    if len(preview) != 1536000:
        fail(f"preview holds {len(preview)} bytes")
    if not stdout.endswith(b"\n") or stdout[:-1] != report_bytes:
        fail(f"stdout {stdout!r} is not the report {report_bytes!r} and a line feed")
    samples = np.frombuffer(preview, dtype="<f4")
    if not np.all(np.isfinite(samples)):
        fail("a sample is not finite")
    report = json.loads(report_bytes)
    expected_keys = ["channels", "frames", "notes", "peak", "product", "sampleRate", "schema", "version"]
    if list(report.keys()) != expected_keys:
        fail(f"report members {list(report.keys())}")
    fixed = {"channels": 2, "frames": FRAMES, "product": "tessaly", "sampleRate": RATE,
             "schema": "tessaly.acceptance-smoke.v1", "version": "0.1.0"}
    for key, value in fixed.items():
        if report[key] != value:
            fail(f"{key} is {report[key]!r}")
    if not isinstance(report["notes"], int) or report["notes"] <= 0:
        fail(f"notes {report['notes']!r}")
    peak = float(np.max(np.abs(samples)))
    if report["peak"] != peak:
        fail(f"peak {report['peak']!r} but the preview's maximum is {peak!r}")
    # The shortest round-trip text of the widened float, as Python's repr writes doubles.
    if f'"peak":{peak!r},'.encode() not in report_bytes:
        fail(f"peak text in {report_bytes!r} is not the shortest form of {peak!r}")

    stdout2 = run(program, out_dir, os.path.join(scratch, "trace2"))
    check_trace(os.path.join(scratch, "trace2"))
    with open(preview_path, "rb") as f:
        if f.read() != preview:
            fail("the rerun's preview differs")
    if stdout2 != stdout:
        fail("the rerun's report differs")

    left, right = samples[0::2], samples[1::2]
    names = ["C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"]
    g_major = {7, 11, 2}
    d_over_fsharp = {2, 6, 9}
    first = strongest_classes(left, right, 0.1, 2.0)
    second = strongest_classes(left, right, 2.3, 4.0)
    if not set(first) <= g_major:
        fail(f"0.1-2.0 s strongest classes {[names[c] for c in first]} are not tones of G")
    if not set(second) <= d_over_fsharp:
        fail(f"2.3-4.0 s strongest classes {[names[c] for c in second]} are not tones of D/F#")
    print("ok:", report_bytes.decode())


if __name__ == "__main__":
    main()
