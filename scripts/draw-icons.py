#!/usr/bin/env python3
"""Draws the embedded application icon, the drop-down chevron, the check box ticks, the message-box
icons and the provider icons as PNG files.

Standard library only (PNG written with zlib), so the images can be redrawn anywhere:

    python3 scripts/draw-icons.py [resources-folder [assets-folder]]

The embedded images go to resources/icons and the provider icons (named after their type keys,
copied beside the executable by the build) to assets/icons, both beside this script's parent
folder unless given. The small embedded images are drawn once more at twice the size as
name@2x.png, which Qt picks on screens scaled to 200 %. Shapes are sampled on a sub-pixel grid for smooth edges; the output is
byte-for-byte reproducible.
"""

import math
import os
import struct
import sys
import zlib

SUBSAMPLES = 4  # per axis: 16 samples a pixel


def hex_colour(text):
    text = text.lstrip("#")
    return tuple(int(text[i : i + 2], 16) for i in (0, 2, 4))


BASE = hex_colour("#1e1e2e")
ACCENT = hex_colour("#89b4fa")
TEXT = hex_colour("#cdd6f4")
SUCCESS = hex_colour("#a6e3a1")
SAPPHIRE = hex_colour("#74c7ec")
WARNING = hex_colour("#f9e2af")
DANGER = hex_colour("#f38ba8")


class Canvas:
    """Premultiplied RGBA floats, painted layer by layer with source-over."""

    def __init__(self, width, height):
        self.width = width
        self.height = height
        self.pixels = [[0.0, 0.0, 0.0, 0.0] for _ in range(width * height)]

    def fill(self, inside, colour, opacity=1.0):
        """Paints colour wherever inside(x, y) holds; x and y are pixel-space floats."""
        step = 1.0 / SUBSAMPLES
        offsets = [(i + 0.5) * step for i in range(SUBSAMPLES)]
        total = SUBSAMPLES * SUBSAMPLES
        r, g, b = (c / 255.0 for c in colour)
        for y in range(self.height):
            for x in range(self.width):
                hits = 0
                for oy in offsets:
                    for ox in offsets:
                        if inside(x + ox, y + oy):
                            hits += 1
                if not hits:
                    continue
                a = opacity * hits / total
                p = self.pixels[y * self.width + x]
                keep = 1.0 - a
                p[0] = r * a + p[0] * keep
                p[1] = g * a + p[1] * keep
                p[2] = b * a + p[2] * keep
                p[3] = a + p[3] * keep

    def png(self):
        rows = bytearray()
        for y in range(self.height):
            rows.append(0)  # filter type None
            for x in range(self.width):
                r, g, b, a = self.pixels[y * self.width + x]
                if a <= 0.0:
                    rows.extend(b"\0\0\0\0")
                    continue
                rows.extend(
                    (
                        round(min(1.0, r / a) * 255),
                        round(min(1.0, g / a) * 255),
                        round(min(1.0, b / a) * 255),
                        round(a * 255),
                    )
                )

        def chunk(kind, data):
            body = kind + data
            return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

        header = struct.pack(">IIBBBBB", self.width, self.height, 8, 6, 0, 0, 0)
        return (
            b"\x89PNG\r\n\x1a\n"
            + chunk(b"IHDR", header)
            + chunk(b"IDAT", zlib.compress(bytes(rows), 9))
            + chunk(b"IEND", b"")
        )


def rounded_rect(left, top, right, bottom, radius):
    def inside(x, y):
        if x < left or x > right or y < top or y > bottom:
            return False
        cx = min(max(x, left + radius), right - radius)
        cy = min(max(y, top + radius), bottom - radius)
        return (x - cx) ** 2 + (y - cy) ** 2 <= radius * radius

    return inside


def rect(left, top, right, bottom):
    return lambda x, y: left <= x <= right and top <= y <= bottom


def union(*shapes):
    return lambda x, y: any(s(x, y) for s in shapes)


def segment_distance(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)))
    return math.hypot(px - (ax + t * dx), py - (ay + t * dy))


def polyline(points, half_width):
    pairs = list(zip(points, points[1:]))
    return lambda x, y: any(
        segment_distance(x, y, a[0], a[1], b[0], b[1]) <= half_width for a, b in pairs
    )


def corner_brackets(left, top, right, bottom, arm, thickness):
    """L-shaped corners of a selection rectangle; the lower right one is where the pointer is."""
    t = thickness
    return union(
        rect(left, top, left + arm, top + t),
        rect(left, top, left + t, top + arm),
        rect(right - arm, top, right, top + t),
        rect(right - t, top, right, top + arm),
        rect(left, bottom - t, left + arm, bottom),
        rect(left, bottom - arm, left + t, bottom),
    )


