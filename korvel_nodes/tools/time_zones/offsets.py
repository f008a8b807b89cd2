"""Turns the zone numbers of zones.js into the raster: each cell's byte is 126 + 8 * the zone's
standard offset in hours (the smaller of its offsets on 1 January and 1 July of the reference
year, from the system's tzdata); a cell without a zone takes the nautical zone of its longitude's
15-degree band. Writes one zlib stream at the highest level."""
import datetime
import math
import sys
import zlib
import zoneinfo
from array import array

ROWS, COLUMNS = 3298, 4500
WEST, PER_DEGREE = -168.08443, 12.5


def standard_offset(name, year):
    zone = zoneinfo.ZoneInfo(name)
    offsets = []
    for month in (1, 7):
        local = datetime.datetime(year, month, 1, 12, tzinfo=zone)
        offsets.append(local.utcoffset().total_seconds() / 3600.0)
    return min(offsets)


def nautical_offset(column):
    lon = WEST + (column + 0.5) / PER_DEGREE
    if lon >= 180:
        lon -= 360
    return float(max(-12, min(12, math.floor(lon / 15 + 0.5))))


def main():
    stem, year, output = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    names = open(stem + '.zones', encoding='utf-8').read().split('\n')[:-1]
    offsets = [None] + [standard_offset(n, year) for n in names[1:]]
    for hours in offsets[1:]:
        if hours * 8 != int(hours * 8) or not -12 <= hours <= 14:
            sys.exit('unexpected offset %r' % hours)
    cells = array('H')
    with open(stem + '.cells', 'rb') as f:
        cells.frombytes(f.read())
    if sys.byteorder != 'little':
        cells.byteswap()
    if len(cells) != ROWS * COLUMNS:
        sys.exit('wrong cell count %d' % len(cells))
    lut = [0] + [126 + int(h * 8) for h in offsets[1:]]
    raster = bytearray(len(cells))
    for column in range(COLUMNS):
        sea = 126 + int(nautical_offset(column) * 8)
        base = ROWS * column
        for row in range(ROWS):
            n = cells[base + row]
            raster[base + row] = lut[n] if n else sea
    with open(output, 'wb') as f:
        f.write(zlib.compress(bytes(raster), 9))
    print('%d zones, %d distinct offsets' % (len(names) - 1, len(set(lut[1:]))))


if __name__ == '__main__':
    main()
