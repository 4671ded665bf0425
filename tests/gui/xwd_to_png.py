#!/usr/bin/python3
"""Converts a 24/32-bit TrueColor XWD dump (xwd -root) to PNG: xwd_to_png.py IN OUT."""
import struct
import sys

from PIL import Image


def read_xwd(data):
    fields = struct.unpack(">25I", data[:100])
    header_size, _, _, depth, width, height = fields[0:6]
    byte_order, bits_per_pixel, bytes_per_line = fields[7], fields[11], fields[12]
    red_mask, green_mask, blue_mask = fields[14:17]
    ncolors = fields[19]
    offset = header_size + ncolors * 12
    if bits_per_pixel not in (24, 32) or bytes_per_line < width * bits_per_pixel // 8:
        raise ValueError("only 24 and 32 bits per pixel are read")
    raw = data[offset:offset + bytes_per_line * height]
    if bits_per_pixel == 32:
        mode = "BGRX" if byte_order == 0 else "XRGB"
    else:
        mode = "BGR" if byte_order == 0 else "RGB"
    if (red_mask, green_mask, blue_mask) != (0xFF0000, 0xFF00, 0xFF):
        raise ValueError("unexpected colour masks")
    return Image.frombuffer("RGB", (width, height), raw, "raw", mode, bytes_per_line, 1)


def main():
    with open(sys.argv[1], "rb") as f:
        image = read_xwd(f.read())
    image.save(sys.argv[2])


if __name__ == "__main__":
    main()
