#!/usr/bin/python3
"""Builds the CJK font files the program embeds into font-assets/.

- The four studio CJK display faces, each cut to exactly its character set plus the space.
- The built-in CJK font: the whole Noto Sans CJK SC Regular face taken out of Debian's collection
  (whose face 0 is the Japanese one, so the face is found by family name), Brotli quality 11.

Run on purpose only; the outputs are committed. Needs Debian's python3-fonttools, python3-brotli,
fonts-noto-cjk and fonts-arphic-ukai.

    tools/fonts/subset_cjk.py [font-assets folder]
"""
import gzip
import io
import pathlib
import shutil
import sys

import brotli
from fontTools import subset
from fontTools.ttLib import TTCollection

ROOT = pathlib.Path(__file__).resolve().parents[2]
ASSETS = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else ROOT / "font-assets"

NOTO = pathlib.Path("/usr/share/fonts/opentype/noto")
UKAI = pathlib.Path("/usr/share/fonts/truetype/arphic/ukai.ttc")

# The characters each studio label face must draw; the space is added to each.
STUDIO_SETS = {
    "brush": "人光共励包压合和响唱器声头子学峰感扬拟振旋校模正比气波混滤激电相真移空管箱络缩谐转间音颤高",
    "stamp": "专业人位体保值八关冲分制前动助動化原台合听吸呼响器噪在均声实實專峰幅应度待應手护播放效整析果業正测混測版电相等箱級级综聲聽脉衝衡試護试載载过過閘關门限電音響驅驱體",
    "engraved": "人体值像光八共制刺削前加动励動勵包化压厚去双台合吸呼和响唱器噪均壓声子学學室展峰幅度延录微态感態房扩抑拟振揚擬擴效旋板果校模正段比气氣波混滤激濾电相真移空立等管箱級絡縮级络缩耳聲衡調諧调踏軌轉轨迟遲錄間閘门间限雙電音響頭頻類顫频颤驅驱體高齒齿",
    "block": "人体保值像光八共冲制刺削前加动励動勵包化压厚去双台合吸呼和响唱器噪均壓声头奏子学學室展峰幅应度延录微态感態應房扩扬抑护拟振揚擬擴效旋板果校模正段比气氣波混滤激濾电相真移空立等管箱節級絡縮级络缩耳聲脈脉节衝衡調諧護调谐踏軌載轉轨转载过迟過遲錄間閘门间降限雙電音響頭頻類顫频颤驅驱體高齒齿",
}
STUDIO_SOURCES = {
    "brush": (UKAI, "AR PL UKai CN"),
    "stamp": (NOTO / "NotoSerifCJK-Bold.ttc", "Noto Serif CJK SC"),
    "engraved": (NOTO / "NotoSerifCJK-Regular.ttc", "Noto Serif CJK SC"),
    "block": (NOTO / "NotoSansCJK-Bold.ttc", "Noto Sans CJK SC"),
}
BUILTIN = (NOTO / "NotoSansCJK-Regular.ttc", "Noto Sans CJK SC")


def face_by_family(collection_path, family):
    for font in TTCollection(collection_path).fonts:
        if font["name"].getDebugName(1) == family:
            return font
    sys.exit(f"{collection_path}: no face of family {family!r}")


def main():
    (ASSETS / "studio").mkdir(parents=True, exist_ok=True)
    (ASSETS / "cjk").mkdir(parents=True, exist_ok=True)
    licences = ASSETS / "LICENSES"
    licences.mkdir(parents=True, exist_ok=True)

    for face, chars in STUDIO_SETS.items():
        path, family = STUDIO_SOURCES[face]
        font = face_by_family(path, family)
        wanted = {ord(" ")} | {ord(c) for c in chars}
        missing = wanted - set(font.getBestCmap())
        if missing:
            sys.exit(f"{face}: {family} lacks {''.join(chr(c) for c in sorted(missing))}")
        options = subset.Options()
        options.layout_features = ["*"]
        options.notdef_outline = True
        options.name_IDs = ["*"]
        subsetter = subset.Subsetter(options)
        subsetter.populate(unicodes=sorted(wanted))
        subsetter.subset(font)
        font.recalcTimestamp = False  # the same inputs give the same bytes
        suffix = ".otf" if "CFF " in font else ".ttf"
        font.save(ASSETS / "studio" / f"{face}{suffix}")
        print(f"{face}: {len(font.getBestCmap())} code points from {family}")

    font = face_by_family(*BUILTIN)
    font.recalcTimestamp = False
    raw = io.BytesIO()
    font.save(raw)
    # A 1 MiB window rather than 16 MiB: the file grows by about 6 %, but unpacking at start-up is
    # about a fifth faster (back-references stay in cache) and needs 15 MiB less memory.
    compressed = brotli.compress(raw.getvalue(), quality=11, lgwin=20)
    (ASSETS / "cjk" / "NotoSansCJKsc-Regular.otf.br").write_bytes(compressed)
    print(f"built-in CJK: {len(raw.getvalue())} bytes, {len(compressed)} compressed")

    shutil.copyfile("/usr/share/doc/fonts-noto-cjk/copyright", licences / "NotoCJK.txt")
    shutil.copyfile("/usr/share/doc/fonts-arphic-ukai/copyright", licences / "ArphicUKai.txt")
    for text in sorted(pathlib.Path("/usr/share/doc/fonts-arphic-ukai/license/english").iterdir()):
        (licences / f"ArphicUKai-{text.name.removesuffix('.gz')}").write_bytes(gzip.decompress(text.read_bytes()))


if __name__ == "__main__":
    main()
