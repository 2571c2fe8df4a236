#!/usr/bin/env python3
"""Writes the metafile fixtures of the player's tests, byte by byte.

twins.wmf / twins.emf   the same drawing in both formats (rectangle, ellipse,
                        polypolygon in both fill modes, hatched brush, 24-bit,
                        8-bit and RLE8 DIBs, a clip rectangle inside SaveDC /
                        RestoreDC), 240 x 192 pixels at 96 dpi, one logical
                        unit per pixel
twins_without_rle.wmf   the WMF twin without its RLE8 DIB, which the reference
                        renderer (ImageMagick through libwmf) fails to decode
shapes.wmf / shapes.emf twins of a DIB pattern brush, a pie, a round rectangle
                        and a chord
world.emf               world transforms (scale, rotation), a filled path and a
                        clip path: what WMF cannot express
plain.wmf               no placeable header; its size is its SETWINDOWEXT
plain_no_extent.wmf     no placeable header and no SETWINDOWEXT: no size
big.emf                 a frame of 5000 x 2500 pixels
zero_frame.emf          an empty frame and empty bounds
bad/                    corrupt files the player must refuse or cut short

Run it from this folder; it rewrites every file.
"""
import struct

# ---------------------------------------------------------------- colours
def rgb(r, g, b):
    return r | (g << 8) | (b << 16)

RED, GREEN, BLUE = rgb(255, 0, 0), rgb(0, 255, 0), rgb(0, 0, 255)
BLACK, WHITE, YELLOW = rgb(0, 0, 0), rgb(255, 255, 255), rgb(255, 255, 0)
MAGENTA, CYAN, GRAY = rgb(255, 0, 255), rgb(0, 255, 255), rgb(128, 128, 128)

# The 4 x 4 test picture, top row first, and its palette.
PALETTE = [RED, GREEN, BLUE, WHITE, BLACK, YELLOW]
PICTURE = [[0, 1, 2, 3],
           [4, 5, 4, 5],
           [1, 1, 2, 2],
           [3, 3, 3, 0]]

def bitmapinfo(bits, compression=0, colours=0, image_size=0):
    return struct.pack('<IiiHHIIiiII', 40, 4, 4, 1, bits, compression, image_size, 3780, 3780, colours, 0)

def quads(colours):
    return b''.join(struct.pack('<BBBB', (c >> 16) & 255, (c >> 8) & 255, c & 255, 0) for c in colours)

def dib24():
    rows = []
    for row in reversed(PICTURE):  # bottom-up
        data = b''.join(struct.pack('<BBB', (PALETTE[i] >> 16) & 255, (PALETTE[i] >> 8) & 255, PALETTE[i] & 255)
                        for i in row)
        rows.append(data)  # 12 bytes: already a multiple of 4
    return bitmapinfo(24), b''.join(rows)

def dib8():
    return bitmapinfo(8, colours=len(PALETTE)) + quads(PALETTE), b''.join(bytes(row) for row in reversed(PICTURE))

def dib_rle8():
    lines = []
    for row in reversed(PICTURE):
        if row[0] == row[1] and row[2] == row[3]:
            lines.append(bytes([2, row[0], 2, row[2]]))  # two runs
        else:
            lines.append(bytes([0, 4]) + bytes(row))     # a literal of four
    # end of line between rows, end of bitmap after the last
    out = bytes([0, 0]).join(lines) + bytes([0, 1])
    return bitmapinfo(8, compression=1, colours=len(PALETTE), image_size=len(out)) + quads(PALETTE), out