def dashed_frame(left, top, right, bottom, thickness, dash, gap):
    """A dashed outline, dashes starting clear of the corners where the brackets sit."""
    period = dash + gap

    def on_dash(offset):
        return (offset % period) < dash

    def inside(x, y):
        horizontal = (top <= y <= top + thickness) or (bottom - thickness <= y <= bottom)
        vertical = (left <= x <= left + thickness) or (right - thickness <= x <= right)
        if horizontal and left <= x <= right and on_dash(x - left):
            return True
        if vertical and top <= y <= bottom and on_dash(y - top):
            return True
        return False

    return inside


def draw_app_icon():
    size = 256
    canvas = Canvas(size, size)
    # Accent tile with a dark face: reads on light and dark panels alike.
    canvas.fill(rounded_rect(8, 8, 248, 248, 52), ACCENT)
    canvas.fill(rounded_rect(22, 22, 234, 234, 40), BASE)

    # A selection rectangle being drawn: faint dashed outline, solid corner brackets.
    sel = (52, 58, 188, 174)
    canvas.fill(dashed_frame(*sel, thickness=4, dash=12, gap=10), ACCENT, opacity=0.45)
    canvas.fill(corner_brackets(*sel, arm=34, thickness=10), ACCENT)

    # The crosshair that drags it, at the rectangle's lower right corner.
    cx, cy = 188, 174
    canvas.fill(
        union(
            rect(cx - 3, cy - 34, cx + 3, cy - 12),
            rect(cx - 3, cy + 12, cx + 3, cy + 34),
            rect(cx - 34, cy - 3, cx - 12, cy + 3),
            rect(cx + 12, cy - 3, cx + 34, cy + 3),
        ),
        TEXT,
    )
    canvas.fill(lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= 5.5**2, TEXT)
    return canvas


def scaled(points, scale):
    return [(x * scale, y * scale) for x, y in points]


def draw_chevron(scale=1):
    canvas = Canvas(16 * scale, 16 * scale)
    canvas.fill(polyline(scaled([(4.0, 6.0), (8.0, 10.0), (12.0, 6.0)], scale), 1.0 * scale), TEXT)
    return canvas


def draw_tick(scale=1, colour=BASE):
    """The mark of a checked box, dark on the accent fill, sized to the indicator's inside; in the
    text colour for a menu's check mark, which sits on the menu itself."""
    canvas = Canvas(18 * scale, 18 * scale)
    canvas.fill(polyline(scaled([(4.0, 9.5), (7.5, 13.0), (14.0, 5.5)], scale), 1.3 * scale), colour)
    return canvas


def circle(cx, cy, radius):
    return lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= radius * radius


MESSAGE_ICON_SIZE = 32  # the message box's icon size at scale 1


def message_disc(colour, scale):
    """A round badge of the kind's colour, the mark cut out of it in the window background."""
    size = MESSAGE_ICON_SIZE * scale
    canvas = Canvas(size, size)
    canvas.fill(circle(size / 2, size / 2, size / 2 - 1.0 * scale), colour)
    return canvas


def draw_information_icon(scale=1):
    canvas = message_disc(ACCENT, scale)
    s = scale
    canvas.fill(circle(16 * s, 9.5 * s, 2.2 * s), BASE)
    canvas.fill(rounded_rect(14 * s, 13.5 * s, 18 * s, 24.5 * s, 1.5 * s), BASE)
    return canvas


def draw_warning_icon(scale=1):
    """A rounded triangle rather than a disc, as warnings are told apart by shape too."""
    s = scale
    size = MESSAGE_ICON_SIZE * s
    canvas = Canvas(size, size)
    corners = [(16.0, 4.5), (28.5, 27.0), (3.5, 27.0), (16.0, 4.5)]
    outline = polyline(scaled(corners, s), 2.5 * s)

    def triangle(x, y):
        x, y = x / s, y / s
        if y < 4.5 or y > 27.0:
            return False
        half = (y - 4.5) * 12.5 / 22.5
        return abs(x - 16.0) <= half

    canvas.fill(union(outline, triangle), WARNING)
    canvas.fill(rounded_rect(14.6 * s, 11 * s, 17.4 * s, 20 * s, 1.4 * s), BASE)
    canvas.fill(circle(16 * s, 23.3 * s, 1.7 * s), BASE)
    return canvas


