#!/usr/bin/python3
"""A newcomer's session in the real program, under a virtual X server with openbox, driven the way
a person uses the window: by the pointer and the keys, through its own menus.

The program plays into SDL's disk audio driver (a file that grows in real time) and writes its
view trace (TESSALY_TRACE=view: one line a frame with the position, the playing flag and the
window's status key, chart, style, open panels, focused widget, language, theme and tempo) on its
standard error. File dialogs are
answered by a stand-in zenity first on PATH, which notes what it was asked; one last case runs
the real zenity and checks that its dialog opens modal over the window.

The session: type "Am | F | C | G" and apply; pick Hard Rock from the Performance menu; undo and
redo it; click the mood dial's "Lift" label, then Space plays (the disk file is not silent) and
Space stops; open and close a menu with the pointer, then Space plays again; open the sound page
from the menu bar's toggle and come back; German and back; the light theme, where the chart's
text is mint on its dark frame; save, change the chart, reopen; export WAV (sox reads it) and
MIDI (mido reads it); close the window with its close control right after a menu was used: exit
0 and no dialog started. Screenshots of every step are kept in the artifacts folder when a check
fails.

Usage: newcomer_x11_test.py <tessaly> <artifacts folder>   (run inside an X server:
run-under-xvfb). Exit 77 skips (tools missing on a developer's machine); under CI a missing tool
fails."""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts"))
from x11_checks import (check, end_program, exit_status, failures, geometry, missing_tools,  # noqa: E402
                        run, start_openbox, viewable_windows, wait_for, xdo)

PROGRAM, ARTIFACTS = sys.argv[1:3]
PYTHON_WITH_MIDO = "/usr/bin/python3"

# Where the window's controls are, in points from its top-left corner at one pixel a point (the
# window opens at 1080 x 694 with the English texts).
FILE, EDIT, PERFORMANCE, SETTINGS = (175, 22), (224, 22), (304, 22), (398, 22)
SOUND_TOGGLE, CLOSE = (950, 22), (1059, 22)
FILE_ROWS = {"open": (230, 85), "save": (230, 115), "wav": (230, 149), "midi": (230, 179)}
UNDO, REDO = (280, 55), (280, 85)
STYLE_ROW = (300, 55)
FAMILY_X, ROCK_Y = 560, 119
HARD_ROCK = (797, 215)
FINISH_ROW, LANGUAGE_ROW = (430, 119), (410, 148)
LANGUAGE_X = 700
GERMAN_Y = 148 + 5 * 29.5  # English first, Deutsch sixth, 29.5 points a row
GERMAN_SETTINGS = (463, 22)  # "Einstellungen": the German bar is wider
CHART = (400, 555)
CHART_TEXT = (110, 545, 420, 566)  # left, top, right, bottom: the editor's text inside its frame
LIFT = (212, 416)
MINT = (0x7C, 0xF4, 0xBE)


class Session:
    def __init__(self, home, path, label):
        self.home = home
        self.label = label
        self.trace_path = os.path.join(home, f"{label}-stderr.txt")
        self.audio = os.path.join(home, f"{label}-audio.raw")
        self.shots = []
        env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, "cfg"),
                   XDG_DATA_HOME=os.path.join(home, "data"), TESSALY_TRACE="view",
                   SDL_AUDIODRIVER="disk", SDL_DISKAUDIOFILE=self.audio, PATH=path)
        env.pop("TESSALY_UI_SCALE", None)
        env.pop("PULSE_SERVER", None)
        self.err = open(self.trace_path, "w")
        self.proc = subprocess.Popen([PROGRAM], env=env, stdout=subprocess.DEVNULL, stderr=self.err)
        self.wid = wait_for(lambda: (viewable_windows("Tessaly") or [None])[0], timeout=30)
        self.origin = geometry(self.wid)[:2] if self.wid else (0, 0)

    def at(self, p):
        return str(self.origin[0] + int(p[0])), str(self.origin[1] + int(p[1]))

    def move(self, p, settle=0.4):
        xdo("mousemove", *self.at(p))
        time.sleep(settle)

    def click(self, p, settle=0.6):
        xdo("windowactivate", "--sync", self.wid)
        self.move(p, 0.3)
        xdo("click", "1")
        time.sleep(settle)

    def key(self, *keys, settle=0.4):
        xdo("key", "--clearmodifiers", *keys)
        time.sleep(settle)

    def trace(self):
        """The last trace line as a dict of its fields."""
        with open(self.trace_path, errors="replace") as f:
            lines = [line for line in f if line.startswith("view ")]
        if not lines:
            return {}
        fields = {}
        for key, quoted, plain in re.findall(r'(\w+)=(?:"((?:[^"\\]|\\.)*)"|(\S+))', lines[-1]):
            fields[key] = re.sub(r"\\(.)", r"\1", quoted) if quoted or plain == "" else plain
        return fields

    def until(self, what, predicate, timeout=20.0):
        """Waits for the trace to satisfy `predicate`; checks it under the name `what`."""
        ok = wait_for(lambda: predicate(self.trace()), timeout=timeout) is not None
        check(ok, f"{what} (trace: {self.trace()})")
        return ok

    def shot(self, name):
        path = os.path.join(self.home, f"{self.label}-{len(self.shots):02d}-{name}.png")
        x, y, w, h = geometry(self.wid)
        subprocess.run(["import", "-window", "root", "-crop", f"{w}x{h}+{x}+{y}", path],
                       capture_output=True, timeout=30)
        self.shots.append(path)
        return path

    def pixels(self, box):
        """The window's pixels in (left, top, right, bottom) as (r, g, b) tuples."""
        left, top, right, bottom = box
        data = subprocess.run(["import", "-window", "root", "-crop",
                               f"{right - left}x{bottom - top}+{self.origin[0] + left}+{self.origin[1] + top}",
                               "-depth", "8", "rgb:-"], capture_output=True, timeout=30).stdout
        return [tuple(data[i:i + 3]) for i in range(0, len(data) - 2, 3)]

    def menu(self, button, row, settle=0.6):
        """Opens a top-level menu and clicks one of its rows."""
        self.click(button)
        self.move(row)
        xdo("click", "1")
        time.sleep(settle)

    def finish(self, timeout=30):
        try:
            self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            end_program(self.proc)
        self.err.close()
        return self.proc.returncode


