#!/usr/bin/env python3
"""Writes resources/skin/scrollbar.bmp, the picture the skinned scroll bars are
drawn from: 192 x 16 pixels, 24-bit uncompressed BMP, twelve 16 x 16 cells.

Cells, left to right: left, right, up and down arrow; the same four pressed;
horizontal thumb, vertical thumb, horizontal track, vertical track. The thumb
middles and the tracks do not change along the bar, so the drawing code may
stretch them without distortion."""

import pathlib
import struct
import sys

TARGET = pathlib.Path(__file__).resolve().parent.parent.parent / "resources" / "skin" / "scrollbar.bmp"

CELL = 16
CELLS = 12

CORNER = (214, 231, 255)  # the window's background, so the buttons look rounded
BORDER = (176, 207, 239)
FILL_FROM = (237, 246, 252)
FILL_TO = (197, 220, 241)
CHEVRON = (119, 147, 194)

PRESSED_BORDER = (146, 188, 231)
PRESSED_FROM = (204, 225, 247)
PRESSED_TO = (158, 194, 233)
PRESSED_CHEVRON = (82, 113, 168)

TRACK_FROM = (242, 246, 250)
TRACK_TO = (229, 236, 241)
TRACK_EDGE = (228, 235, 241)


def blend(a, b, t):
    return tuple(round(x + (y - x) * t) for x, y in zip(a, b))


def shade(a, b, i):
    """Colour of fill line i (1..14) between a and b."""
    return blend(a, b, (i - 1) / 13)


def button(border, top, bottom, across_x=False):
    """A 16 x 16 rounded button; the fill shades top to bottom, or left to
    right with across_x."""
    cell = [[None] * CELL for _ in range(CELL)]
    for y in range(CELL):
        for x in range(CELL):
            edge_x = x in (0, CELL - 1)
            edge_y = y in (0, CELL - 1)
            if edge_x and edge_y:
                cell[y][x] = CORNER
            elif edge_x or edge_y:
                cell[y][x] = border
            else:
                cell[y][x] = shade(top, bottom, x if across_x else y)
    return cell


def chevron_down():
    """Pixels of a two-pixel-thick chevron pointing down, centred in the cell."""
    points = set()
    for i in range(4):
        y = 6 + i
        for x in (4 + i, 5 + i, 10 - i, 11 - i):
            points.add((x, y))
    return points


def chevron(direction):
    down = chevron_down()
    if direction == "down":
        return down
    if direction == "up":
        return {(x, CELL - 1 - y) for x, y in down}
    if direction == "right":
        return {(y, x) for x, y in down}
    if direction == "left":
        return {(CELL - 1 - y, x) for x, y in down}
    raise ValueError(direction)


def arrow(direction, pressed):
    if pressed:
        cell = button(PRESSED_BORDER, PRESSED_FROM, PRESSED_TO)
        colour = PRESSED_CHEVRON
    else:
        cell = button(BORDER, FILL_FROM, FILL_TO)
        colour = CHEVRON
    for x, y in chevron(direction):
        cell[y][x] = colour
    return cell


def track(across_x):
    """Near-white track: one colour along the bar, shading across it, with an
    edge line on both long sides."""
    cell = [[None] * CELL for _ in range(CELL)]
    for y in range(CELL):
        for x in range(CELL):
            i = x if across_x else y
            cell[y][x] = TRACK_EDGE if i in (0, CELL - 1) else shade(TRACK_FROM, TRACK_TO, i)
    return cell


def cells():
    yield from (arrow(d, False) for d in ("left", "right", "up", "down"))
    yield from (arrow(d, True) for d in ("left", "right", "up", "down"))
    yield button(BORDER, FILL_FROM, FILL_TO)  # horizontal thumb
    yield button(BORDER, FILL_FROM, FILL_TO, across_x=True)  # vertical thumb
    yield track(across_x=False)  # horizontal track
    yield track(across_x=True)  # vertical track


def bmp(rows, width, height):
    """24-bit uncompressed BMP, bottom-up, BGR."""
    stride = (width * 3 + 3) & ~3
    pixels = bytearray()
    for y in reversed(range(height)):
        line = bytearray()
        for r, g, b in rows[y]:
            line += bytes((b, g, r))
        line += b"\0" * (stride - len(line))
        pixels += line
    header = struct.pack("<2sIHHI", b"BM", 14 + 40 + len(pixels), 0, 0, 14 + 40)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
    return header + info + bytes(pixels)


def main():
    rows = [[] for _ in range(CELL)]
    made = list(cells())
    assert len(made) == CELLS
    for cell in made:
        for y in range(CELL):
            rows[y] += cell[y]
    data = bmp(rows, CELL * CELLS, CELL)
    if "--check" in sys.argv[1:]:
        if TARGET.read_bytes() != data:
            sys.exit(f"{TARGET} differs from what {pathlib.Path(__file__).name} makes")
        return
    TARGET.parent.mkdir(parents=True, exist_ok=True)
    TARGET.write_bytes(data)


if __name__ == "__main__":
    main()
