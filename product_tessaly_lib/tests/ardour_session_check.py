#!/usr/bin/python3
"""Plays Tessaly inside Ardour without a window: automates it, saves the session and reopens it.

Usage: ardour_session_check.py BUNDLE WORK_DIR [SANITIZER_RUNTIME]

WORK_DIR is emptied and becomes the home folder of every program the check starts: ~/.vst3 holds
a copy of BUNDLE, Ardour's own VST3 scanner fills its plug-in cache there, and ~/.config/ardour7
holds a float WAV export preset. For every session run the check starts its own JACK server
(jackd's dummy driver, 48 kHz, 256-frame periods, under the first free one of a few fixed
names) and ends it by its process id afterwards; ardour_session.lua, beside this file, is the
session script.

Runs: "create" (new session at 100 BPM, a MIDI track with Tessaly, export, Volume automation,
export, save), "reopen" (load the saved session, export), and "edited" (a copy of the saved
session whose stored Tessaly state has another chord in its chart, loaded and exported).

Checks: the first export is finite and not silent, and its bar onsets are 2.4 s apart (100 BPM,
not the take's own 112) within one 256-frame block; the automated export equals the plain one
before the automation and lies lower by the Volume mapping's amount (linear: 42.5 % of 85 % is
-6.02 dB) within 1 dB after it; the reopened export equals the automated one within 1e-6; the
session file holds Tessaly's own state chunk, and an edited chunk changes what is heard.

Without Ardour's interpreter, its scanner, jackd or numpy the check is skipped (exit 77), except
under CI=true, where that is a failure.
"""

import base64
import glob
import json
import math
import os
import re
import shutil
import signal
import struct
import subprocess
import sys
import threading
import time

ARDOUR_LUA = "/usr/bin/ardour7-lua"
SCANNER = "/usr/lib/ardour7/ardour-vst3-scanner"
JACKD = "/usr/bin/jackd"
SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "ardour_session.lua")

RATE = 48000
SECONDS = 8
BLOCK = 256
BAR = RATE * 60 * 4 // 100          # one 4/4 bar at 100 BPM: 2.4 s
OWN_TEMPO_BAR = RATE * 60 * 4 / 112  # the take's own tempo, which the host's must override
VOLUME_STEP_DB = 20 * math.log10(42.5 / 85)

PRESET_ID = "6a1f7c52-3e0b-4d8e-9c61-546573736c79"
# Ardour's own "BWAV 32float Export" format: float samples without dither, normalising or
# trimming, so two exports of one render are equal.
FORMAT_ID = "20b4ab09-6452-4cb3-bd66-b921cdbd2942"
FORMAT_FILE = "/usr/share/ardour7/export/BWAV 32float Export.format"
PRESET = f"""<?xml version="1.0" encoding="UTF-8"?>
<ExportPreset id="{PRESET_ID}" name="Tessaly check: float WAV">
  <ExportFormat id="{FORMAT_ID}"/>
  <ExportFilename>
    <Folder relative="0" path="/tmp"/>
    <Field name="label" enabled="0"/>
    <Field name="session" enabled="0"/>
    <Field name="snapshot" enabled="0"/>
    <Field name="timespan" enabled="0"/>
    <Field name="revision" enabled="0"/>
    <Field name="time" enabled="0" value="T_None"/>
    <Field name="date" enabled="0" value="D_None"/>
  </ExportFilename>
</ExportPreset>
"""

# The whole check stays within this, retries included; one Ardour run gets at most RUN_SECONDS.
# Ardour 7.3 crashes in its export graph in about a third of the runs on a loaded machine (with
# its own synthesizer as well), hence the attempts.
TOTAL_SECONDS = 300
RUN_SECONDS = 60
ATTEMPTS = 8
# The server ends a client that leaves a cycle unanswered this long (Ardour drops a port from its
# process thread when it closes a session over JACK 1, which waits out this timeout).
CLIENT_TIMEOUT_MS = 4000


