#!/usr/bin/env python3
"""Independent reference values for rhythm_reference_test.cpp.

Written from the hash and swing definitions with Python's exact integers and IEEE doubles;
run it and paste the printed rows into the test when the cases change.
"""
import math
import struct

M64 = (1 << 64) - 1


def f32(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


def rotl(x, k):
    return ((x << k) | (x >> (64 - k))) & M64


def mix(z):
    z ^= z >> 30
    z = (z * 0xBF58476D1CE4E5B9) & M64
    z ^= z >> 27
    z = (z * 0x94D049BB133111EB) & M64
    return (z ^ (z >> 31)) >> 11


def tag(letters):
    return int.from_bytes(letters.encode("ascii"), "big")


def hash_(seed, position, t):
    base = seed ^ ((position * 0x9E3779B97F4A7C15) & M64)
    u = mix(base ^ rotl(t, 23)) / 2.0**53
    v = mix(base ^ rotl(t ^ tag("DRAW"), 23)) / 2.0**53
    return (v + u) - 1.0


def round_away(x):
    return math.floor(x + 0.5) if x >= 0 else -math.floor(-x + 0.5)


def timing(seed, amount, tpq, scale, tick):
    amount = f32(amount)
    rng = f32(scale) * (tpq * 0.0125)
    return int(round_away((hash_(seed, tick, tag("TIME")) * rng) * amount))


def velocity(seed, amount, vel, cap, tick, t, soft):
    amount = f32(amount)
    spread = min(vel >> (3 if soft else 2), cap)
    j = hash_(seed, tick, t ^ tag("VELO"))
    delta = max(-32768, min(32767, round_away(j * spread * amount)))
    return max(1, min(127, vel + delta))


def swing(kind, ratio, tick, beat):
    off = tick % beat
    r = {0: 1_000_000, 2: 2_000_000}.get(kind)
    if r is None:
        r = int(round_away(f32(ratio) * 1_000_000.0))
    d = r + 1_000_000
    n = r * 2 * off if 2 * off <= beat else r * beat + (2 * off - beat) * 1_000_000
    q = min((n + d // 2) // d, beat - 1)
    return min(tick - off + q, M64)


print("hash: seed, position, tag, jitter")
for seed, pos, t in [(0, 0, "TIME"), (1, 0, "TIME"), (0, 1, "TIME"), (42, 960, "VELO"),
                     (0xDEADBEEFCAFEF00D, 123456789, "DRAW"), (M64, M64, "KICK"),
                     (7, 1 << 40, "SNAR")]:
    print(f"    {{0x{seed:X}ULL, {pos}ULL, stream_tag(\"{t}\"), {hash_(seed, pos, tag(t))!r}}},")

print("compile-time hash: seed 1, position 2, TIME")
print(f"    {hash_(1, 2, tag('TIME'))!r}")

print("unit: seed, position, shifted tag, u")
for seed, pos, t in [(9, 4, "FILL"), (0xABCDEF, 1 << 50, "KICK")]:
    u = mix(seed ^ ((pos * 0x9E3779B97F4A7C15) & M64) ^ ((tag(t) << 23) & M64)) / 2.0**53
    print(f"    {{0x{seed:X}ULL, {pos}ULL, stream_tag(\"{t}\"), {u!r}}},")

print("timing: seed, amount, tpq, scale, tick, offset")
for seed, amount, tpq, scale, tick in [(1, 1.0, 960, 1.0, 0), (1, 1.0, 960, 1.0, 480),
                                       (99, 0.5, 960, 2.0, 1920), (12345, 0.3, 480, 1.5, 7),
                                       (0xFFFF, 1.0, 9600, 2.0, 96000), (3, 0.75, 24, 1.0, 12)]:
    print(f"    {{{seed}ULL, {amount}f, {tpq}, {scale}f, {tick}ULL, {timing(seed, amount, tpq, scale, tick)}}},")

print("velocity: seed, amount, velocity, cap, tick, tag, soft, result")
for seed, amount, vel, cap, tick, t, soft in [(1, 1.0, 100, 127, 0, "KICK", False),
                                              (1, 1.0, 100, 127, 0, "KICK", True),
                                              (1, 1.0, 100, 5, 0, "KICK", False),
                                              (77, 0.5, 64, 20, 480, "SNAR", False),
                                              (2024, 1.0, 127, 127, 3840, "HHAT", False),
                                              (5, 1.0, 4, 127, 960, "GHST", False),
                                              (31337, 0.8, 90, 30, 1 << 33, "RIDE", True)]:
    soft_text = "true" if soft else "false"
    print(f"    {{{seed}ULL, {amount}f, {vel}, {cap}, {tick}ULL, stream_tag(\"{t}\"), {soft_text}, "
          f"{velocity(seed, amount, vel, cap, tick, tag(t), soft)}}},")

print("swing: kind, ratio, tick, beat, swung")
for kind, ratio, tick, beat in [(1, 1.5, 240, 960), (1, 1.5, 720, 960), (1, 3.0, 959, 960),
                                (1, 2.7182817, 12345678901, 960), (2, 2.0, M64, 960),
                                (1, 1.3, M64 - 5, (1 << 63) + 12345),
                                (1, 2.9999, (1 << 63) + 1, M64), (0, 1.0, M64 - 1, M64),
                                (1, 1.0000001, 123457, 1000), (1, 1.75, 1 << 62, 3)]:
    print(f"    {{FeelKind::{['Straight', 'Swing', 'Triplet'][kind]}, {ratio}f, {tick}ULL, {beat}ULL, "
          f"{swing(kind, ratio, tick, beat)}ULL}},")
