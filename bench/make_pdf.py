#!/usr/bin/env python3
"""Writes a valid one-page PDF of about the given size: the page shows one
uncompressed grey-scale image of random pixels, so almost all of the file is a
single big binary stream object (the hardest case for an uploader).

usage: make_pdf.py OUTPUT SIZE_MIB
"""
import os
import pathlib
import sys

# The PDF writer of samples/, without leaving compiled files in the source tree.
sys.dont_write_bytecode = True
sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "samples"))
from pdf_writer import write_pdf  # noqa: E402


def main() -> int:
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    output, mib = sys.argv[1], float(sys.argv[2])
    width = 4096
    height = max(1, int(mib * 1024 * 1024) // width)
    pixels = width * height
    content = b"q 612 0 0 792 0 0 cm /Im1 Do Q"

    def write_pixels(f):
        left = pixels
        while left:
            n = min(left, 1 << 20)
            f.write(os.urandom(n))
            left -= n

    with open(output, "wb") as f:
        write_pdf(f, [
            b"<< /Type /Catalog /Pages 2 0 R >>",
            b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
            b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] "
            b"/Resources << /XObject << /Im1 5 0 R >> >> /Contents 4 0 R >>",
            (b"<< /Length %d >>" % len(content), content),
            (b"<< /Type /XObject /Subtype /Image /Width %d /Height %d "
             b"/ColorSpace /DeviceGray /BitsPerComponent 8 /Length %d >>"
             % (width, height, pixels), write_pixels),
        ], binary_comment=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