def audio_sounds(path, start, seconds=1.5):
    """Whether the disk audio written after byte `start` holds sound, waiting `seconds` for it."""
    time.sleep(seconds)
    try:
        with open(path, "rb") as f:
            f.seek(start)
            data = f.read()
    except FileNotFoundError:
        return False
    return len(data) > 0 and sum(1 for b in data if b) > len(data) // 100


def size_of(path):
    try:
        return os.path.getsize(path)
    except FileNotFoundError:
        return 0


def stand_in_zenity(folder, asked, out):
    """A zenity that notes its arguments and answers take.<extension of its filter> in `out`."""
    script = os.path.join(folder, "zenity")
    with open(script, "w") as f:
        f.write(f"""#!/bin/sh
echo "$@" >> '{asked}'
for a in "$@"; do
  case "$a" in --file-filter=*) ext="${{a##*.}}" ;; esac
done
echo "{out}/take.$ext"
""")
    os.chmod(script, 0o755)


def asked_lines(asked):
    try:
        with open(asked) as f:
            return f.read().splitlines()
    except FileNotFoundError:
        return []


def mint_count(pixels):
    return sum(1 for p in pixels if all(abs(p[i] - MINT[i]) <= 40 for i in range(3)))


def dark_share(pixels):
    return sum(1 for p in pixels if max(p) < 40) / max(1, len(pixels))


