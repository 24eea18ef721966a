#!/usr/bin/python3
"""Writes the seeds of soundfont2_fuzz, packed_bank_fuzz and settings_fuzz (run from fuzz/seeds/).

soundfont2: small SoundFont 2 files (one sample and preset; a drum bank with a modulator and a
stereo pair), and two broken ones. packed_bank: the same SoundFonts packed as the bank packer does
(the SoundFont without its samples as zlib, the samples as mono 16-bit FLAC made by sox).
settings: UI memory files as the shell writes them, with windows, tables and odd lines.
"""
import math
import struct
import subprocess
import zlib


def chunk(kind, data):
    pad = b"\x00" if len(data) % 2 else b""
    return kind + struct.pack("<I", len(data)) + data + pad


def riff_list(kind, body):
    return chunk(b"LIST", kind + body)


def name20(text):
    return text.encode().ljust(20, b"\x00")[:20]


def soundfont(samples, sample_headers, instruments, presets, preset_mods=b"", inst_mods=b""):
    """instruments: [(name, [zone gens...])], presets: [(name, program, bank, [zone gens...])];
    a zone is a list of (generator, amount) pairs."""
    smpl = b"".join(struct.pack("<h", s) for s in samples) + bytes(2 * 46)
    info = riff_list(b"INFO", chunk(b"ifil", struct.pack("<HH", 2, 1)) + chunk(b"isng", b"EMU8000\x00") +
                     chunk(b"INAM", b"Seed\x00\x00"))
    sdta = riff_list(b"sdta", chunk(b"smpl", smpl))

    def zones(entries, header):
        records, bags, gens = b"", b"", b""
        gen_count = 0
        bag_count = 0
        for entry in entries:
            records += header(entry, bag_count)
            for zone in entry[-1]:
                bags += struct.pack("<HH", gen_count, 0)
                bag_count += 1
                for kind, amount in zone:
                    gens += struct.pack("<HH", kind, amount & 0xFFFF)
                    gen_count += 1
        return records, bags + struct.pack("<HH", gen_count, 0), gens + struct.pack("<HH", 0, 0), bag_count

    phdr, pbag, pgen, pbags = zones(presets, lambda p, bag: name20(p[0]) + struct.pack("<HHHIII", p[1], p[2], bag, 0, 0, 0))
    phdr += name20("EOP") + struct.pack("<HHHIII", 0, 0, pbags, 0, 0, 0)
    inst, ibag, igen, ibags = zones(instruments, lambda i, bag: name20(i[0]) + struct.pack("<H", bag))
    inst += name20("EOI") + struct.pack("<H", ibags)
    shdr = b"".join(name20(n) + struct.pack("<IIIIIBbHH", *rest) for n, *rest in sample_headers)
    shdr += name20("EOS") + bytes(26)
    pdta = riff_list(b"pdta", chunk(b"phdr", phdr) + chunk(b"pbag", pbag) + chunk(b"pmod", preset_mods + bytes(10)) +
                     chunk(b"pgen", pgen) + chunk(b"inst", inst) + chunk(b"ibag", ibag) +
                     chunk(b"imod", inst_mods + bytes(10)) + chunk(b"igen", igen) + chunk(b"shdr", shdr))
    body = b"sfbk" + info + sdta + pdta
    return b"RIFF" + struct.pack("<I", len(body)) + body


KEY_RANGE, VELOCITY_RANGE, INSTRUMENT, SAMPLE_ID, SAMPLE_MODES, ROOT_KEY, PAN, ATTENUATION = 43, 44, 41, 53, 54, 58, 17, 48


def tone():
    samples = [int(12000 * math.sin(2 * math.pi * i / 30)) for i in range(300)]
    headers = [("Sine", 0, 300, 10, 290, 44100, 60, 0, 0, 1)]
    instruments = [("Tone", [[(KEY_RANGE, 0 | 127 << 8), (SAMPLE_MODES, 1), (SAMPLE_ID, 0)]])]
    presets = [("Tone", 0, 0, [[(INSTRUMENT, 0)]])]
    return soundfont(samples, headers, instruments, presets)


