#!/usr/bin/env python3
"""Draws the stand-in's game icons and avatar as small PNG files.

Run from this folder after adding a game to catalogue.json; the images are checked in, so the
build needs no Python. Each icon is a 48x48 tile in a colour of its own with a light ring, so
that two games are told apart at a glance.
"""
import json
import os
import struct
import zlib

SIZE = 48


def png(path, pixel):
    rows = bytearray()
    for y in range(SIZE):
        rows.append(0)  # no filter
        for x in range(SIZE):
            rows.extend(pixel(x, y))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    header = struct.pack(">IIBBBBB", SIZE, SIZE, 8, 2, 0, 0, 0)  # 8-bit RGB
    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
                  + chunk(b"IDAT", zlib.compress(bytes(rows), 9)) + chunk(b"IEND", b""))


def tile(seed):
    base = ((seed * 97) % 200 + 30, (seed * 57) % 200 + 30, (seed * 31) % 200 + 30)

    def pixel(x, y):
        d = ((x - SIZE / 2 + 0.5) ** 2 + (y - SIZE / 2 + 0.5) ** 2) ** 0.5
        if 14 <= d <= 18:
            return bytes(min(255, c + 90) for c in base)
        return bytes(base)
    return pixel


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    with open(os.path.join(here, "catalogue.json"), encoding="utf-8") as f:
        catalogue = json.load(f)
    os.makedirs(os.path.join(here, "icons"), exist_ok=True)
    os.makedirs(os.path.join(here, "avatar"), exist_ok=True)
    for game in catalogue["games"]:
        name = game["ico"].rsplit("/", 1)[-1]
        if name.startswith("game_"):
            png(os.path.join(here, "icons", name), tile(game["id"]))
    png(os.path.join(here, "avatar", "wxlogo.png"), tile(7))


main()