def draw_critical_icon(scale=1):
    canvas = message_disc(DANGER, scale)
    s = scale
    canvas.fill(
        union(
            polyline(scaled([(10.5, 10.5), (21.5, 21.5)], s), 1.8 * s),
            polyline(scaled([(21.5, 10.5), (10.5, 21.5)], s), 1.8 * s),
        ),
        BASE,
    )
    return canvas


def draw_question_icon(scale=1):
    canvas = message_disc(ACCENT, scale)
    s = scale
    hook = [(11.5, 12.5), (12.5, 9.0), (16.0, 7.5), (19.5, 9.0), (20.5, 12.5), (19.0, 15.0),
            (16.0, 17.0), (16.0, 19.5)]
    canvas.fill(polyline(scaled(hook, s), 1.8 * s), BASE)
    canvas.fill(circle(16 * s, 24 * s, 2.0 * s), BASE)
    return canvas


# The provider icons are marks of our own, one colour each, on the application icon's tile: they
# sit at 24 px in the profile rows and the type chooser, so each is one bold shape.
PROVIDER_ICON_SIZE = 64


def provider_tile(colour):
    size = PROVIDER_ICON_SIZE
    canvas = Canvas(size, size)
    canvas.fill(rounded_rect(2, 2, size - 2, size - 2, 14), colour)
    canvas.fill(rounded_rect(5, 5, size - 5, size - 5, 11), BASE)
    return canvas


def draw_github_icon():
    """A branch leaving a line of commits and joining it again: a repository's history."""
    canvas = provider_tile(SUCCESS)
    trunk = (23.0, 16.0), (23.0, 48.0)
    branch = [(23.0, 22.0), (41.0, 29.0), (41.0, 35.0), (23.0, 42.0)]
    canvas.fill(union(polyline(list(trunk), 2.5), polyline(branch, 2.5)), SUCCESS)
    for cx, cy in ((23.0, 16.0), (23.0, 48.0), (41.0, 32.0)):
        canvas.fill(circle(cx, cy, 6.0), SUCCESS)
        canvas.fill(circle(cx, cy, 3.0), BASE)
    return canvas


def draw_jira_icon():
    """A ticket with its notched sides and a check mark: an issue to be done."""
    canvas = provider_tile(ACCENT)
    canvas.fill(rounded_rect(13, 19, 51, 45, 5), ACCENT)
    canvas.fill(union(circle(13, 32, 4.5), circle(51, 32, 4.5)), BASE)
    canvas.fill(polyline([(24.0, 32.0), (30.0, 38.0), (41.0, 26.0)], 2.8), BASE)
    return canvas


def draw_trello_icon():
    """A card with a coloured label and two lines of text: a card in a list."""
    canvas = provider_tile(SAPPHIRE)
    canvas.fill(rounded_rect(13, 15, 51, 49, 6), SAPPHIRE)
    canvas.fill(rounded_rect(16.5, 18.5, 47.5, 45.5, 3.5), BASE)
    canvas.fill(rounded_rect(21, 23, 35, 28, 2.5), WARNING)
    canvas.fill(union(rounded_rect(21, 32, 43, 35, 1.5), rounded_rect(21, 38.5, 36, 41.5, 1.5)), TEXT)
    return canvas


def write_png(folder, name, canvas):
    os.makedirs(folder, exist_ok=True)
    path = os.path.join(folder, name)
    tmp = path + ".tmp"
    with open(tmp, "wb") as f:
        f.write(canvas.png())
    os.replace(tmp, path)
    print(f"wrote {path} ({canvas.width}x{canvas.height})")


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    resources = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "resources", "icons")
    assets = sys.argv[2] if len(sys.argv) > 2 else os.path.join(root, "assets", "icons")
    write_png(resources, "app_icon.png", draw_app_icon())
    for name, draw in (
        ("chevron", draw_chevron),
        ("check", draw_tick),
        ("check-light", lambda scale: draw_tick(scale, TEXT)),
        ("message-information", draw_information_icon),
        ("message-warning", draw_warning_icon),
        ("message-critical", draw_critical_icon),
        ("message-question", draw_question_icon),
    ):
        write_png(resources, name + ".png", draw(1))
        write_png(resources, name + "@2x.png", draw(2))
    for name, canvas in (
        ("github.png", draw_github_icon()),
        ("jira.png", draw_jira_icon()),
        ("trello.png", draw_trello_icon()),
    ):
        write_png(assets, name, canvas)


if __name__ == "__main__":
    main()
