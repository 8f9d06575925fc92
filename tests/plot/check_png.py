"""Checks a PNG rendering of a coilfreq-plot picture: its size, and the colour of the pixels at the
middle of the largest terminal block, of the floor, and of the room's empty top right corner.

Usage: check_png.py PICTURE.svg RENDERING.png WIDTH HEIGHT
"""
import struct
import sys
import xml.etree.ElementTree as ElementTree
import zlib

SVG = "{http://www.w3.org/2000/svg}"


def read_png(path):
    """Width, height and rows of (r, g, b) pixels of an 8-bit RGB or RGBA PNG."""
    data = open(path, "rb").read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        sys.exit("not a PNG file")
    at, idat, header = 8, b"", None
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        at += 12 + length
    width, height, depth, colour, _, _, interlace = header
    if depth != 8 or colour not in (2, 6) or interlace != 0:
        sys.exit(f"unexpected PNG format: depth {depth}, colour type {colour}, interlace {interlace}")
    channels = 3 if colour == 2 else 4
    raw = zlib.decompress(idat)
    stride = width * channels
    rows, previous, at = [], bytearray(stride), 0
    for _ in range(height):
        kind, line = raw[at], bytearray(raw[at + 1:at + 1 + stride])
        at += 1 + stride
        for i in range(stride):
            left = line[i - channels] if i >= channels else 0
            up = previous[i]
            upper_left = previous[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + left) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + up) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 0xFF
            elif kind == 4:
                p = left + up - upper_left
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - upper_left)
                guess = left if pa <= pb and pa <= pc else up if pb <= pc else upper_left
                line[i] = (line[i] + guess) & 0xFF
        rows.append([tuple(line[i:i + 3]) for i in range(0, stride, channels)])
        previous = line
    return width, height, rows


def colour(text):
    return tuple(int(text[k:k + 2], 16) for k in (1, 3, 5))


def main():
    svg_path, png_path, width, height = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
    root = ElementTree.parse(svg_path).getroot()
    rects = root.findall(f".//{SVG}rect")

    def centre(rect):
        x, y = float(rect.get("x")), float(rect.get("y"))
        return int(x + float(rect.get("width")) / 2), int(y + float(rect.get("height")) / 2)

    def area(rect):
        return float(rect.get("width")) * float(rect.get("height"))

    terminal = max((r for r in rects if r.get("class") == "terminal"), key=area)
    # The floor: the widest grounded block, the lowest of those (the ceiling is as wide).
    floor = max((r for r in rects if r.get("class") == "ground"), key=lambda r: (float(r.get("width")), float(r.get("y"))))
    room = next(r for r in rects if r.get("class") == "room")
    empty = (int(float(room.get("x")) + float(room.get("width")) * 0.9), int(float(room.get("y")) + 20))

    png_width, png_height, pixels = read_png(png_path)
    if (png_width, png_height) != (width, height):
        sys.exit(f"rendering is {png_width} by {png_height}, not {width} by {height}")
    checks = [
        ("terminal", centre(terminal), colour(terminal.get("fill"))),
        ("floor", centre(floor), colour(floor.get("fill"))),
        ("empty room", empty, (255, 255, 255)),
    ]
    failed = False
    for name, (x, y), expected in checks:
        got = pixels[y][x]
        close = all(abs(a - b) <= 8 for a, b in zip(got, expected))
        print(f"{name} at ({x}, {y}): {got}, expected {expected}{'' if close else '  <-- wrong'}")
        failed = failed or not close
    sys.exit(1 if failed else 0)


main()
