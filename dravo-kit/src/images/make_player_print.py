#!/usr/bin/python3
"""Builds the stage print "Player print": our mark on a studio plate, 768 x 512, 8-bit RGB.

Run from this folder when the design changes; the SVG and the PNG it writes are committed and
the PNG is compiled into the program.

    /usr/bin/python3 make_player_print.py      # needs python3-fonttools, librsvg2-bin, imagemagick

The brand plate stretches the print to 1.66 : 1 and fades its right half, so the motif stays in
the left 45 % of the width narrowed by 1.5 / 1.66 (x below 312 here). Text is outlined from our
own Barlow face, so the renderer needs no fonts.
"""
import os
import subprocess

from fontTools.pens.svgPathPen import SVGPathPen
from fontTools.pens.transformPen import TransformPen
from fontTools.ttLib import TTFont

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.abspath(os.path.join(HERE, "..", "..", ".."))
BARLOW = os.path.join(ROOT, "font-assets", "studio", "barlow.ttf")
WIDTH, HEIGHT = 768, 512
MOTIF_RIGHT = WIDTH * 0.45 * 1.5 / 1.66


def outline(text, font_path, size, x, baseline, tracking=0.0):
    """The text as one SVG path, left edge at x, in a face's own outlines."""
    font = TTFont(font_path)
    glyphs = font.getGlyphSet()
    cmap = font.getBestCmap()
    scale = size / font["head"].unitsPerEm
    pen = SVGPathPen(glyphs)
    pen_x = x
    for ch in text:
        name = cmap[ord(ch)]
        # Font units grow upwards; SVG's y grows downwards.
        glyphs[name].draw(TransformPen(pen, (scale, 0, 0, -scale, pen_x, baseline)))
        pen_x += glyphs[name].width * scale + tracking
    return pen.getCommands(), pen_x - tracking - x


def svg():
    name, name_width = outline("TESSALY", BARLOW, 64, 0, 0, tracking=3)
    name_x = (40 + MOTIF_RIGHT - 8 - name_width) / 2
    name, _ = outline("TESSALY", BARLOW, 64, name_x, 446, tracking=3)
    cx, cy = 172, 222
    ticks = []
    for i in range(36):
        long_tick = i % 3 == 0
        ticks.append(
            f'<rect x="{cx - 1.5}" y="{cy - 128}" width="3" height="{14 if long_tick else 8}" '
            f'fill="{"#E8D3A6" if long_tick else "#8A7A5C"}" transform="rotate({i * 10} {cx} {cy})"/>')
    screws = "".join(
        f'<g transform="translate({x} {y})"><circle r="9" fill="url(#screw)"/>'
        f'<rect x="-7" y="-1.3" width="14" height="2.6" fill="#23211D" transform="rotate({r})"/></g>'
        for x, y, r in [(26, 26, 30), (26, 486, -20), (WIDTH - 26, 26, 75), (WIDTH - 26, 486, 10)])
    return f'''<svg xmlns="http://www.w3.org/2000/svg" width="{WIDTH}" height="{HEIGHT}" viewBox="0 0 {WIDTH} {HEIGHT}">
  <defs>
    <linearGradient id="plate" x1="0" y1="0" x2="0" y2="1">
      <stop offset="0" stop-color="#2E3433"/><stop offset="0.55" stop-color="#1E2322"/><stop offset="1" stop-color="#151918"/>
    </linearGradient>
    <radialGradient id="glow" cx="{cx}" cy="{cy}" r="230" gradientUnits="userSpaceOnUse">
      <stop offset="0" stop-color="#FFB44B" stop-opacity="0.22"/><stop offset="1" stop-color="#FFB44B" stop-opacity="0"/>
    </radialGradient>
    <linearGradient id="ring" x1="0" y1="0" x2="1" y2="1">
      <stop offset="0" stop-color="#F6E2B5"/><stop offset="0.5" stop-color="#C9A25E"/><stop offset="1" stop-color="#7D6233"/>
    </linearGradient>
    <radialGradient id="face" cx="0.4" cy="0.35" r="0.75">
      <stop offset="0" stop-color="#3B403E"/><stop offset="1" stop-color="#121514"/>
    </radialGradient>
    <radialGradient id="screw" cx="0.35" cy="0.3" r="0.8">
      <stop offset="0" stop-color="#D9D6CF"/><stop offset="1" stop-color="#5B5954"/>
    </radialGradient>
    <filter id="grain" x="0" y="0" width="1" height="1">
      <feTurbulence type="fractalNoise" baseFrequency="0.9 0.012" numOctaves="2" seed="7" result="noise"/>
      <feColorMatrix in="noise" type="matrix" values="0 0 0 0 1  0 0 0 0 1  0 0 0 0 1  0 0 0 0.07 0"/>
    </filter>
  </defs>
  <rect width="{WIDTH}" height="{HEIGHT}" fill="url(#plate)"/>
  <rect width="{WIDTH}" height="{HEIGHT}" filter="url(#grain)"/>
  <rect x="8.5" y="8.5" width="{WIDTH - 17}" height="{HEIGHT - 17}" rx="14" fill="none" stroke="#4A514F" stroke-width="1.5"/>
  <rect x="11.5" y="11.5" width="{WIDTH - 23}" height="{HEIGHT - 23}" rx="12" fill="none" stroke="#0B0D0C" stroke-width="1.5"/>
  <circle cx="{cx}" cy="{cy}" r="230" fill="url(#glow)"/>
  {"".join(ticks)}
  <circle cx="{cx}" cy="{cy}" r="106" fill="url(#ring)"/>
  <circle cx="{cx}" cy="{cy}" r="92" fill="url(#face)" stroke="#0C0E0D" stroke-width="3"/>
  <circle cx="{cx}" cy="{cy}" r="74" fill="none" stroke="#C9A25E" stroke-width="2" stroke-dasharray="4 6"/>
  <path d="M {cx - 44} {cy - 38} H {cx + 44} V {cy - 22} H {cx + 9} V {cy + 50} H {cx - 9} V {cy - 22} H {cx - 44} Z" fill="url(#ring)"/>
  <path d="M {cx - 56} {cy + 14} q 14 -22 28 0 t 28 0 t 28 0 t 28 0" fill="none" stroke="#FFB44B" stroke-width="4" stroke-linecap="round"/>
  <path d="{name}" fill="#F4E6C7"/>
  {screws}
</svg>
'''


def main():
    svg_path = os.path.join(HERE, "player_print.svg")
    rgba_path = os.path.join(HERE, "player_print.rgba.png")
    png_path = os.path.join(HERE, "player_print.png")
    with open(svg_path, "w") as f:
        f.write(svg())
    subprocess.run(["rsvg-convert", "-w", str(WIDTH), "-h", str(HEIGHT), "-o", rgba_path, svg_path], check=True)
    # Flattened onto the plate colour and written as plain 8-bit RGB, no metadata that changes per run.
    subprocess.run(["convert", rgba_path, "-background", "#151918", "-flatten", "-alpha", "off", "-strip",
                    "-define", "png:color-type=2", "-depth", "8", "PNG24:" + png_path], check=True)
    os.remove(rgba_path)


if __name__ == "__main__":
    main()