def missing_tools():
    missing = [path for path in (ARDOUR_LUA, SCANNER, JACKD) if not os.access(path, os.X_OK)]
    if not os.path.exists(FORMAT_FILE):
        missing.append(FORMAT_FILE)
    try:
        import numpy  # noqa: F401
    except ImportError:
        missing.append("python3-numpy")
    return missing


def say(*parts):
    print(*parts, flush=True)


# ---------------------------------------------------------------------------------------------
# The home folder

def link_or_copy(source, target):
    try:
        os.link(source, target)
    except OSError:
        shutil.copy2(source, target)


def prepare_home(work, bundle, runtime):
    home = os.path.join(work, "home")
    os.makedirs(os.path.join(home, ".config", "ardour7", "export"))
    installed = os.path.join(home, ".vst3", os.path.basename(bundle.rstrip("/")))
    shutil.copytree(bundle, installed, copy_function=link_or_copy)
    with open(os.path.join(home, ".config", "ardour7", "export", "tessaly-check.preset"), "w") as f:
        f.write(PRESET)
    with open(FORMAT_FILE) as f:
        if f'id="{FORMAT_ID}"' not in f.read():
            raise RuntimeError(f"{FORMAT_FILE} is not the format {FORMAT_ID}")
    env = {k: v for k, v in os.environ.items()
           if k not in ("DISPLAY", "WAYLAND_DISPLAY", "JACK_DEFAULT_SERVER", "LD_PRELOAD")}
    env.update(HOME=home, XDG_CACHE_HOME=os.path.join(home, ".cache"),
               XDG_CONFIG_HOME=os.path.join(home, ".config"))
    if runtime:
        env["LD_PRELOAD"] = runtime
        env["ASAN_OPTIONS"] = "detect_leaks=0"
    # Ardour's session interpreter only reads its plug-in cache; its scanner, run as the
    # application runs it, records the bundle there.
    try:
        scan = subprocess.run([SCANNER, "-f", installed], env=dict(env, LD_LIBRARY_PATH="/usr/lib/ardour7"),
                              stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=30 if runtime else 120)
        output = scan.stdout + scan.stderr
    except subprocess.TimeoutExpired as timeout:
        # Under the sanitizer runtime the scanner can hang in its libraries' exit handlers after
        # it wrote its record (see ardour_scanner_check.py); without it a hang is a failure.
        if not runtime:
            raise
        output = str(timeout.stdout or "")
    records = glob.glob(os.path.join(home, ".cache", "ardour7", "vst", "*.v3i"))
    if len(records) != 1:
        raise RuntimeError(f"Ardour's scanner left {records} for {installed}:\n{output}")
    return env


# ---------------------------------------------------------------------------------------------
# One JACK server and one Ardour run

def server_env(env, name):
    # The sanitizer runtime is for the programs that load our module, not for the server.
    return {k: v for k, v in env.items() if k not in ("LD_PRELOAD", "ASAN_OPTIONS")} | {"JACK_DEFAULT_SERVER": name}


class JackServer:
    def __init__(self, env, name, log):
        self.name = name
        self.came_up = False
        self.process = subprocess.Popen(
            [JACKD, "-n", name, "-r", "-t", str(CLIENT_TIMEOUT_MS), "-d", "dummy", "-r", str(RATE), "-p", str(BLOCK)],
            env=server_env(env, name), stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT)
        self.socket_dir = os.path.join(os.environ.get("JACK_TMPDIR", "/dev/shm"), f"jack-{os.getuid()}", name)

    def wait_ready(self, seconds):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline and self.process.poll() is None:
            if os.path.exists(os.path.join(self.socket_dir, "jack_0")):
                self.came_up = True
                return True
            time.sleep(0.05)
        return False

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                # After its client crashed the server may not end on SIGTERM.
                self.process.wait(3)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        # Only a server of ours that ran leaves its folder to us: a name in use elsewhere is not ours.
        if self.came_up:
            shutil.rmtree(self.socket_dir, ignore_errors=True)