def newcomer_session(home):
    bindir = os.path.join(home, "bin")
    out = os.path.join(home, "out")
    os.makedirs(bindir)
    os.makedirs(out)
    asked = os.path.join(home, "zenity-asked")
    stand_in_zenity(bindir, asked, out)
    s = Session(home, bindir + os.pathsep + os.environ.get("PATH", ""), "newcomer")
    check(s.wid is not None, "the window opens")
    if not s.wid:
        return s
    s.until("the first take is ready", lambda t: t.get("status") == "idle" and t.get("playing") == "0", 60)
    s.shot("start")

    # The chart, typed over the opening one and applied with Enter.
    s.click(CHART)
    s.until("a click on the chart editor focuses it", lambda t: t.get("focus") == "chart")
    s.key("ctrl+a")
    xdo("type", "--delay", "40", "Am | F | C | G")
    s.key("Return")
    s.until("the typed chart is applied", lambda t: t.get("chart") == "Am | F | C | G" and t.get("status") == "idle", 60)
    s.shot("chart")

    # A style through the Performance menu: Style, Rock, Hard Rock.
    s.click(PERFORMANCE)
    s.move(STYLE_ROW, 0.6)
    s.move((FAMILY_X - 60, STYLE_ROW[1]), 0.3)
    s.move((FAMILY_X, ROCK_Y), 0.6)
    s.move((HARD_ROCK[0], ROCK_Y), 0.4)
    s.shot("style-menu")
    s.move(HARD_ROCK, 0.4)
    xdo("click", "1")
    s.until("Performance, Style, Rock, Hard Rock picks the style",
            lambda t: t.get("style") == "hard_rock" and t.get("status") == "idle" and t.get("panels") == "none", 60)

    # Undo and redo from the Edit menu.
    s.menu(EDIT, UNDO)
    s.until("Edit, Undo puts the chart's own style back", lambda t: t.get("style") == "none", 60)
    s.menu(EDIT, REDO)
    s.until("Edit, Redo brings Hard Rock again", lambda t: t.get("style") == "hard_rock" and t.get("status") == "idle", 60)

    # A click on a label that is no text field; Space still plays and stops.
    s.click(LIFT)
    s.until("the Lift label takes the focus", lambda t: t.get("focus") not in ("none", "chart", None))
    start = size_of(s.audio)
    s.key("space")
    s.until("Space plays after a click on the Lift label", lambda t: t.get("playing") == "1" and t.get("status") == "live")
    check(audio_sounds(s.audio, start), "the disk audio holds sound while playing")
    s.shot("playing")
    s.key("space")
    s.until("Space stops", lambda t: t.get("playing") == "0" and t.get("status") != "live")

    # A menu opened and closed with the pointer leaves Space the play key.
    s.click(FILE)
    s.until("a click on File opens its menu", lambda t: "menu" in t.get("panels", ""))
    s.click(FILE)
    s.until("a second click closes it", lambda t: t.get("panels") == "none")
    s.key("space")
    s.until("Space plays after the menu", lambda t: t.get("playing") == "1")
    s.key("space")
    s.until("and stops", lambda t: t.get("playing") == "0")

    # The sound page from the menu bar's toggle, and back.
    s.click(SOUND_TOGGLE)
    s.until("the menu bar's toggle opens the sound page", lambda t: "sound" in t.get("panels", ""))
    s.shot("sound-page")
    s.click(SOUND_TOGGLE)
    s.until("the toggle (now Back to player) closes it", lambda t: "sound" not in t.get("panels", "sound"))

    # German through the pointer, English again through the keys (the German bar is wider).
    s.click(SETTINGS)
    s.move(LANGUAGE_ROW, 0.6)
    s.move((LANGUAGE_X - 60, LANGUAGE_ROW[1]), 0.3)
    s.move((LANGUAGE_X, GERMAN_Y), 0.5)
    xdo("click", "1")
    s.until("Settings, Language, Deutsch", lambda t: t.get("language") == "de")
    s.shot("german")
    s.click(GERMAN_SETTINGS)
    for k in ("End", "Right", "Return"):  # Sprache, its first row (English), chosen
        s.key(k, settle=0.4)
    s.until("Einstellungen, then the keys, bring English back",
            lambda t: t.get("language") == "en" and t.get("panels") == "none")

    # The light theme: the chart's text is mint on the editor's dark frame.
    s.menu(SETTINGS, FINISH_ROW)
    s.until("Settings, Panel finish turns the light theme on", lambda t: t.get("theme") == "light")
    time.sleep(0.5)
    s.shot("light")
    text = s.pixels(CHART_TEXT)
    # "Am | F | C | G" is thin strokes over a wide field: a few dozen pixels are the ink itself.
    check(mint_count(text) >= 20, f"the chart's text is mint in the light theme ({mint_count(text)} mint pixels)")
    check(dark_share(text) > 0.5, f"on its dark frame ({dark_share(text):.3f} of the pixels dark)")

    # Save, change the chart, open the saved performance again.
    s.menu(FILE, FILE_ROWS["save"])
    saved = os.path.join(out, "take.vantle")
    check(wait_for(lambda: os.path.exists(saved), timeout=20) is not None, "File, Save writes the performance")
    s.until("the save ends", lambda t: "file" not in t.get("panels", "file"))
    s.click(CHART)
    s.key("ctrl+a")
    xdo("type", "--delay", "40", "Dm | G")
    s.key("Return")
    s.until("another chart is applied", lambda t: t.get("chart") == "Dm | G" and t.get("status") == "idle", 60)
    s.menu(FILE, FILE_ROWS["open"])
    s.until("File, Open brings the saved chart and style back",
            lambda t: t.get("chart") == "Am | F | C | G" and t.get("style") == "hard_rock" and t.get("status") == "idle", 60)

    # The exports: sox and mido read them.
    s.menu(FILE, FILE_ROWS["wav"])
    wav = os.path.join(out, "take.wav")
    check(wait_for(lambda: os.path.exists(wav), timeout=60) is not None, "File, Export WAV writes the take")
    s.until("the WAV export ends", lambda t: "file" not in t.get("panels", "file"), 60)
    stat = subprocess.run(["sox", wav, "-n", "stat"], capture_output=True, text=True, timeout=60).stderr
    rms = re.search(r"RMS\s+amplitude:\s+([0-9.eE+-]+)", stat)
    check(rms is not None and float(rms.group(1)) > 1e-4, f"sox reads the WAV and hears the take ({rms.group(1) if rms else stat[:200]})")
    s.menu(FILE, FILE_ROWS["midi"])
    mid = os.path.join(out, "take.mid")
    check(wait_for(lambda: os.path.exists(mid), timeout=60) is not None, "File, Export MIDI writes the take")
    s.until("the MIDI export ends", lambda t: "file" not in t.get("panels", "file"), 60)
    notes = subprocess.run([PYTHON_WITH_MIDO, "-c",
                            "import mido, sys; m = mido.MidiFile(sys.argv[1]); "
                            "print(sum(1 for t in m.tracks for e in t if e.type == 'note_on' and e.velocity > 0))",
                            mid], capture_output=True, text=True, timeout=60)
    check(notes.returncode == 0 and int(notes.stdout.strip() or 0) > 0,
          f"mido reads the MIDI file's notes ({notes.stdout.strip() or notes.stderr[-200:]})")

    # A menu used, then the window's close control: the program ends with 0, asking nothing.
    before = asked_lines(asked)
    attach = f"--file-selection --title=Tessaly --modal --attach={int(s.wid)} "
    check(len(before) == 4 and all(line.startswith(attach) for line in before),
          f"the stand-in was asked four file dialogs, each modal over the window ({before})")
    s.click(FILE)
    s.click(FILE)
    s.click(CLOSE, settle=0.1)
    code = s.finish()
    check(code == 0, f"the close control right after a menu ends the program with 0 (got {code})")
    check(asked_lines(asked) == before, "closing started no dialog")
    return s


