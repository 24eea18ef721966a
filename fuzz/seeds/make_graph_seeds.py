#!/usr/bin/env python3
"""Writes the seed documents of graph_compile_fuzz (the shapes the fx-core graph tests use)."""
import os
import struct

HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "graph_compile")


def node(identity, code, option=0, payload=0, params=(), inputs=()):
    out = bytes([identity, code, option]) + struct.pack("<I", payload)
    out += bytes([len(params)]) + b"".join(bytes([i, s]) for i, s in params)
    out += bytes([len(inputs)]) + b"".join(bytes([src, g]) for src, g in inputs)
    return out


def document(rate, fmt, output, nodes):
    return bytes([rate, fmt, output, len(nodes)]) + b"".join(nodes)


UNIT = 156  # gain selector for 1.0
ECHO_120 = struct.unpack("<I", struct.pack("<f", 120.0))[0]
seeds = {
    "pass_through": document(0, 1, 0, [node(0, 0)]),
    "limiter_mix": document(0, 18, 2, [node(0, 0), node(1, 21, inputs=[(0, UNIT)]),
                                       node(2, 2, inputs=[(1, UNIT), (0, UNIT)])]),
    "echo_biquad_8k": document(2, 18, 2, [node(0, 0), node(1, 3, params=[(2, 150)], inputs=[(0, UNIT)]),
                                          node(2, 4, payload=ECHO_120, params=[(5, 199), (10, 199)],
                                               inputs=[(1, UNIT)])]),
    "cycle": document(0, 18, 2, [node(0, 0), node(1, 2, inputs=[(0, UNIT), (2, UNIT)]),
                                 node(2, 2, inputs=[(1, UNIT)])]),
    "expander_saturation": document(1, 18, 3, [node(0, 0), node(2, 24, option=1, inputs=[(0, UNIT)]),
                                               node(5, 19, inputs=[(2, UNIT)]),
                                               node(3, 2, inputs=[(2, UNIT), (5, UNIT)])]),
    "every_kind": document(0, 18, 34, [node(0, 0)] + [
        node(k, k, payload=(struct.unpack("<I", struct.pack("<f", 1000.0))[0] if k == 4 else 6 if k == 11 else 0),
             inputs=[(k - 1, UNIT)]) for k in range(1, 35)]),
    "bad_rate": document(6, 18, 1, [node(0, 0), node(1, 2, inputs=[(0, UNIT)])]),
}
os.makedirs(HERE, exist_ok=True)
for name, data in seeds.items():
    with open(os.path.join(HERE, name), "wb") as f:
        f.write(data)
