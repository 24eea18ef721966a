#!/usr/bin/python3
"""Writes the seeds of font_file_fuzz and print_png_fuzz (run from fuzz/seeds/).

font_file: a selector byte (0 Brotli in memory, 1 plain file, 2 ".br" file) and the bytes.
print_png: a selector byte (0 full image, 1 first rows, 2 product mark), a row count and a PNG.
"""
import struct
import subprocess
import zlib

ROOT = "../.."


def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)


def png(width, height, colour, rows, extra=b""):
    raw = b"".join(b"\x00" + r for r in rows)
    header = struct.pack(">IIBBBBB", width, height, 8, colour, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + extra + chunk(b"IDAT", zlib.compress(raw)) +
            chunk(b"IEND", b""))


def main():
    face = open(f"{ROOT}/font-assets/studio/stamp.otf", "rb").read()
    packed = subprocess.run(["brotli", "-c", "-q", "5"], input=face, capture_output=True, check=True).stdout
    for name, data in [("plain_stamp", bytes([1]) + face), ("brotli_memory_stamp", bytes([0]) + packed),
                       ("brotli_file_stamp", bytes([2]) + packed), ("not_a_font", bytes([1]) + b"wOFF" + bytes(20))]:
        open(f"font_file/{name}.bin", "wb").write(data)
    rgba = png(4, 3, 6, [bytes([12, 12, 12, 180] * 4)] * 3)
    rgb = png(4, 3, 2, [bytes([200, 100, 50] * 4)] * 3)
    palette = png(2, 2, 3, [bytes([0, 1])] * 2, chunk(b"PLTE", bytes([10, 20, 30, 200, 100, 50])))
    for name, selector, data in [("full_rgba", 0, rgba), ("rows_rgb", 1, rgb), ("mark_rgba", 2, rgba),
                                 ("full_palette", 0, palette)]:
        open(f"print_png/{name}.bin", "wb").write(bytes([selector, 2]) + data)


if __name__ == "__main__":
    main()
