#!/usr/bin/python3
"""Runs Ardour's VST3 scanner on the Tessaly bundle and checks what it wrote.

Usage: ardour_scanner_check.py BUNDLE WORK_DIR [SANITIZER_RUNTIME]

The scanner exits 0 even when it fails, so the verdict is the one VST3Info record it leaves in
<cache>/ardour7/vst/*.v3i. It runs with a fresh cache folder and no display. Without the scanner
the check is skipped (exit 77), except under CI=true, where that is a failure.
"""

import glob
import os
import shutil
import subprocess
import sys
import xml.etree.ElementTree as ET

SCANNER = "/usr/lib/ardour7/ardour-vst3-scanner"
EXPECTED = {
    "uid": "4D72766B54736C79417564696F303031",
    "name": "Tessaly",
    "vendor": "Morvek Software",
    "category": "Instrument|Synth",
    "version": "0.1.0",
    "sdk-version": "VST 3.8.1",
    "n_inputs": "0",
    "n_outputs": "2",
    "n_midi_inputs": "0",
    "n_midi_outputs": "1",
}


def main():
    bundle, work = sys.argv[1], sys.argv[2]
    runtime = sys.argv[3] if len(sys.argv) > 3 else ""
    if not os.access(SCANNER, os.X_OK):
        if os.environ.get("CI") == "true":
            print(f"{SCANNER} is missing (scripts/install-deps installs ardour)")
            return 1
        print(f"skipped: {SCANNER} is missing")
        return 77
    shutil.rmtree(work, ignore_errors=True)
    cache = os.path.join(work, "cache")
    os.makedirs(cache)
    env = {k: v for k, v in os.environ.items() if k != "DISPLAY" and k != "WAYLAND_DISPLAY"}
    env["LD_LIBRARY_PATH"] = "/usr/lib/ardour7"
    env["XDG_CACHE_HOME"] = cache
    env["HOME"] = work
    if runtime:
        env["LD_PRELOAD"] = runtime
        env["ASAN_OPTIONS"] = "detect_leaks=0"
    try:
        run = subprocess.run([SCANNER, "-f", "-v", bundle], env=env, capture_output=True,
                             text=True, timeout=30 if runtime else 90)
        print(run.stdout)
        print(run.stderr, file=sys.stderr)
    except subprocess.TimeoutExpired as timeout:
        # With the sanitizer runtime preloaded, the scanner can hang in its own libraries' exit
        # handlers (p11-kit's freelocale on glibc's locale lock) after it wrote its record; the
        # record is still the verdict. Without the runtime a hang is a failure.
        print(timeout.stdout or "")
        if not runtime:
            print("the scanner did not finish")
            return 1
        print("the scanner hung at exit under the sanitizer runtime; reading its record")
    found = glob.glob(os.path.join(cache, "ardour7", "vst", "*.v3i"))
    if len(found) != 1:
        print(f"expected one .v3i file, found {found}")
        return 1
    infos = list(ET.parse(found[0]).getroot().iter("VST3Info"))
    if len(infos) != 1:
        print(f"expected one VST3Info record, found {len(infos)}")
        return 1
    wrong = [f"{key}: {infos[0].get(key)!r}, expected {value!r}"
             for key, value in EXPECTED.items() if infos[0].get(key) != value]
    for line in wrong:
        print(line)
    return 1 if wrong else 0


if __name__ == "__main__":
    sys.exit(main())