# ---------------------------------------------------------------- WMF
def wrec(function, words=(), tail=b''):
    body = b''.join(struct.pack('<h' if w < 0 else '<H', w) for w in words) + tail
    assert len(body) % 2 == 0
    return struct.pack('<IH', 3 + len(body) // 2, function) + body

def split32(v):
    return (v & 0xFFFF, (v >> 16) & 0xFFFF)

def wmf(records, objects, placeable_box=None, inch=96):
    records = b''.join(records) + wrec(0x0000)
    largest = 0
    pos = 0
    while pos < len(records):
        size = struct.unpack_from('<I', records, pos)[0]
        largest = max(largest, size)
        pos += size * 2
    header = struct.pack('<HHHIHIH', 1, 9, 0x0300, (18 + len(records)) // 2, objects, largest, 0)
    out = header + records
    if placeable_box:
        l, t, r, b = placeable_box
        words = struct.pack('<IHhhhhHI', 0x9AC6CDD7, 0, l, t, r, b, inch, 0)
        checksum = 0
        for (w,) in struct.iter_unpack('<H', words):
            checksum ^= w
        out = words + struct.pack('<H', checksum) + out
    return out

def w_pen(style, width, colour):
    return wrec(0x02FA, (style, width, 0) + split32(colour))

def w_brush(style, colour, hatch=0):
    return wrec(0x02FC, (style,) + split32(colour) + (hatch,))

def w_select(i): return wrec(0x012D, (i,))
def w_rect(l, t, r, b): return wrec(0x041B, (b, r, t, l))
def w_ellipse(l, t, r, b): return wrec(0x0418, (b, r, t, l))
def w_fillmode(m): return wrec(0x0106, (m,))
def w_bkcolor(c): return wrec(0x0201, split32(c))

def w_polypolygon(polys):
    words = [len(polys)] + [len(p) for p in polys]
    for p in polys:
        for x, y in p:
            words += [x, y]
    return wrec(0x0538, words)

def w_stretchdib(x, y, w, h, info, bits):
    return wrec(0x0F43, split32(0x00CC0020) + (0, 4, 4, 0, 0, h, w, y, x), info + bits)

def square(l, t, r, b):
    return [(l, t), (r, t), (r, b), (l, b)]

TWIN_BOX = (0, 0, 240, 192)

def twin_wmf(with_rle=True):
    dibs = [dib24(), dib8(), dib_rle8()] if with_rle else [dib24(), dib8()]
    records = [
        # A white page over the whole frame first: renderers that size a
        # picture by what it draws (libwmf) then see the whole frame.
        w_pen(5, 1, BLACK), w_select(0), w_brush(0, WHITE), w_select(1),
        w_rect(0, 0, 241, 193), wrec(0x01F0, (0,)), wrec(0x01F0, (1,)),
        w_pen(0, 1, BLACK), w_select(0),
        w_brush(0, RED), w_select(1),
        w_rect(10, 10, 70, 50),
        w_pen(5, 1, BLACK), w_select(2),
        w_brush(0, BLUE), w_select(3),
        w_ellipse(80, 10, 140, 60),
        w_brush(0, GREEN), w_select(4),
        w_fillmode(1), w_polypolygon([square(150, 10, 230, 50), square(170, 20, 210, 40)]),
        w_fillmode(2), w_polypolygon([square(150, 60, 230, 100), square(170, 70, 210, 90)]),
        w_bkcolor(YELLOW), w_brush(2, BLUE, 4), w_select(5),
        w_rect(10, 60, 70, 100),
    ]
    for i, (info, bits) in enumerate(dibs):
        records.append(w_stretchdib(10 + 50 * i, 110, 40, 40, info, bits))
    records += [
        wrec(0x001E),                                 # SAVEDC
        wrec(0x0416, (150, 200, 110, 160)),           # INTERSECTCLIPRECT 160,110,200,150
        w_brush(0, MAGENTA), w_select(6),
        w_rect(150, 105, 235, 160),
        wrec(0x0127, (0xFFFF,)),                      # RESTOREDC -1
        wrec(0x01F0, (6,)),                           # DELETEOBJECT
        w_rect(205, 160, 235, 190),                   # hatched again, unclipped
    ]
    return wmf(records, 8, TWIN_BOX)

# ---------------------------------------------------------------- EMF
def erec(kind, payload=b''):
    assert len(payload) % 4 == 0
    return struct.pack('<II', kind, 8 + len(payload)) + payload

def emf(records, handles, frame, bounds=None):
    eof = erec(14, struct.pack('<III', 0, 16, 20))
    body = b''.join(records) + eof
    bounds = bounds or (0, 0, 239, 191)
    header_size = 88
    total = header_size + len(body)
    count = 2 + len(records)
    header = struct.pack('<II4i4iIIIIHHIIIiiii', 1, header_size, *bounds, *frame, 0x464D4520, 0x10000, total,
                         count, handles, 0, 0, 0, 0, 960, 960, 254, 254)
    assert len(header) == header_size
    return header + body

def i32s(*v): return struct.pack('<%di' % len(v), *v)

def e_pen(i, style, width, colour): return erec(38, struct.pack('<IIiiI', i, style, width, 0, colour))
def e_brush(i, style, colour, hatch=0): return erec(39, struct.pack('<IIII', i, style, colour, hatch))
def e_select(i): return erec(37, struct.pack('<I', i))
def e_rect(l, t, r, b): return erec(43, i32s(l, t, r, b))
def e_ellipse(l, t, r, b): return erec(42, i32s(l, t, r, b))
def e_fillmode(m): return erec(19, struct.pack('<I', m))
def e_bkcolor(c): return erec(25, struct.pack('<I', c))

def e_polypolygon16(polys):
    points = [pt for p in polys for pt in p]
    payload = i32s(0, 0, 0, 0) + struct.pack('<II', len(polys), len(points))
    payload += b''.join(struct.pack('<I', len(p)) for p in polys)
    payload += b''.join(struct.pack('<hh', x, y) for x, y in points)
    payload += b'\0' * (-len(payload) % 4)
    return erec(91, payload)

def e_stretchdibits(x, y, w, h, info, bits):
    fixed = 8 + 16 + 4 * 14  # record header, bounds, fourteen fields
    bits_padded = bits + b'\0' * (-len(bits) % 4)
    payload = i32s(0, 0, 0, 0) + i32s(x, y, 0, 0, 4, 4) + struct.pack(
        '<IIIIII', fixed, len(info), fixed + len(info), len(bits), 0, 0x00CC0020) + i32s(w, h)
    return erec(81, payload + info + bits_padded)

TWIN_FRAME = (0, 0, 6350, 5080)  # 240 x 192 pixels at 96 dpi, in 0.01 mm

def twin_emf():
    dibs = [dib24(), dib8(), dib_rle8()]
    records = [
        e_pen(1, 5, 1, BLACK), e_select(1), e_brush(2, 0, WHITE), e_select(2),
        e_rect(0, 0, 241, 193), erec(40, struct.pack('<I', 1)), erec(40, struct.pack('<I', 2)),
        e_pen(1, 0, 1, BLACK), e_select(1),
        e_brush(2, 0, RED), e_select(2),
        e_rect(10, 10, 70, 50),
        e_pen(3, 5, 1, BLACK), e_select(3),
        e_brush(4, 0, BLUE), e_select(4),
        e_ellipse(80, 10, 140, 60),
        e_brush(5, 0, GREEN), e_select(5),
        e_fillmode(1), e_polypolygon16([square(150, 10, 230, 50), square(170, 20, 210, 40)]),
        e_fillmode(2), e_polypolygon16([square(150, 60, 230, 100), square(170, 70, 210, 90)]),
        e_bkcolor(YELLOW), e_brush(6, 2, BLUE, 4), e_select(6),
        e_rect(10, 60, 70, 100),
    ]
    for i, (info, bits) in enumerate(dibs):
        records.append(e_stretchdibits(10 + 50 * i, 110, 40, 40, info, bits))
    records += [
        erec(33),                                     # SAVEDC
        erec(30, i32s(160, 110, 200, 150)),           # INTERSECTCLIPRECT
        e_brush(7, 0, MAGENTA), e_select(7),
        e_rect(150, 105, 235, 160),
        erec(34, i32s(-1)),                           # RESTOREDC
        erec(40, struct.pack('<I', 7)),               # DELETEOBJECT
        e_rect(205, 160, 235, 190),
    ]
    return emf(records, 8, TWIN_FRAME)

def xform(m11, m12, m21, m22, dx, dy):
    return struct.pack('<6f', m11, m12, m21, m22, dx, dy)

def world_emf():
    records = [
        e_pen(1, 5, 0, BLACK), e_select(1),
        e_brush(2, 0, RED), e_select(2),
        # scale 2, then move by (20, 10): (0,0)-(30,20) covers (20,10)-(80,50)
        erec(35, xform(2, 0, 0, 2, 20, 10)),
        e_rect(0, 0, 30, 20),
        # a quarter turn: x' = 150 - y, y' = x + 20
        erec(35, xform(0, 1, -1, 0, 150, 20)),
        e_brush(3, 0, GREEN), e_select(3),
        erec(3, i32s(0, 0, 0, 0) + struct.pack('<I', 4) + i32s(0, 0, 40, 0, 40, 20, 0, 20)),  # POLYGON
        erec(36, xform(1, 0, 0, 1, 0, 0) + struct.pack('<I', 1)),  # back to identity
        # a path: a rectangle of lines, filled blue
        e_brush(4, 0, BLUE), e_select(4),
        erec(59),                                      # BEGINPATH
        erec(27, i32s(20, 80)),                        # MOVETOEX
        erec(54, i32s(100, 80)), erec(54, i32s(100, 140)), erec(54, i32s(20, 140)),
        erec(61),                                      # CLOSEFIGURE
        erec(60),                                      # ENDPATH
        erec(62, i32s(0, 0, 0, 0)),                    # FILLPATH
        # a clip path: only (120,80)-(200,140) of a larger magenta fill shows
        erec(59), e_rect(120, 80, 200, 140), erec(60),
        erec(67, struct.pack('<I', 5)),                # SELECTCLIPPATH, copy
        e_brush(5, 0, MAGENTA), e_select(5),
        e_rect(110, 70, 230, 150),
    ]
    return emf(records, 8, TWIN_FRAME)

# A 2 x 2 pattern tile: red, blue over blue, red (stored bottom-up).
def checker_dib():
    row = lambda a, b: struct.pack('<BBBBBB', (a >> 16) & 255, (a >> 8) & 255, a & 255,
                                   (b >> 16) & 255, (b >> 8) & 255, b & 255) + b'\0\0'
    info = struct.pack('<IiiHHIIiiII', 40, 2, 2, 1, 24, 0, 0, 0, 0, 0, 0)
    return info, row(BLUE, RED) + row(RED, BLUE)

def shapes_wmf():
    info, bits = checker_dib()
    return wmf([
        w_pen(5, 1, BLACK), w_select(0),
        wrec(0x0142, (5, 0), info + bits), w_select(1),          # DIBCREATEPATTERNBRUSH
        w_rect(10, 10, 50, 50),
        w_brush(0, GREEN), w_select(2),
        wrec(0x081A, (10, 100, 50, 140, 90, 140, 10, 60)),       # PIE, a quarter
        w_brush(0, BLUE), w_select(3),
        wrec(0x061C, (40, 40, 90, 230, 10, 150)),                # ROUNDRECT
        w_brush(0, MAGENTA), w_select(4),
        wrec(0x0830, (140, 10, 140, 90, 180, 90, 100, 10)),      # CHORD, the top half
    ], 6, TWIN_BOX)

def shapes_emf():
    info, bits = checker_dib()
    pattern = struct.pack('<IIIIII', 2, 0, 32, len(info), 32 + len(info), len(bits)) + info + bits
    return emf([
        e_pen(1, 5, 1, BLACK), e_select(1),
        erec(94, pattern), e_select(2),                          # CREATEDIBPATTERNBRUSHPT
        e_rect(10, 10, 50, 50),
        e_brush(3, 0, GREEN), e_select(3),
        erec(47, i32s(60, 10, 140, 90, 140, 50, 100, 10)),       # PIE
        e_brush(4, 0, BLUE), e_select(4),
        erec(44, i32s(150, 10, 230, 90, 40, 40)),                # ROUNDRECT
        e_brush(5, 0, MAGENTA), e_select(5),
        erec(46, i32s(10, 100, 90, 180, 90, 140, 10, 140)),      # CHORD
    ], 6, TWIN_FRAME)

def plain_wmf():
    return wmf([wrec(0x020C, (50, 100)), w_brush(0, RED), w_select(0), w_rect(0, 0, 100, 50)], 2)

def plain_no_extent_wmf():
    return wmf([w_brush(0, RED), w_select(0), w_rect(0, 0, 100, 50)], 2)

def big_emf():
    # 5000 x 2500 pixels at 96 dpi
    return emf([e_brush(1, 0, GREEN), e_select(1), e_rect(0, 0, 5000, 2500)], 2, (0, 0, 132292, 66146),
               bounds=(0, 0, 4999, 2499))

def zero_frame_emf():
    return emf([e_rect(0, 0, 10, 10)], 1, (0, 0, 0, 0), bounds=(0, 0, -1, -1))

def bad_files(twin_w, twin_e):
    out = {}
    out['truncated-two-thirds.wmf'] = twin_w[: len(twin_w) * 2 // 3]
    out['truncated-two-thirds.emf'] = twin_e[: len(twin_e) * 2 // 3]
    # a record that claims more words than the file has
    out['record-past-end.wmf'] = wmf([wrec(0x041B, (50, 70, 10, 10))], 1, TWIN_BOX)[:-6] + struct.pack('<IH', 0x7FFFFFFF, 0x041B)
    # an EMF record size that is not a multiple of four, and one of zero
    e = bytearray(twin_e)
    struct.pack_into('<I', e, 88 + 4, 13)
    out['record-size-odd.emf'] = bytes(e)
    struct.pack_into('<I', e, 88 + 4, 0)
    out['record-size-zero.emf'] = bytes(e)
    # objects selected and deleted far beyond the table
    out['object-index-beyond-table.emf'] = emf([e_select(0x7FFFFFFF), erec(40, struct.pack('<I', 99999)),
                                                e_brush(60000, 0, RED), e_rect(0, 0, 10, 10)], 2, TWIN_FRAME)
    # a DIB claiming 65535 x 65535 pixels in a tiny record
    info = struct.pack('<IiiHHIIiiII', 40, 65535, 65535, 1, 24, 0, 0, 0, 0, 0, 0)
    out['dib-huge-declared.emf'] = emf([e_stretchdibits(0, 0, 100, 100, info, b'\0' * 16)], 1, TWIN_FRAME)
    # counts larger than their record
    out['polypolygon-counts-beyond-record.wmf'] = wmf([wrec(0x0538, (3, 30000, 30000, 30000, 1, 2))], 1, TWIN_BOX)
    # two thousand nested SaveDCs would hold as many states: capped
    out['savedc-deep.wmf'] = wmf([wrec(0x001E)] * 2000 + [wrec(0x0127, (0x8000,))], 1, TWIN_BOX)
    # NaN and infinite world transforms
    out['world-transform-nan.emf'] = emf([erec(35, xform(float('nan'), 0, 0, float('inf'), 0, 0)),
                                          e_rect(0, 0, 10, 10)], 1, TWIN_FRAME)
    out['not-a-metafile.wmf'] = b'GIF89a' + b'\0' * 40
    # a clip moved far beyond any coordinate a 32-bit rectangle can hold
    out['clip-offset-repeated.emf'] = emf([erec(30, i32s(10, 10, 50, 50))] +
                                          [erec(26, i32s(1 << 27, 1 << 27))] * 40 +
                                          [e_rect(0, 0, 100, 100)], 1, TWIN_FRAME)
    # a blit whose source rows, counted from the top, lie beyond 32 bits
    info, bits = checker_dib()
    fixed = 8 + 16 + 4 * 4 + 4 + 4 * 2 + 24 + 4 + 4 * 5
    bitblt = (i32s(0, 0, 0, 0) + i32s(0, 0, 40, 40) + struct.pack('<I', 0x00CC0020) + i32s(0, -(1 << 31)) +
              xform(1, 0, 0, 1, 0, 0) + struct.pack('<IIIIII', 0, 0, fixed, len(info), fixed + len(info), len(bits)))
    out['blit-source-row-extreme.emf'] = emf([erec(76, bitblt + info + bits)], 1, TWIN_FRAME)
    return out

def main():
    tw, te = twin_wmf(), twin_emf()
    files = {
        'twins.wmf': tw, 'twins.emf': te, 'twins_without_rle.wmf': twin_wmf(with_rle=False),
        'shapes.wmf': shapes_wmf(), 'shapes.emf': shapes_emf(), 'world.emf': world_emf(), 'plain.wmf': plain_wmf(),
        'plain_no_extent.wmf': plain_no_extent_wmf(), 'big.emf': big_emf(), 'zero_frame.emf': zero_frame_emf(),
    }
    files.update({'bad/' + k: v for k, v in bad_files(tw, te).items()})
    for name, data in files.items():
        with open(name, 'wb') as f:
            f.write(data)

if __name__ == '__main__':
    main()