# JACK 1 keeps every server of the machine in one registry of eight entries and reclaims the
# entry of a server that is gone only for a new server of the same name; a server that has to be
# killed (its client hung) leaves its entry behind. So the check reuses these few names, one
# after the other while a name is taken, instead of a new name per run.
SERVER_NAMES = [f"tessaly-check-{k}" for k in range(8)]


def start_server(env, log):
    for name in SERVER_NAMES:
        server = JackServer(env, name, log)
        if server.wait_ready(20):
            return server
        server.stop()
    return None


def realtime_wrapper():
    """chrt -r 1 when this user may use it.

    JACK 1's client library can lose the wake-up it sends its message thread when that thread has
    not yet reached its wait (a thread-initialisation hand-over during jack_client_open). On a
    loaded machine the new thread often starts late and Ardour's engine start then hangs for
    ever; at a real-time priority it starts at once. The driver lowers the process back to normal
    scheduling as soon as the session exists.
    """
    chrt = shutil.which("chrt")
    if chrt and subprocess.run([chrt, "-r", "1", "true"], capture_output=True).returncode == 0:
        return [chrt, "-r", "1"]
    return []


def lower_priority(pid):
    chrt = shutil.which("chrt")
    if chrt:
        subprocess.run([chrt, "-a", "-o", "-p", "0", str(pid)], capture_output=True)


def run_ardour(env, work, tag, attempt, extra_env, seconds):
    """One ardour7-lua run; returns (finished, output lines)."""
    log_path = os.path.join(work, f"jackd-{tag}-{attempt}.log")
    with open(log_path, "a") as log:
        server = start_server(env, log)
    if server is None:
        with open(log_path) as log:
            return False, [f"no JACK server came up under any of the names {SERVER_NAMES}:", log.read()]
    lines = []
    try:
        run_env = dict(env, JACK_DEFAULT_SERVER=server.name, **extra_env)
        wrapper = realtime_wrapper()
        process = subprocess.Popen(wrapper + [ARDOUR_LUA, SCRIPT], env=run_env, stdin=subprocess.DEVNULL,
                                   stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                                   errors="replace", start_new_session=True)
        done = threading.Event()

        def read():
            for line in process.stdout:
                lines.append(line.rstrip("\n"))
                if line.startswith("tessaly-host: session") and wrapper:
                    lower_priority(process.pid)
                if line.startswith("tessaly-host: done"):
                    done.set()

        reader = threading.Thread(target=read, daemon=True)
        reader.start()
        try:
            deadline = time.monotonic() + seconds
            while not done.is_set() and process.poll() is None and time.monotonic() < deadline:
                done.wait(0.1)
            if done.is_set():
                # Closing a session over JACK 1 can take the server's client timeout; the work
                # is saved by now, so a close that does not end is only cut short.
                try:
                    process.wait(CLIENT_TIMEOUT_MS / 1000 + 15)
                except subprocess.TimeoutExpired:
                    lines.append("(the interpreter did not end after closing; ended by the check)")
        finally:
            if process.poll() is None:
                os.killpg(process.pid, signal.SIGKILL)
                process.wait()
        reader.join(5)
        lines.append(f"(ardour7-lua ended with {process.returncode})")
        return done.is_set(), lines
    finally:
        server.stop()


def run_phase(env, work, tag, extra_env, clean, budget_end):
    for attempt in range(1, ATTEMPTS + 1):
        left = budget_end - time.monotonic()
        if left < 20:
            break
        clean()
        finished, lines = run_ardour(env, work, tag, attempt, extra_env, min(RUN_SECONDS, left))
        noise = sum(1 for line in lines if line.startswith("write failed, dropped event"))
        shown = [line for line in lines if not line.startswith("write failed, dropped event")]
        say(f"--- ardour7-lua {tag}, attempt {attempt}: {'finished' if finished else 'did not finish'}"
            + (f" ({noise} lines of Ardour's 'write failed, dropped event' left out)" if noise else ""))
        say("\n".join(shown))
        if finished:
            return
    raise RuntimeError(f"Ardour's {tag} run did not finish in {ATTEMPTS} attempts or the time left")


