#!/usr/bin/python3
"""Independent generator of the studio textures, written from the formulas alone.

Writes, for every surface material 0..6 and every cap style 0..15, one line:
  surface <material> <width> <height> <hex of the premultiplied RGBA bytes>
  cap <style> 136 136 <hex>
Only the standard math module; Python floats are IEEE doubles, as the C++ generator's are.
"""
import math
import sys

WIDTHS = [256, 256, 96, 96, 256, 96, 256]


def clamp(v, lo, hi):
    return max(lo, min(hi, v))


def signed_texel(v):
    if v > 0:
        c = int(min(v, 255.0))
        return (c, c, c, c)
    c = int(min(-v, 255.0))
    return (0, 0, 0, c)


def surface(material):
    w, h = WIDTHS[material], 96
    s = 654313
    out = bytearray()

    def draw():
        nonlocal s
        s = (s * 1664525 + 1013904223) % 2**32
        return (s >> 24) / 128.0 - 1.0

    basket = (54.0, -44.0, -130.0)
    knurl_x = (26.0, 2.0, -56.0, -82.0)
    knurl_y = (32.0, -9.0, -66.0)
    for y in range(h):
        r = draw()
        m = r
        for x in range(w):
            n = draw()
            m = 0.91 * m + 0.09 * n
            if material == 5:
                dx = (x % 6) - 2.5
                dy = (y % 6) - 2.5
                if dx * dx + dy * dy < 4.0:
                    t = (8, 9, 10, 255)
                elif dy > 1.0 and abs(dx) < 1.8:
                    t = (24, 24, 24, 24)
                else:
                    t = (0, 0, 0, 45)
            else:
                if material == 0:
                    v = 11.0 * n
                elif material == 1:
                    v = 24.0 * m + 6.0 * n + 8.0 * r
                elif material == 2:
                    c = x if (x // 3 + y // 3) % 2 == 0 else y
                    v = 26.0 * n + basket[c % 3]
                elif material == 3:
                    v = 12.0 * n + knurl_x[x % 4] + knurl_y[y % 3]
                elif material == 4:
                    v = (16.0 * math.sin(2.4 * math.cos(2.0 * math.pi * x / w) + 1.76 * y + 0.43 * n)
                         + 12.0 * n + 60.0 * m + 12.0 * r)
                else:
                    v = clamp(36.0 * m + 19.0 * n, -32.0, 21.0)
                t = signed_texel(v)
            out += bytes(t)
    return w, h, out


RIM = (32, 33, 35)
# style: (face radius, ridges, face colour, rim colour or None for the face colour, finish, bias)
CAPS = [
    (0.74, 29, (35, 36, 38), RIM, "plain", -0.065),
    (0.89, 29, (35, 36, 38), RIM, "plain", -0.065),
    (0.62, 11, (244, 224, 174), RIM, "plain", -0.12),
    (0.82, 52, (236, 189, 116), RIM, "strong", 0.0),
    (0.82, 52, (199, 203, 208), None, "strong", 0.0),
    (0.74, 29, (255, 237, 209), None, "plain", -0.12),
    (0.74, 52, (56, 65, 80), RIM, "mild", 0.0),
    (0.62, 52, (178, 182, 181), RIM, "strong", 0.0),
    (0.89, 52, (220, 81, 51), None, "plain", -0.12),
    (0.89, 0, (191, 196, 197), (173, 179, 182), "special", 0.0),
    (0.89, 11, (35, 36, 38), RIM, "plain", -0.065),
    (0.77, 15, (37, 126, 116), None, "plain", -0.065),
    (0.77, 15, (133, 44, 70), None, "plain", -0.065),
    (0.89, 52, (237, 155, 39), None, "plain", -0.12),
    (0.68, 21, (238, 226, 220), None, "plain", -0.12),
    (0.68, 52, (205, 141, 101), RIM, "strong", 0.0),
]


def mix(base, target, t):
    # b·t + a·(1 − t) + 0.5, truncated, limited to 0..255, over all four channels
    return tuple(int(clamp(b * t + a * (1.0 - t) + 0.5, 0.0, 255.0)) for a, b in zip(base, target))


def cap(style):
    f, k, face, rim, finish, bias = CAPS[style]
    face = face + (255,)
    rim = (rim + (255,)) if rim else face
    out = bytearray()
    for j in range(136):
        for i in range(136):
            x = (i + 0.5) / 68.0 - 1.0
            y = (j + 0.5) / 68.0 - 1.0
            rho = math.hypot(x, y)
            th = math.atan2(y, x)
            e = 0.96 + 0.038 * math.cos(11.0 * th) if k == 11 else 0.985 + 0.012 * math.cos(k * th)
            if rho >= e:
                out += bytes(4)
                continue
            m = -0.42 * x - 0.9 * y
            kk = math.cos(th + 0.7)
            jj = math.cos(th - 0.9)
            if rho > e - 0.035:
                c, base = 0.48 * m - 0.2, rim
            elif style == 9 and 0.89 <= rho < 0.93:
                c, base = -0.7, rim
            elif rho > f:
                c, base = 0.19 * math.cos(k * th) + 0.44 * m + 0.11 * math.pow(kk, 12.0) - 0.2, rim
            elif rho > f - 0.045:
                c, base = 0.65 * m + 0.07, face
            else:
                base = face
                if finish == "plain":
                    c = 0.15 * m + 0.11 * (1.0 - rho) + bias
                else:
                    if finish == "strong":
                        d = 0.49 * math.pow(kk, 12.0) + 0.19 * math.pow(jj, 6.0) - 0.19
                    elif finish == "mild":
                        d = 0.18 * math.pow(kk, 12.0) + 0.09 * math.pow(jj, 6.0) - 0.19
                    else:
                        d = -0.26 * math.sin(4.0 * th + 0.35) + 0.46 * math.pow(kk, 12.0) + 0.11
                    c = 0.037 * math.cos(95.0 * rho) + 0.13 * m + d
            target = (255, 255, 255, 255) if c >= 0 else (0, 0, 0, 255)
            out += bytes(mix(base, target, min(abs(c), 1.0)))
    return 136, 136, out


def main():
    for material in range(7):
        w, h, data = surface(material)
        sys.stdout.write("surface %d %d %d %s\n" % (material, w, h, data.hex()))
    for style in range(16):
        w, h, data = cap(style)
        sys.stdout.write("cap %d %d %d %s\n" % (style, w, h, data.hex()))


if __name__ == "__main__":
    main()