def drums():
    left = [int(9000 * math.exp(-i / 60) * math.sin(i * 0.7)) for i in range(400)]
    right = [int(7000 * math.exp(-i / 50) * math.sin(i * 0.9)) for i in range(400)]
    hit = [(i * 7919) % 16000 - 8000 for i in range(200)]
    samples = left + [0] * 46 + right + [0] * 46 + hit
    headers = [("KickL", 0, 400, 0, 400, 48000, 36, 0, 1, 4),
               ("KickR", 446, 846, 446, 846, 48000, 36, 0, 0, 2),
               ("Hat", 892, 1092, 892, 1092, 22050, 42, -5, 0, 1)]
    modulator = struct.pack("<HHhHH", 0x0502, ATTENUATION, 960, 0, 0)  # velocity to attenuation
    instruments = [("Kick", [[(PAN, -500 & 0xFFFF)],
                             [(KEY_RANGE, 35 | 36 << 8), (VELOCITY_RANGE, 1 | 127 << 8), (PAN, -500 & 0xFFFF), (SAMPLE_ID, 0)],
                             [(KEY_RANGE, 35 | 36 << 8), (PAN, 500), (SAMPLE_ID, 1)]]),
                   ("Hat", [[(KEY_RANGE, 42 | 46 << 8), (ROOT_KEY, 42), (ATTENUATION, 30), (SAMPLE_ID, 2)]])]
    presets = [("Standard", 0, 128, [[(KEY_RANGE, 35 | 36 << 8), (INSTRUMENT, 0)], [(INSTRUMENT, 1)]]),
               ("Room", 8, 128, [[(INSTRUMENT, 1)]])]
    return soundfont(samples, headers, instruments, presets, preset_mods=modulator, inst_mods=modulator)


def sample_payload(sf2):
    at = sf2.index(b"smpl") + 8
    return at, struct.unpack("<I", sf2[at - 4:at])[0]


def packed(sf2):
    offset, length = sample_payload(sf2)
    metadata = zlib.compress(sf2[:offset] + sf2[offset + length:], 9)
    flac = subprocess.run(["sox", "-t", "raw", "-r", "44100", "-e", "signed", "-b", "16", "-c", "1", "-L", "-",
                           "-t", "flac", "-"], input=sf2[offset:offset + length], capture_output=True, check=True).stdout
    return b"MSF2FL01" + struct.pack("<IIII", len(sf2), offset, length, len(metadata)) + metadata + flac


def settings():
    memory = ("[DravoMemory][Data]\nid=2f1c0a9b44d3e011 str de\nid=00000000000000a1 bool true\n"
              "id=00000000000000b2 i32 -7\nid=00000000000000c3 f32 0.25\nid=00000000000000d4 u64 18446744073709551615\n"
              "id=00000000000000e5 str with spaces  and \\n\n")
    windows = "".join(f"[Window][Panel {n}]\nPos=60,{n}\nSize=400,300\nCollapsed=0\n\n" for n in range(3))
    table = "[Table][0xC9E0A5D1,4]\nColumn 0  Width=120 Sort=0v\nColumn 1  Weight=1.0000\n\n"
    many = "".join(f"[Window][W{n}]\nPos=1,1\n" for n in range(300))
    odd = "; a comment\n[odd]\r[Window\x00x][N]\rPos=2,2\r\n[DravoMemory][Data]\nid=zz\nid=0000000000000001 i32\n"
    return {"shell": memory + windows + table, "windows": many + memory, "odd_lines": odd + memory}


def main():
    tone_sf2, drum_sf2 = tone(), drums()
    for name, data in [("tone", tone_sf2), ("drums", drum_sf2), ("truncated", tone_sf2[:len(tone_sf2) // 2]),
                       ("not_sfbk", b"RIFF" + struct.pack("<I", 4) + b"WAVE")]:
        open(f"soundfont2/{name}.sf2", "wb").write(data)
    tone_packed = packed(tone_sf2)
    for name, data in [("tone", tone_packed), ("drums", packed(drum_sf2)),
                       ("short_flac", tone_packed[:-40]), ("header_only", tone_packed[:24])]:
        open(f"packed_bank/{name}.msf2", "wb").write(data)
    for name, text in settings().items():
        open(f"settings/{name}.ini", "wb").write(text.encode())


if __name__ == "__main__":
    main()