# ---------------------------------------------------------------------------------------------
# Reading the results

def read_float_wav(path):
    import numpy as np
    with open(path, "rb") as f:
        data = f.read()
    if data[:4] != b"RIFF" or data[8:12] != b"WAVE":
        raise RuntimeError(f"{path} is not a RIFF WAVE file")
    fmt = samples = None
    pos = 12
    while pos + 8 <= len(data):
        chunk, size = data[pos:pos + 4], struct.unpack("<I", data[pos + 4:pos + 8])[0]
        body = data[pos + 8:pos + 8 + size]
        if chunk == b"fmt ":
            fmt = struct.unpack("<HHIIHH", body[:16])
        elif chunk == b"data":
            samples = body
        pos += 8 + size + (size & 1)
    if fmt is None or samples is None:
        raise RuntimeError(f"{path} has no fmt or data chunk")
    tag, channels, rate, _, _, bits = fmt
    if tag not in (3, 0xFFFE) or bits != 32 or channels != 2 or rate != RATE:
        raise RuntimeError(f"{path}: format {tag}, {channels} channels, {rate} Hz, {bits} bits; "
                           f"expected 32-bit float stereo at {RATE} Hz")
    return np.frombuffer(samples, dtype="<f4").reshape(-1, channels).astype(np.float64)


def export_of(work, name):
    found = glob.glob(os.path.join(work, "exports", name, "*.wav"))
    if len(found) != 1:
        raise RuntimeError(f"expected one WAV file for the {name} export, found {found}")
    return read_float_wav(found[0])


def rms(x):
    import numpy as np
    return float(np.sqrt(np.mean(np.square(x))))


def first_audible(audio):
    import numpy as np
    audible = np.nonzero(np.abs(audio).max(axis=1) > 1e-3)[0]
    return int(audible[0]) if len(audible) else None


