#!/usr/bin/env python3
"""Draws the skin's pictures that are more than a flat colour: the dialogs' close button, the
message box icons, the busy ring, the category tabs, the region tiles and the picture of a game
without an icon. Run from this folder after changing one; the images are
checked in beside the layouts in ../image, so the build needs no Python.

Each shape is sampled 4x4 times per pixel, so edges are smooth at the sizes the layouts show.
"""
import math
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
SAMPLES = 4


class Canvas:
    def __init__(self, width, height):
        self.width, self.height = width, height
        self.pixels = [[0.0, 0.0, 0.0, 0.0] for _ in range(width * height)]

    def fill(self, inside, color, alpha=1.0):
        """Paints `color` ("#rrggbb") over every pixel by the share of its samples inside."""
        r, g, b = (int(color[i:i + 2], 16) / 255 for i in (1, 3, 5))
        for y in range(self.height):
            for x in range(self.width):
                hits = sum(inside(x + (i + 0.5) / SAMPLES, y + (j + 0.5) / SAMPLES)
                           for i in range(SAMPLES) for j in range(SAMPLES))
                if not hits:
                    continue
                a = alpha * hits / SAMPLES ** 2
                p = self.pixels[y * self.width + x]
                out = a + p[3] * (1 - a)
                for k, c in enumerate((r, g, b)):
                    p[k] = (c * a + p[k] * p[3] * (1 - a)) / out
                p[3] = out

    def save(self, path):
        rows = bytearray()
        for y in range(self.height):
            rows.append(0)
            for x in range(self.width):
                rows.extend(round(v * 255) for v in self.pixels[y * self.width + x])

        def chunk(kind, data):
            body = kind + data
            return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

        header = struct.pack(">IIBBBBB", self.width, self.height, 8, 6, 0, 0, 0)  # 8-bit RGBA
        with open(path, "wb") as out:
            out.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
                      + chunk(b"IDAT", zlib.compress(bytes(rows), 9)) + chunk(b"IEND", b""))


def disc(cx, cy, r):
    return lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def stroke(x1, y1, x2, y2, half):
    """A line with round ends, `half` its half width."""
    dx, dy = x2 - x1, y2 - y1
    length = dx * dx + dy * dy

    def inside(x, y):
        t = max(0.0, min(1.0, ((x - x1) * dx + (y - y1) * dy) / length))
        return (x - x1 - t * dx) ** 2 + (y - y1 - t * dy) ** 2 <= half * half
    return inside


def arc(cx, cy, r, half, start, sweep):
    """A ring's part from `start` degrees, `sweep` degrees clockwise on the screen (y down),
    with round ends."""
    ends = [(cx + r * math.cos(math.radians(a)), cy + r * math.sin(math.radians(a))) for a in (start, start + sweep)]

    def inside(x, y):
        if any((x - ex) ** 2 + (y - ey) ** 2 <= half * half for ex, ey in ends):
            return True
        if abs(math.hypot(x - cx, y - cy) - r) > half:
            return False
        return (math.degrees(math.atan2(y - cy, x - cx)) - start) % 360 <= sweep
    return inside


def rounded(left, top, right, bottom, radius):
    def inside(x, y):
        dx = max(left + radius - x, 0, x - (right - radius))
        dy = max(top + radius - y, 0, y - (bottom - radius))
        return left <= x <= right and top <= y <= bottom and dx * dx + dy * dy <= radius * radius
    return inside


def either(*shapes):
    return lambda x, y: any(s(x, y) for s in shapes)


def shifted(shape, dx):
    return lambda x, y: shape(x - dx, y)


def close_button():
    """Three states of 36x36: a white cross on nothing, then on red under the mouse, on a darker
    red while pressed."""
    cell = 36
    canvas = Canvas(cell * 3, cell)
    cross = either(stroke(13, 13, 23, 23, 1.1), stroke(23, 13, 13, 23, 1.1))
    for state, background in enumerate((None, "#e81123", "#b30f1c")):
        left = state * cell
        if background:
            canvas.fill(lambda x, y, l=left: l <= x < l + cell, background)
        canvas.fill(shifted(cross, left), "#ffffff")
    canvas.save(os.path.join(HERE, "..", "image", "image_close_png.png"))


def category_tab():
    """Three states of 24x24, stretched by their 8-pixel margins: nothing, a faint light pill
    under the mouse, a green one for the chosen category."""
    cell = 24
    canvas = Canvas(cell * 3, cell)
    for state, (color, alpha) in enumerate(((None, 0), ("#ffffff", 0.08), ("#1ece9c", 0.2))):
        if color:
            canvas.fill(shifted(rounded(0, 0, cell, cell, 7), state * cell), color, alpha)
    canvas.save(os.path.join(HERE, "..", "image", "2133.png"))


def icon(name, color, mark):
    canvas = Canvas(32, 32)
    canvas.fill(disc(16, 16, 15), color)
    canvas.fill(mark, "#ffffff")
    canvas.save(os.path.join(HERE, "..", "image", name + ".png"))


def busy_ring():
    """Eight frames of 48x48: a faint track and a green arc a step further round in each."""
    cell, frames = 48, 8
    canvas = Canvas(cell * frames, cell)
    for frame in range(frames):
        left = frame * cell
        canvas.fill(shifted(arc(24, 24, 17, 2.5, 0, 359.9), left), "#ffffff", 0.15)
        canvas.fill(shifted(arc(24, 24, 17, 2.5, frame * 45 - 90, 100), left), "#1ece9c")
    canvas.save(os.path.join(HERE, "..", "image", "image_loading_png.png"))


def region_tile():
    """Three states of 20x20, stretched by their 7-pixel margins: a rounded tile inside a clear
    3-pixel edge, so tiles side by side stand apart; blue, lighter under the mouse, bright for the
    chosen region."""
    cell = 20
    canvas = Canvas(cell * 3, cell)
    for state, color in enumerate(("#2b3a5c", "#34497a", "#2f80ed")):
        canvas.fill(shifted(rounded(3, 3, cell - 3, cell - 3, 4), state * cell), color)
    canvas.save(os.path.join(HERE, "..", "image", "are_tile_png.png"))


def default_game():
    """64x64: a grey game pad on a dark rounded square, for a game whose icon is missing."""
    canvas = Canvas(64, 64)
    canvas.fill(rounded(0, 0, 64, 64, 10), "#343a4a")
    pad = either(rounded(10, 22, 54, 44, 11), disc(19, 42, 8), disc(45, 42, 8))
    canvas.fill(pad, "#5a6275")
    marks = either(stroke(16, 32, 24, 32, 1.6), stroke(20, 28, 20, 36, 1.6), disc(42, 30, 2), disc(47, 34, 2))
    canvas.fill(marks, "#343a4a")
    canvas.save(os.path.join(HERE, "..", "image", "img_game_default.png"))


if __name__ == "__main__":
    close_button()
    icon("img_information", "#2d8cf0", either(disc(16, 9, 2.2), stroke(16, 14, 16, 24, 1.8)))
    icon("img_exclamation", "#f5a623", either(stroke(16, 7, 16, 18.5, 1.9), disc(16, 24, 2.2)))
    icon("img_question", "#1ece9c", either(arc(16, 12, 5, 1.8, 160, 260), stroke(18.5, 16.3, 16, 18.5, 1.8),
                                            stroke(16, 18.5, 16, 19.5, 1.8), disc(16, 24.5, 2.1)))
    busy_ring()
    category_tab()
    region_tile()
    default_game()
