#!/usr/bin/env python3
"""Writes xloading.gif: the busy window's animated picture (100 x 100).

Eight dots on a ring, one bright dot going round. Plain Python, no imaging
library: a GIF89a writer with its own LZW coder.
"""
import math
import struct
import sys

SIZE = 100
FRAMES = 8
DELAY = 10  # hundredths of a second per frame
# cream background, pale dot, mid dot, bright dot
PALETTE = [(255, 251, 240), (236, 214, 176), (226, 160, 80), (214, 96, 24)]


def lzw(indices, min_size):
    clear = 1 << min_size
    eoi = clear + 1
    out = bytearray()
    acc = 0
    nbits = 0

    def emit(code, width):
        nonlocal acc, nbits
        acc |= code << nbits
        nbits += width
        while nbits >= 8:
            out.append(acc & 0xFF)
            acc >>= 8
            nbits -= 8

    def reset():
        return {(i,): i for i in range(clear)}, eoi + 1

    def width(next_code):
        # The decoder lags one entry behind the coder.
        return min(12, max(min_size + 1, (next_code - 1).bit_length()))

    table, next_code = reset()
    emit(clear, width(next_code))
    w = ()
    for k in indices:
        wk = w + (k,)
        if wk in table:
            w = wk
            continue
        emit(table[w], width(next_code))
        if next_code < 4096:
            table[wk] = next_code
            next_code += 1
        else:
            emit(clear, width(next_code))
            table, next_code = reset()
        w = (k,)
    if w:
        emit(table[w], width(next_code))
        next_code += 1
    emit(eoi, width(next_code))
    if nbits:
        out.append(acc & 0xFF)
    return bytes(out)


def frame(step):
    pixels = bytearray(SIZE * SIZE)
    cx = cy = (SIZE - 1) / 2
    for d in range(8):
        angle = 2 * math.pi * d / 8 - math.pi / 2
        dx, dy = cx + 30 * math.cos(angle), cy + 30 * math.sin(angle)
        age = (step - d) % 8
        colour = 3 if age == 0 else 2 if age in (1, 2) else 1
        radius = 9 if age == 0 else 7
        for y in range(int(dy - radius), int(dy + radius) + 2):
            for x in range(int(dx - radius), int(dx + radius) + 2):
                if 0 <= x < SIZE and 0 <= y < SIZE and (x - dx) ** 2 + (y - dy) ** 2 <= radius * radius:
                    pixels[y * SIZE + x] = colour
    return pixels


def sub_blocks(data):
    out = bytearray()
    for i in range(0, len(data), 255):
        chunk = data[i:i + 255]
        out.append(len(chunk))
        out += chunk
    out.append(0)
    return bytes(out)


def gif():
    out = bytearray(b"GIF89a")
    out += struct.pack("<HHBBB", SIZE, SIZE, 0xF1, 0, 0)  # global table of 4 colours
    for r, g, b in PALETTE:
        out += bytes((r, g, b))
    out += b"\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00"  # loop for ever
    for step in range(FRAMES):
        out += b"\x21\xF9\x04" + struct.pack("<BHBB", 0x04, DELAY, 0, 0)
        out += b"\x2C" + struct.pack("<HHHHB", 0, 0, SIZE, SIZE, 0)
        out.append(2)  # LZW minimum code size
        out += sub_blocks(lzw(frame(step), 2))
    out.append(0x3B)
    return bytes(out)


if __name__ == "__main__":
    path = sys.argv[1] if len(sys.argv) > 1 else "xloading.gif"
    with open(path, "wb") as f:
        f.write(gif())
