#!/usr/bin/env python3
"""Expected password hashes and login proofs for the catalogue tests.

Computed apart from the C++ code: SHA-256 written out here with the
platform's padding (one extra zero block when the input is 55 bytes modulo
64, a bit count of 32 bits), checked against hashlib where the two agree.
Run it to print the values the tests hold.
"""
import hashlib
import re
import struct
import sys
from pathlib import Path

K = [
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
]
H0 = [0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19]


def rotr(x, n):
    return ((x >> n) | (x << (32 - n))) & 0xFFFFFFFF


def platform_sha256(data: bytes) -> str:
    n = len(data)
    size = (n + 9) // 64 * 64 + 64
    buf = bytearray(size)
    buf[:n] = data
    buf[n] = 0x80
    buf[-4:] = struct.pack(">I", (n * 8) & 0xFFFFFFFF)
    h = H0[:]
    for off in range(0, size, 64):
        w = list(struct.unpack(">16I", buf[off:off + 64]))
        for i in range(16, 64):
            s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3)
            s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10)
            w.append((w[i - 16] + s0 + w[i - 7] + s1) & 0xFFFFFFFF)
        a, b, c, d, e, f, g, hh = h
        for i in range(64):
            t1 = (hh + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + ((e & f) ^ (~e & g)) + K[i] + w[i]) & 0xFFFFFFFF
            t2 = ((rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c))) & 0xFFFFFFFF
            a, b, c, d, e, f, g, hh = (t1 + t2) & 0xFFFFFFFF, a, b, c, (d + t1) & 0xFFFFFFFF, e, f, g
        h = [(x + y) & 0xFFFFFFFF for x, y in zip(h, [a, b, c, d, e, f, g, hh])]
    return "".join(f"{x:08x}" for x in h)


def salt() -> str:
    header = Path(__file__).resolve().parents[2] / "password.h"
    return re.search(r'R"salt\((.*?)\)salt"', header.read_text()).group(1)


def main():
    s = salt()
    assert len(s) == 144
    for n in (0, 1, 54, 56, 63, 64, 200):
        data = b"x" * n
        assert platform_sha256(data) == hashlib.sha256(data).hexdigest(), n
    cases = {
        "hash of the empty text": b"",
        "hash of 55 bytes": b"a" * 55,
        "hash of 119 bytes": b"b" * 119,
        "password of the empty text": s.encode(),
        "password of 38 characters": ("c" * 38 + s).encode(),
        "password of 39 characters": ("c" * 39 + s).encode(),
        "password of 40 characters": ("c" * 40 + s).encode(),
        "password of 103 characters": ("d" * 103 + s).encode(),
    }
    for name, data in cases.items():
        quirk = len(data) % 64 == 55
        standard = hashlib.sha256(data).hexdigest()
        mine = platform_sha256(data)
        assert (mine != standard) == quirk, name
        extra = f", extra block; published SHA-256 {standard}" if quirk else ""
        print(f"{name}: {mine}  (length {len(data)}{extra})")
    stored = platform_sha256(("secret" + s).encode())
    for sid in (0x1a, 0x1b, 0xfedcba9876543210):
        text = stored + f"{sid:016x}".upper() + s
        print(f"proof of password('secret') for session {sid:#x}: {platform_sha256(text.encode())}")


if __name__ == "__main__":
    sys.exit(main())
