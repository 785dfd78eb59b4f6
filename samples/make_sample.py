#!/usr/bin/env python3
"""Writes samples/sample.pdf: a valid one-page PDF with a line of text."""
import pathlib
import sys

sys.dont_write_bytecode = True
from pdf_writer import write_pdf  # noqa: E402

text = b"BT /F1 24 Tf 72 720 Td (Quarvel sample document) Tj ET"
objects = [
    b"<< /Type /Catalog /Pages 2 0 R >>",
    b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
    b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] "
    b"/Resources << /Font << /F1 4 0 R >> >> /Contents 5 0 R >>",
    b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    (b"<< /Length %d >>" % len(text), text),
]
with open(pathlib.Path(__file__).with_name("sample.pdf"), "wb") as f:
    write_pdf(f, objects)
