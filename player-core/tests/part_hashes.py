#!/usr/bin/python3
"""Independent reference for the part generators' seeded choices.

Recomputes, from the written rules alone, the sample variants that part_generation_test.cpp
expects: bass band variants, drum sample-slot variants and guitar pick and lift variants.
Run it to regenerate the expected numbers: /usr/bin/python3 part_hashes.py
"""

M64 = (1 << 64) - 1
GOLDEN = 0x9E3779B97F4A7C15
DEFAULT_SEED = 0x4B45535452494E01  # the arranger's default generation seed


def tag(text):
    return int.from_bytes(text.encode("ascii"), "big")


def unit(x):
    x &= M64
    x ^= x >> 30
    x = (x * 0xBF58476D1CE4E5B9) & M64
    x ^= x >> 27
    x = (x * 0x94D049BB133111EB) & M64
    return ((x >> 11) ^ (x >> 42)) / 2.0 ** 53


def draw(seed, position, label, index):
    return unit(seed ^ ((position * GOLDEN) & M64) ^ (((tag(label) + index) << 23) & M64))


def bass_variants(notes):
    """notes: (seed, tick, pitch, new_section) in order; count 3."""
    last = [None] * 10
    out = []
    for seed, tick, pitch, new_section in notes:
        if new_section:
            last = [None] * 10
        band = 0 if pitch < 28 else (pitch - 28) // 3
        if band > 9:
            out.append(0)
            continue
        cands = [v for v in range(3) if v != last[band]]
        u = draw(seed, tick, "BASS", band)
        v = cands[min(len(cands) - 1, int(len(cands) * u))]
        last[band] = v
        out.append(v)
    return out


def layer4(vel):
    return 0 if vel < 32 else 1 if vel < 64 else 2 if vel < 96 else 3


def layer3(vel):
    return 0 if vel < 43 else 1 if vel < 86 else 2


def drum_slot(note, vel, v):
    l4, l3 = layer4(vel), layer3(vel)
    if note == 38:
        return [4, 13, 22, 31][l4] + v
    if note in (44, 49, 51):
        return v + 4 * l3
    if note == 46:
        return 3 * l4 + v if v < 3 else (3 * (l4 + 1) if l4 < 3 else 3 * (l4 - 1))
    if note == 53:
        return 3 * l3 + v if v < 3 else (3 * (l3 + 1) if l3 < 2 else 3 * (l3 - 1))
    return v + 4 * l4


GROUP = [0, 1, 2, 3, 3, 4, 5]


def drum_variants(hits):
    """hits: (seed, tick, note, articulation, velocity, new_section) in order."""
    by_key, by_note, var_note = {}, {}, {}
    out = []
    for seed, tick, note, art, vel, new_section in hits:
        if new_section:
            by_key, by_note, var_note = {}, {}, {}
        key = note * 6 + GROUP[art]
        cands = [v for v in range(4)
                 if drum_slot(note, vel, v) != by_key.get(key)
                 and drum_slot(note, vel, v) != by_note.get(note)
                 and v != var_note.get(note)]
        if cands:
            u = draw(seed, tick, "TAKE", key)
            v = cands[min(len(cands) - 1, int(len(cands) * u))]
        else:
            v = 0
        by_key[key] = by_note[note] = drum_slot(note, vel, v)
        var_note[note] = v
        out.append(v)
    return out


def guitar_variants(notes):
    """notes: (seed, identity, string, new_section, lifts) -> (variant, lift_variant)."""
    last = {}
    out = []
    for seed, ident, string, new_section, lifts in notes:
        if new_section:
            last = {}
        v = min(int(3 * draw(seed, ident, "PICK", string)), 2)
        if last.get(string) == v:
            u2 = draw(seed, ident, "STRG", string)
            v = (v + 1 + (1 if int(2 * u2) >= 1 else 0)) % 3
        last[string] = v
        lift = min(int(4 * draw(seed, ident, "LIFT", string)), 3) + 3 if lifts else 0
        out.append((v, lift))
    return out


SECTION_SEED = 0x5EC7  # the second section's own options seed in the tests


def main():
    s = DEFAULT_SEED
    # Three notes of band 4 in the first section, then the same band again in the second.
    print("bass three in a band, then a new section:",
          bass_variants([(s, 0, 40, True), (s, 960, 41, False), (s, 1920, 42, False),
                         (SECTION_SEED, 3840, 40, True)]))
    # Four snare hits at velocity 100, then one more after the section change.
    print("drums four snares, then a new section:",
          drum_variants([(s, t, 38, 0, 100, t == 0) for t in (0, 240, 480, 720)] +
                        [(SECTION_SEED, 3840, 38, 0, 100, True)]))
    # The same hits over a keyboard's sections: the default seed throughout, reset in the second section.
    print("drums over keyboard sections:",
          drum_variants([(s, t, 38, 0, 100, t in (0, 5040)) for t in (0, 240, 480, 720, 5040)]))
    # No section list at all: one memory for the whole part.
    print("drums without sections:",
          drum_variants([(s, t, 38, 0, 100, t == 0) for t in (0, 240, 480, 720, 5040)]))
    # Four notes on string 2 seeded by the base seed; two lifting notes under seed 77.
    print("guitar string 2 by the base seed:",
          guitar_variants([(s, i, 2, i == 1, False) for i in (1, 2, 3, 4)]))
    print("guitar lifts under seed 77:",
          guitar_variants([(77, 10, 0, True, True), (77, 11, 5, False, True)]))


if __name__ == "__main__":
    main()
