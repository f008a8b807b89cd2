#!/usr/bin/env python3
"""Writes the small PBR texture set of the bundled pbr scenes: red tiles with dark grout.

    python3 scripts/make_pbr_tiles.py [folder]   # default: tests/data/scene/pbr_tiles

Three 32 x 32 RGB PNGs named as a texture set: tiles_color.png, tiles_roughness.png and
tiles_normal.png (flat, so only the colour and the roughness show).
"""
import os
import struct
import sys
import zlib

SIZE = 32
TILE = 8  # pixels per tile, grout included


def png(path, pixel):
    """An 8-bit RGB PNG whose pixel (x, y) is pixel(x, y)."""
    rows = b"".join(
        b"\x00" + b"".join(bytes(pixel(x, y)) for x in range(SIZE)) for y in range(SIZE))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    header = struct.pack(">IIBBBBB", SIZE, SIZE, 8, 2, 0, 0, 0)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
                chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b""))


def grout(x, y):
    return x % TILE == 0 or y % TILE == 0


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "..", "tests", "data", "scene", "pbr_tiles")
    os.makedirs(folder, exist_ok=True)
    png(os.path.join(folder, "tiles_color.png"),
        lambda x, y: (60, 50, 45) if grout(x, y) else (190, 40, 25))
    png(os.path.join(folder, "tiles_roughness.png"),
        lambda x, y: (230, 230, 230) if grout(x, y) else (90, 90, 90))
    png(os.path.join(folder, "tiles_normal.png"), lambda x, y: (128, 128, 255))


if __name__ == "__main__":
    main()