def real_zenity_dialog(home):
    """The real zenity: File, Save shows its dialog, modal; Escape dismisses it."""
    s = Session(home, os.environ.get("PATH", ""), "zenity")
    check(s.wid is not None, "the window opens for the real zenity")
    if not s.wid:
        return s
    s.until("its first take is ready", lambda t: t.get("status") == "idle", 60)
    s.menu(FILE, FILE_ROWS["save"])

    def dialog():
        for wid in run("xdotool", "search", "--onlyvisible", "--class", "zenity").split():
            if wid != s.wid:
                return wid
        return None
    found = wait_for(dialog, timeout=30)
    check(found is not None, "File, Save shows zenity's dialog")
    if found:
        s.shot("zenity")
        state = run("xprop", "-id", found, "_NET_WM_STATE", "_NET_WM_WINDOW_TYPE")
        check("_NET_WM_STATE_MODAL" in state and "_NET_WM_WINDOW_TYPE_DIALOG" in state,
              f"the dialog opens modal ({' '.join(state.split())})")
        xdo("windowactivate", "--sync", found)
        xdo("key", "Escape")
        s.until("Escape dismisses it and the program goes on", lambda t: "file" not in t.get("panels", "file"), 30)
    s.click(CLOSE, settle=0.1)
    code = s.finish()
    check(code == 0, f"the program then closes with 0 (got {code})")
    return s


def main():
    skip = missing_tools("xdotool", "xwininfo", "xprop", "openbox", "import", "sox", "zenity")
    if skip is not None:
        return skip
    if subprocess.run([PYTHON_WITH_MIDO, "-c", "import mido"], capture_output=True).returncode != 0:
        print("missing: python3-mido", file=sys.stderr)
        return 1 if os.environ.get("CI") == "true" else 77
    home = tempfile.mkdtemp(prefix="tessaly-newcomer-")
    wm, _ = start_openbox()
    sessions = []
    try:
        # Each in a home of its own: the toolkit's memory keeps the language between runs.
        for name, session in (("newcomer", newcomer_session), ("zenity", real_zenity_dialog)):
            os.makedirs(os.path.join(home, name))
            sessions.append(session(os.path.join(home, name)))
    finally:
        for s in sessions:
            if s and s.proc.poll() is None:
                end_program(s.proc)
        wm.terminate()
        wm.wait(10)
    if failures:
        # What the window showed at each step, and what it traced, for whoever reads the failure.
        os.makedirs(ARTIFACTS, exist_ok=True)
        for s in sessions:
            for path in s.shots + [s.trace_path]:
                if os.path.exists(path):
                    shutil.copy2(path, ARTIFACTS)
        print(f"screenshots and traces kept in {ARTIFACTS}", file=sys.stderr)
    shutil.rmtree(home, ignore_errors=True)
    return exit_status()


if __name__ == "__main__":
    sys.exit(main())
