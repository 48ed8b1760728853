"""PNG files: the encoder for the sprites, and a decoder for the files it wrote."""

import struct
import zlib


def _png_chunk(tag, data):
    return struct.pack('>I', len(data)) + tag + data + struct.pack('>I', zlib.crc32(tag + data))


def encode_png(w, h, rgba_bytes):
    stride = 4 * w
    raw = b''.join(b'\x00' + rgba_bytes[y * stride:(y + 1) * stride] for y in range(h))
    return (b'\x89PNG\r\n\x1a\n' +
            _png_chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, 8, 6, 0, 0, 0)) +
            _png_chunk(b'IDAT', zlib.compress(raw, 9)) +
            _png_chunk(b'IEND', b''))


def decode_png(data):
    """Returns (w, h, raw scanlines) of a PNG this tool wrote; enough to compare two files."""
    if data[:8] != b'\x89PNG\r\n\x1a\n':
        raise ValueError('not a PNG file')
    pos, idat, w, h = 8, [], 0, 0
    while pos + 8 <= len(data):
        ln, tag = struct.unpack('>I4s', data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + ln]
        if tag == b'IHDR':
            w, h = struct.unpack('>II', body[:8])
        elif tag == b'IDAT':
            idat.append(body)
        pos += 12 + ln
    return w, h, zlib.decompress(b''.join(idat))
