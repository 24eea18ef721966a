#!/usr/bin/python3
"""Builds the Latin font files the program embeds into font-assets/ and records their licences.

Run on purpose only, when a face changes; the outputs are committed and nothing is fetched at
build time. Needs Debian's python3-fonttools, python3-brotli, fonts-inter and fonts-dejavu-core,
and npm (the four display faces are npm packages of version 5.3.0, OFL-1.1).

    tools/fonts/build_fonts.py [font-assets folder]
"""
import io
import pathlib
import shutil
import subprocess
import sys
import tarfile
import tempfile

from fontTools.merge import Merger
from fontTools.ttLib import TTFont
from fontTools.varLib import instancer

ROOT = pathlib.Path(__file__).resolve().parents[2]
ASSETS = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else ROOT / "font-assets"

INTER = pathlib.Path("/usr/share/fonts/opentype/inter")
DEJAVU = pathlib.Path("/usr/share/fonts/truetype/dejavu")
# The statics stand in for the variable UI font at the three weights the kit uses.
INTER_FILES = ["Inter-Regular.otf", "Inter-Medium.otf", "Inter-SemiBold.otf"]

NPM_VERSION = "5.3.0"
# Studio face name -> (npm package, file stem inside it, subsets merged in this order, wght to pin)
DISPLAY_FACES = {
    "barlow": ("@fontsource/barlow-condensed", "barlow-condensed-{}-900-italic", ["latin", "latin-ext", "vietnamese"], None),
    "serif": ("@fontsource/dm-serif-display", "dm-serif-display-{}-400-normal", ["latin", "latin-ext"], None),
    "script": ("@fontsource/lobster", "lobster-{}-400-normal", ["latin", "latin-ext", "cyrillic", "cyrillic-ext", "vietnamese"], None),
    "digital": ("@fontsource-variable/orbitron", "orbitron-{}-wght-normal", ["latin"], 850),
}


def npm_package(package, work):
    """The files of one npm package at NPM_VERSION, unpacked under work."""
    out = subprocess.run(["npm", "pack", "--silent", f"{package}@{NPM_VERSION}"], cwd=work,
                         check=True, capture_output=True, text=True).stdout.strip().splitlines()[-1]
    target = work / out.removesuffix(".tgz")
    with tarfile.open(work / out) as tar:
        tar.extractall(target)
    return target / "package"


def merged_face(package_dir, stem, subsets, wght):
    fonts = []
    for subset in subsets:
        path = package_dir / "files" / (stem.format(subset) + ".woff2")
        font = TTFont(path)
        font.flavor = None
        if wght is not None:
            font = instancer.instantiateVariableFont(font, {"wght": wght})
        buffer = io.BytesIO()
        font.save(buffer)
        buffer.seek(0)
        fonts.append(buffer)
    if len(fonts) == 1:
        return TTFont(fonts[0])
    return Merger().merge(fonts)


def main():
    (ASSETS / "inter").mkdir(parents=True, exist_ok=True)
    (ASSETS / "studio").mkdir(parents=True, exist_ok=True)
    licences = ASSETS / "LICENSES"
    licences.mkdir(parents=True, exist_ok=True)

    for name in INTER_FILES:
        shutil.copyfile(INTER / name, ASSETS / "inter" / name)
    shutil.copyfile("/usr/share/doc/fonts-inter/copyright", licences / "Inter.txt")
    for name in ["DejaVuSans.ttf", "DejaVuSansMono.ttf"]:
        shutil.copyfile(DEJAVU / name, ASSETS / "dejavu" / name)

    with tempfile.TemporaryDirectory() as tmp:
        work = pathlib.Path(tmp)
        for face, (package, stem, subsets, wght) in DISPLAY_FACES.items():
            package_dir = npm_package(package, work)
            font = merged_face(package_dir, stem, subsets, wght)
            font.recalcTimestamp = False  # the same inputs give the same bytes
            font.save(ASSETS / "studio" / f"{face}.ttf")
            shutil.copyfile(package_dir / "LICENSE", licences / f"{face}-{package.split('/')[1]}.txt")
            print(f"{face}: {len(font.getBestCmap())} code points")


if __name__ == "__main__":
    main()
