#!/usr/bin/env python3
"""Reads an xwd screenshot (ZPixmap, 24 or 32 bits a pixel), writes it as PNG and prints the
number of distinct colours in it, so a test can tell a drawn window from a blank one."""
import struct
import sys
import zlib


def read_xwd(path):
    data = open(path, 'rb').read()
    fields = struct.unpack('>25I', data[:100])
    header_size, _version, pixmap_format, _depth, width, height = fields[:6]
    byte_order, bits_per_pixel, bytes_per_line = fields[7], fields[11], fields[12]
    red_mask, green_mask, blue_mask = fields[14:17]
    ncolors = fields[19]
    if pixmap_format != 2 or bits_per_pixel not in (24, 32):
        raise SystemExit('unsupported xwd: format %d, %d bits a pixel' % (pixmap_format, bits_per_pixel))
    offset = header_size + ncolors * 12
    step = bits_per_pixel // 8
    endian = 'little' if byte_order == 0 else 'big'

    def channel(value, mask):
        shift = (mask & -mask).bit_length() - 1
        return (value & mask) >> shift

    rows = []
    for y in range(height):
        line = data[offset + y * bytes_per_line: offset + y * bytes_per_line + width * step]
        row = bytearray()
        for x in range(width):
            v = int.from_bytes(line[x * step:(x + 1) * step], endian)
            row += bytes((channel(v, red_mask), channel(v, green_mask), channel(v, blue_mask)))
        rows.append(bytes(row))
    return width, height, rows


def write_png(path, width, height, rows):
    def chunk(kind, body):
        return struct.pack('>I', len(body)) + kind + body + struct.pack('>I', zlib.crc32(kind + body) & 0xffffffff)
    raw = b''.join(b'\x00' + r for r in rows)
    png = b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', width, height, 8, 2, 0, 0, 0))
    png += chunk(b'IDAT', zlib.compress(raw)) + chunk(b'IEND', b'')
    open(path, 'wb').write(png)


width, height, rows = read_xwd(sys.argv[1])
write_png(sys.argv[2], width, height, rows)
colours = {r[i:i + 3] for r in rows for i in range(0, len(r), 3)}
print(len(colours))
