#!/usr/bin/python3
"""Turns an X window dump (xwd, TrueColor ZPixmap, 32-bit pixels) into a PNG file.

Usage: xwd2png.py IN.xwd OUT.png [X Y WIDTH HEIGHT]

Without a rectangle, the black border an X server leaves around a lone
window is cut off.
"""
import struct
import sys
import zlib


def read_xwd(data):
    fields = struct.unpack(">25I", data[:100])
    header_size, _version, pixmap_format, depth, width, height = fields[:6]
    byte_order, bits_per_pixel, bytes_per_line = fields[7], fields[11], fields[12]
    red_mask, green_mask, blue_mask = fields[14], fields[15], fields[16]
    ncolors = fields[19]
    # Pixels of 3 or 4 bytes, as bits_per_pixel says; lines may be padded.
    size = bits_per_pixel // 8
    if pixmap_format != 2 or bits_per_pixel not in (24, 32) or bytes_per_line < width * size:
        raise SystemExit("only TrueColor ZPixmap dumps with 24- or 32-bit pixels are supported")
    offset = header_size + ncolors * 12
    little = byte_order == 0

    def shift(mask):
        return (mask & -mask).bit_length() - 1

    shifts = [shift(red_mask), shift(green_mask), shift(blue_mask)]
    rows = []
    for y in range(height):
        start = offset + y * bytes_per_line
        line = data[start:start + width * size]
        row = bytearray()
        for x in range(0, width * size, size):
            w = int.from_bytes(line[x:x + size], "little" if little else "big")
            row += bytes(((w >> s) & 0xFF) for s in shifts)
        rows.append(row)
    return width, height, rows


def write_png(path, width, height, rows):
    def chunk(kind, payload):
        body = kind + payload
        return struct.pack(">I", len(payload)) + body + struct.pack(">I", zlib.crc32(body))

    raw = b"".join(b"\x00" + bytes(r) for r in rows)
    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n")
        out.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)))
        out.write(chunk(b"IDAT", zlib.compress(raw, 9)))
        out.write(chunk(b"IEND", b""))


def main():
    with open(sys.argv[1], "rb") as f:
        width, height, rows = read_xwd(f.read())
    if len(sys.argv) == 7:
        x, y, w, h = (int(v) for v in sys.argv[3:7])
    else:
        used_rows = [i for i, r in enumerate(rows) if any(r)]
        used_columns = [
            i for i in range(width) if any(r[i * 3:i * 3 + 3] != b"\0\0\0" for r in rows[::8])
        ]
        x, y = (used_columns or [0])[0], (used_rows or [0])[0]
        w = (used_columns or [width - 1])[-1] - x + 1
        h = (used_rows or [height - 1])[-1] - y + 1
    if (x, y, w, h) != (0, 0, width, height):
        rows = [r[x * 3:(x + w) * 3] for r in rows[y:y + h]]
        width, height = w, h
    write_png(sys.argv[2], width, height, rows)


if __name__ == "__main__":
    main()
