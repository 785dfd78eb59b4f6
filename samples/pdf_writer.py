"""Writes a PDF by hand (no libraries): numbered objects, the offset of each
kept for the cross-reference table, then the table and the trailer, so the file
opens in any viewer. Object 1 is the catalog."""


def write_pdf(f, objects, binary_comment=False):
    """Writes `objects` to the binary file `f`, numbered from 1. Each is its
    dictionary (bytes), or a pair (dictionary, stream) whose stream is bytes or
    a function that writes the stream's bytes to `f` itself, so a large stream
    never has to be held in memory. `binary_comment` adds the comment line of
    high bytes that tells tools the file holds binary data."""
    f.write(b"%PDF-1.4\n" + (b"%\xe2\xe3\xcf\xd3\n" if binary_comment else b""))
    offsets = []
    for number, obj in enumerate(objects, start=1):
        head, stream = obj if isinstance(obj, tuple) else (obj, None)
        offsets.append(f.tell())
        f.write(b"%d 0 obj\n" % number + head)
        if stream is not None:
            f.write(b"\nstream\n")
            if callable(stream):
                stream(f)
            else:
                f.write(stream)
            f.write(b"\nendstream")
        f.write(b"\nendobj\n")
    xref = f.tell()
    f.write(b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1))
    for offset in offsets:
        f.write(b"%010d 00000 n \n" % offset)
    f.write(b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n"
            % (len(objects) + 1, xref))
