#!/usr/bin/env python3
"""Writes a valid one-page PDF of about the given size: the page shows one
uncompressed grey-scale image of random pixels, so almost all of the file is a
single big binary stream object (the hardest case for an uploader).

usage: make_pdf.py OUTPUT SIZE_MIB
"""
import os
import sys


def main() -> int:
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    output, mib = sys.argv[1], float(sys.argv[2])
    width = 4096
    height = max(1, int(mib * 1024 * 1024) // width)
    pixels = width * height
    content = b"q 612 0 0 792 0 0 cm /Im1 Do Q"

    offsets = []
    with open(output, "wb") as f:
        def obj(body_head: bytes, stream: bytes = None, stream_len: int = 0, writer=None):
            offsets.append(f.tell())
            f.write(b"%d 0 obj\n" % len(offsets))
            f.write(body_head)
            if writer is not None or stream is not None:
                f.write(b"\nstream\n")
                if writer is not None:
                    writer()
                else:
                    f.write(stream)
                f.write(b"\nendstream")
            f.write(b"\nendobj\n")

        f.write(b"%PDF-1.4\n%\xe2\xe3\xcf\xd3\n")
        obj(b"<< /Type /Catalog /Pages 2 0 R >>")
        obj(b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>")
        obj(b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] "
            b"/Resources << /XObject << /Im1 5 0 R >> >> /Contents 4 0 R >>")
        obj(b"<< /Length %d >>" % len(content), stream=content)

        def write_pixels():
            left = pixels
            while left:
                n = min(left, 1 << 20)
                f.write(os.urandom(n))
                left -= n

        obj(b"<< /Type /XObject /Subtype /Image /Width %d /Height %d "
            b"/ColorSpace /DeviceGray /BitsPerComponent 8 /Length %d >>"
            % (width, height, pixels), writer=write_pixels)
        xref = f.tell()
        f.write(b"xref\n0 %d\n0000000000 65535 f \n" % (len(offsets) + 1))
        for off in offsets:
            f.write(b"%010d 00000 n \n" % off)
        f.write(b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n"
                % (len(offsets) + 1, xref))
    return 0


if __name__ == "__main__":
    sys.exit(main())
