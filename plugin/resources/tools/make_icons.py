#!/usr/bin/env python3
"""Draws the plug-in's icon artwork: a sheet of paper with a folded corner and a
pen laid across it, signing. Writes the ribbon PNGs (6016 small 16 px, 6017
medium 24 px, 6018 large 32 px) and the one-page 32 x 32 pt PDF images (6005,
6007, 6008, 6010, 16002) into data/icons/. Standard library only."""
import os
import struct
import zlib

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "data", "icons")

# Shapes in a unit square, y downwards. Each: (colour RGBA, polygon points).
PAPER = [(0.18, 0.06), (0.62, 0.06), (0.82, 0.26), (0.82, 0.94), (0.18, 0.94)]
FOLD = [(0.62, 0.06), (0.62, 0.26), (0.82, 0.26)]
LINES = [[(0.28, y), (0.60, y), (0.60, y + 0.05), (0.28, y + 0.05)] for y in (0.34, 0.46)]
# The pen: a slanted barrel from upper right to a nib at lower left.
PEN = [(0.93, 0.42), (0.99, 0.50), (0.52, 0.90), (0.46, 0.82)]
NIB = [(0.46, 0.82), (0.52, 0.90), (0.38, 0.96)]
SWASH = [(0.22, 0.80), (0.36, 0.76), (0.37, 0.80), (0.23, 0.84)]

INK = (0x1e, 0x3a, 0x8a, 255)      # deep blue
PEN_BODY = (0xf2, 0xb1, 0x1b, 255)  # amber
BORDER = (0x55, 0x5f, 0x6d, 255)
WHITE = (0xff, 0xff, 0xff, 255)
FOLD_FILL = (0xd9, 0xde, 0xe6, 255)


def inside(poly, x, y):
    hit = False
    j = len(poly) - 1
    for i in range(len(poly)):
        xi, yi = poly[i]
        xj, yj = poly[j]
        if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
            hit = not hit
        j = i
    return hit


def near_edge(poly, x, y, width):
    for i in range(len(poly)):
        (x1, y1), (x2, y2) = poly[i], poly[(i + 1) % len(poly)]
        dx, dy = x2 - x1, y2 - y1
        t = max(0.0, min(1.0, ((x - x1) * dx + (y - y1) * dy) / (dx * dx + dy * dy)))
        px, py = x1 + t * dx - x, y1 + t * dy - y
        if px * px + py * py <= width * width:
            return True
    return False


def colour_at(x, y, size):
    border = 0.8 / size
    c = None
    if inside(PAPER, x, y):
        c = WHITE
    if inside(FOLD, x, y):
        c = FOLD_FILL
    if near_edge(PAPER, x, y, border) or near_edge(FOLD, x, y, border * 0.8):
        c = BORDER
    for line in LINES:
        if inside(line, x, y):
            c = (0x9a, 0xa4, 0xb2, 255)
    if inside(SWASH, x, y):
        c = INK
    if inside(PEN, x, y):
        c = PEN_BODY
    if near_edge(PEN, x, y, border * 0.7):
        c = (0x8a, 0x5a, 0x00, 255)
    if inside(NIB, x, y):
        c = INK
    return c


def raster(size, samples=4):
    rows = []
    for py in range(size):
        row = bytearray()
        for px in range(size):
            acc = [0, 0, 0, 0]
            for sy in range(samples):
                for sx in range(samples):
                    c = colour_at((px + (sx + 0.5) / samples) / size,
                                  (py + (sy + 0.5) / samples) / size, size)
                    if c:
                        for k in range(3):
                            acc[k] += c[k] * c[3]
                        acc[3] += c[3]
            n = samples * samples
            alpha = acc[3] // n
            if acc[3]:
                row += bytes(acc[k] // acc[3] for k in range(3)) + bytes([alpha])
            else:
                row += b"\0\0\0\0"
        rows.append(bytes(row))
    return rows


def png(size):
    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))
    raw = b"".join(b"\0" + r for r in raster(size))
    return (b"\x89PNG\r\n\x1a\n" +
            chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def pdf_path(poly, scale=32.0):
    # PDF space has y upwards.
    pts = [(x * scale, (1 - y) * scale) for x, y in poly]
    ops = ["%.2f %.2f m" % pts[0]] + ["%.2f %.2f l" % p for p in pts[1:]] + ["h"]
    return " ".join(ops)


def rgb(c):
    return "%.3f %.3f %.3f" % tuple(v / 255 for v in c[:3])


def pdf(accent):
    content = "\n".join([
        "q",
        rgb(WHITE) + " rg " + rgb(BORDER) + " RG 0.8 w " + pdf_path(PAPER) + " B",
        rgb(FOLD_FILL) + " rg " + pdf_path(FOLD) + " B",
        rgb((0x9a, 0xa4, 0xb2)) + " rg " + " ".join(pdf_path(l) + " f" for l in LINES),
        rgb(INK) + " rg " + pdf_path(SWASH) + " f",
        rgb(accent) + " rg 0.5 w " + pdf_path(PEN) + " B",
        rgb(INK) + " rg " + pdf_path(NIB) + " f",
        "Q",
    ]).encode("ascii")
    objects = [
        b"<< /Type /Catalog /Pages 2 0 R >>",
        b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 32 32] /Contents 4 0 R /Resources << >> >>",
        b"<< /Length %d >>\nstream\n" % len(content) + content + b"\nendstream",
    ]
    out = bytearray(b"%PDF-1.4\n%\xe2\xe3\xcf\xd3\n")
    offsets = []
    for number, body in enumerate(objects, start=1):
        offsets.append(len(out))
        out += b"%d 0 obj\n" % number + body + b"\nendobj\n"
    xref = len(out)
    out += b"xref\n0 %d\n" % (len(objects) + 1)
    out += b"0000000000 65535 f \n"
    for off in offsets:
        out += b"%010d 00000 n \n" % off
    out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (
        len(objects) + 1, xref)
    return bytes(out)


def main():
    os.makedirs(OUT, exist_ok=True)
    for rid, size in ((6016, 16), (6017, 24), (6018, 32)):
        with open(os.path.join(OUT, "%d.png" % rid), "wb") as f:
            f.write(png(size))
    accents = {6005: PEN_BODY, 6007: PEN_BODY, 6008: (0x2e, 0x9d, 0x5a),
               6010: (0xc0, 0x39, 0x2b), 16002: PEN_BODY}
    for rid, accent in accents.items():
        with open(os.path.join(OUT, "%d.pdf" % rid), "wb") as f:
            f.write(pdf(accent))


if __name__ == "__main__":
    main()