def bar_onsets(audio, bars):
    """For each bar line at 100 BPM from the session start, the strongest attack near it.

    The take strums: its loudest string sounds a little after the bar line, by the same amount
    while the strum is alike, so bar-to-bar intervals hold the tempo. An attack is the rise of a
    32-frame hop's level of the first difference (the pick's bright edge) against the loudest of
    the 15 hops (10 ms) before it. The search reaches 0.2 s either side of each bar line: where
    the take's own 112 BPM would put bar 2 (0.26 s early) and later bars lies outside.
    """
    import numpy as np
    edge = np.diff(audio.sum(axis=1), prepend=0.0)
    hop, width = 32, 15
    hops = len(edge) // hop
    level = np.log(np.sqrt(np.mean(np.square(edge[:hops * hop].reshape(hops, hop)), axis=1)) + 1e-12)
    before = np.lib.stride_tricks.sliding_window_view(level, width)[:-1].max(axis=1)
    rise = level[width:] - before  # rise[i] is hop i + width against hops i .. i + width - 1
    reach = int(0.2 * RATE)
    onsets = []
    for k in range(bars):
        lo = max(0, (k * BAR - reach) // hop - width)
        hi = min(len(rise), (k * BAR + reach) // hop - width)
        onsets.append(int((lo + int(np.argmax(rise[lo:hi])) + width) * hop))
    return onsets


def stored_documents(session_file):
    """Tessaly's documents in the session file: each <chunk> is Ardour's VST3 container holding
    our length-prefixed state (component and controller copies)."""
    with open(session_file) as f:
        text = f.read()
    chunks = re.findall(r"<chunk>([^<]*)</chunk>", text)
    documents = []
    for chunk in chunks:
        blob = base64.b64decode(chunk)
        for start in [m.start() for m in re.finditer(rb'\{"version":', blob)]:
            length = struct.unpack("<I", blob[start - 4:start])[0]
            documents.append(json.loads(blob[start:start + length]))
    return text, chunks, documents


def edit_chart(session_file):
    """Gives the second chord of every stored take's chart another root, a text of the same
    length, so that the container's offsets stay right; returns the edited chart."""
    text, chunks, _ = stored_documents(session_file)
    edited_chart = None

    def swap(match):
        nonlocal edited_chart
        chords = match.group(1).split(b" | ")
        if len(chords) < 2 or chords[1][:1] not in b"ABCDEFG":
            return match.group(0)
        chords[1] = (b"A" if chords[1][:1] != b"A" else b"B") + chords[1][1:]
        edited_chart = b" | ".join(chords)
        return b'"chart":"' + edited_chart + b'"'

    for chunk in chunks:
        edited = re.sub(rb'"chart":"([^"]*)"', swap, base64.b64decode(chunk))
        text = text.replace(chunk, base64.b64encode(edited).decode())
    with open(session_file, "w") as f:
        f.write(text)
    return edited_chart.decode() if edited_chart else None


# ---------------------------------------------------------------------------------------------

def check(work, failures):
    import numpy as np

    def expect(condition, message):
        if not condition:
            failures.append(message)
        return condition

    plain = export_of(work, "plain")
    automated = export_of(work, "automated")
    reopened = export_of(work, "reopened")
    edited = export_of(work, "edited")
    whole = True
    for name, audio in (("plain", plain), ("automated", automated), ("reopened", reopened), ("edited", edited)):
        whole = expect(len(audio) == SECONDS * RATE,
                       f"the {name} export has {len(audio)} frames, expected {SECONDS * RATE}") and whole
        whole = expect(bool(np.isfinite(audio).all()), f"the {name} export has non-finite samples") and whole
        say(f"{name}: peak {np.abs(audio).max():.4f}, rms {rms(audio):.4f}")
    if not expect(rms(plain) > 1e-3, f"the plain export is silent (rms {rms(plain):.2e})") or not whole:
        return

    start = first_audible(plain)
    expect(start is not None and start < BLOCK, f"the take is first heard at frame {start}, not within the first block")
    # Bars 1 to 3 lie whole in the export; bar 4 is only begun.
    onsets = bar_onsets(plain, SECONDS * RATE // BAR)
    say(f"bar onsets (frames): {onsets}; a bar at 100 BPM is {BAR}, at the take's own 112 BPM {OWN_TEMPO_BAR:.0f}")
    for k in range(1, len(onsets)):
        interval = onsets[k] - onsets[k - 1]
        expect(abs(interval - BAR) <= BLOCK,
               f"bar {k} to bar {k + 1} is {interval} frames ({interval / RATE:.4f} s), expected {BAR} (2.4 s) within {BLOCK}")

    half = 4 * RATE
    first_half = float(np.abs(automated[:half] - plain[:half]).max())
    expect(first_half <= 1e-6, f"before the automation the automated export differs from the plain one by {first_half:.3g}")
    settled = int(4.25 * RATE)
    step = 20 * math.log10(rms(automated[settled:]) / rms(plain[settled:]))
    say(f"Volume automation 85 % -> 42.5 %: {step:.3f} dB (the mapping gives {VOLUME_STEP_DB:.3f} dB)")
    expect(abs(step - VOLUME_STEP_DB) <= 1.0, f"the Volume automation lowered the level by {step:.3f} dB, expected {VOLUME_STEP_DB:.3f} dB within 1 dB")

    again = float(np.abs(reopened - automated).max())
    say(f"reopened vs automated: largest difference {again:.3g}")
    expect(again <= 1e-6, f"the reopened session's export differs from the saved one's by {again:.3g} (limit 1e-6)")

    changed = float(np.abs(edited - automated).max())
    say(f"edited state vs saved state: largest difference {changed:.3g}")
    expect(rms(edited) > 1e-3, "the export with the edited state is silent")
    expect(changed > 1e-3, "an edited chart in the stored state changed nothing: the reopened state may not come from the file")


def interpreter_starts_with(runtime, work):
    probe = os.path.join(work, "probe.lua")
    with open(probe, "w") as f:
        f.write('print("tessaly-host: started")\n')
    env = dict(os.environ, LD_PRELOAD=runtime, ASAN_OPTIONS="detect_leaks=0", HOME=work)
    process = subprocess.Popen([ARDOUR_LUA, probe], env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                               stderr=subprocess.DEVNULL, text=True, errors="replace", start_new_session=True)
    try:
        output, _ = process.communicate(timeout=20)
        return "tessaly-host: started" in output
    except subprocess.TimeoutExpired:
        os.killpg(process.pid, signal.SIGKILL)
        process.communicate()
        return False


def main():
    bundle, work = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    runtime = sys.argv[3] if len(sys.argv) > 3 else ""
    missing = missing_tools()
    if missing:
        if os.environ.get("CI") == "true":
            say(f"missing {', '.join(missing)} (scripts/install-deps installs ardour, jackd1 and python3-numpy)")
            return 1
        say(f"skipped: missing {', '.join(missing)}")
        return 77
    budget_end = time.monotonic() + TOTAL_SECONDS
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    if runtime and not interpreter_starts_with(runtime, work):
        say("skipped: ardour7-lua does not run a script with the sanitizer runtime preloaded "
            "(Ardour 7.3 hangs before it starts one); the sanitized module runs in our own host's tests")
        return 77
    env = prepare_home(work, bundle, runtime)
    session = os.path.join(work, "session")
    edited_session = os.path.join(work, "session-edited")
    exports = os.path.join(work, "exports")
    common = {"TESSALY_EXPORT_DIR": exports, "TESSALY_EXPORT_PRESET": PRESET_ID}

    def fresh(*paths):
        def clean():
            for path in paths:
                shutil.rmtree(path, ignore_errors=True)
        return clean

    run_phase(env, work, "create", dict(common, TESSALY_PHASE="create", TESSALY_SESSION_DIR=session),
              fresh(session, os.path.join(exports, "plain"), os.path.join(exports, "automated")), budget_end)

    failures = []
    session_file = os.path.join(session, "tessaly.ardour")
    _, _, documents = stored_documents(session_file)
    say(f"the session file holds {len(documents)} Tessaly documents")
    if not documents or any(not {"version", "role", "takes", "level", "follow"} <= set(d) for d in documents):
        failures.append(f"the session file holds no Tessaly state chunk ({len(documents)} documents read)")

    run_phase(env, work, "reopen", dict(common, TESSALY_PHASE="reopen", TESSALY_SESSION_DIR=session,
                                        TESSALY_EXPORT_NAME="reopened"),
              fresh(os.path.join(exports, "reopened")), budget_end)

    def edited_copy():
        shutil.rmtree(edited_session, ignore_errors=True)
        shutil.rmtree(os.path.join(exports, "edited"), ignore_errors=True)
        shutil.copytree(session, edited_session)
        chart = edit_chart(os.path.join(edited_session, "tessaly.ardour"))
        if chart is None:
            raise RuntimeError("no chart with a second chord in the stored state to edit")
        say(f"the edited copy's stored takes play {chart}")

    run_phase(env, work, "edited", dict(common, TESSALY_PHASE="reopen", TESSALY_SESSION_DIR=edited_session,
                                        TESSALY_EXPORT_NAME="edited"), edited_copy, budget_end)

    check(work, failures)
    for failure in failures:
        say("FAILED:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    # A test runner's time-out ends the check through SIGTERM: the servers and sessions it
    # started are ended on the way out.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    try:
        sys.exit(main())
    except (RuntimeError, subprocess.TimeoutExpired, OSError, ValueError) as error:
        say(f"FAILED: {error}")
        sys.exit(1)
