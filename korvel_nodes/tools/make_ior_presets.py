#!/usr/bin/env python3
"""Write the complex IOR preset tables (korvel_nodes/src/complex_ior_preset_tables.cpp) from the
saved pages of the public refractive-index database (korvel_nodes/data/optical-constants: its
shelf of data for 3D artists, the pages it lists and the database's CC0 notice).

Tabulated pages give their rows as published, wavelengths from micrometres to nanometres.
Pages given by a dispersion formula are sampled at 101 evenly spaced wavelengths over the
page's range, both ends included, n rounded to 11 decimal places; their k comes from the page's
tabulated k rows where it has them. The build does not run this; its output is committed.
Usage: make_ior_presets.py [OUTPUT]
"""
import math
import os
import re
import sys
from decimal import Decimal

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
DATA = os.path.join(ROOT, 'data', 'optical-constants')
OUT = os.path.join(ROOT, 'src', 'complex_ior_preset_tables.cpp')

# Preset name (the complexIor type value) -> the shelf's page id, in enumeration order.
PRESETS = [
    ('aluminum', 'aluminium'), ('brass', 'brass'), ('copper', 'copper'), ('gold', 'gold'),
    ('iron', 'iron'), ('lead', 'lead'), ('mercury', 'mercury'), ('platinum', 'platinum'),
    ('silver', 'silver'), ('titanium', 'titanium'),
    ('bk7', 'BK7'), ('baf10', 'BAF10'), ('soda_lime_green', 'soda-lime-green'),
    ('soda_lime_clear', 'soda-lime-clear'), ('soda_lime_grey', 'soda-lime-grey'),
    ('soda_lime_bronze', 'soda-lime-bronze'),
    ('water', 'water'), ('acetone', 'acetone'), ('benzene', 'benzene'),
    ('cellulose', 'Cellulose'), ('nas21', 'NAS-21'), ('optorez1330', 'Optorez1330'),
    ('pmma', 'pmma'), ('polycarbonate', 'pc'), ('polystyrene', 'ps'), ('pvp', 'pvp'),
    ('zeonexE48R', 'ZeonexE48R'),
    ('diamond', 'diamond'), ('germanium', 'germanium'), ('ice', 'ice'), ('quartz', 'quartz'),
    ('salt', 'salt'), ('sapphire', 'sapphire'), ('silicon', 'silicon'),
    ('acetylene', 'acetylene_soot'), ('diesel', 'diesel_soot'), ('propane', 'propane_soot'),
]

FORMULA_POINTS = 101


def shelf_pages():
    """Page id -> data path, from the shelf's "- PAGE: id" entries and their "data:" lines (the
    first entry of an id counts)."""
    pages, page = {}, None
    with open(os.path.join(DATA, 'catalog-3D.yml'), encoding='utf-8') as f:
        for line in f:
            m = re.match(r'\s*- PAGE:\s*(\S+)', line)
            if m:
                page = m.group(1)
                continue
            m = re.match(r'\s*data:\s*(.+?)\s*$', line)
            if m and page is not None:
                pages.setdefault(page, m.group(1))
                page = None
    return pages


def data_blocks(path):
    """The blocks of a page's DATA list (the only part read), as dicts of their keys; a block's
    "data: |" text keeps its lines. Only the plain layout the database writes is understood."""
    with open(os.path.join(DATA, 'data', path), encoding='utf-8') as f:
        lines = f.read().splitlines()
    start = lines.index('DATA:') + 1
    blocks, block, text = [], None, None
    for line in lines[start:]:
        if line and not line[0].isspace():
            break  # the next top-level section
        if text is not None:
            if line.startswith('        ') or not line.strip():
                text.append(line.strip())
                continue
            text = None
        m = re.match(r'  - (\w+):\s*(.*)$', line) or re.match(r'    (\w+):\s*(.*)$', line)
        if not m:
            continue
        if line.startswith('  - '):
            block = {}
            blocks.append(block)
        key, value = m.group(1), m.group(2).strip()
        if value == '|':
            text = []
            block[key] = text
        else:
            block[key] = value
    for b in blocks:
        if isinstance(b.get('data'), list):
            b['data'] = '\n'.join(b['data'])
    return blocks


def nm(micrometres):
    """A micrometre text or Decimal as nanometres (exact decimal product, then the double)."""
    return float(Decimal(str(micrometres)) * 1000)


def rows(block):
    return [line.split() for line in block['data'].splitlines() if line.strip()]


def formula_n(kind, c, um):
    """n at um micrometres for the database's dispersion formulas 1, 2, 3 and 5."""
    terms = list(zip(c[1::2], c[2::2]))
    l2 = um * um
    if kind == 1:
        return math.sqrt(1 + c[0] + sum(b * l2 / (l2 - e * e) for b, e in terms))
    if kind == 2:
        return math.sqrt(1 + c[0] + sum(b * l2 / (l2 - e) for b, e in terms))
    if kind == 3:
        return math.sqrt(c[0] + sum(b * um ** e for b, e in terms))
    if kind == 5:
        return c[0] + sum(b * um ** e for b, e in terms)
    raise ValueError('formula %d is not handled' % kind)


def sampled(block):
    kind = int(block['type'].split()[1])
    c = [float(x) for x in str(block['coefficients']).split()]
    lo, hi = (Decimal(x) for x in str(block['wavelength_range']).split())
    out = []
    for i in range(FORMULA_POINTS):
        um = lo + (hi - lo) * i / (FORMULA_POINTS - 1)
        out.append((nm(um), round(formula_n(kind, c, float(um)), 11)))
    return out


def page_tables(path):
    n, k = [], []
    formula = None
    for block in data_blocks(path):
        t = block['type']
        if t == 'tabulated nk':
            for r in rows(block):
                n.append((nm(r[0]), float(r[1])))
                k.append((nm(r[0]), float(r[2])))
        elif t == 'tabulated n':
            n += [(nm(r[0]), float(r[1])) for r in rows(block)]
        elif t == 'tabulated k':
            k += [(nm(r[0]), float(r[1])) for r in rows(block)]
        elif t.startswith('formula'):
            formula = block
    if formula is not None:
        # The formula gives n; a tabulated nk block of the same page then only gives k.
        n = sampled(formula)
    return n, k


def check(name, table, least, strict):
    for (a, _), (b, _) in zip(table, table[1:]):
        if not b > a:
            raise SystemExit('%s: wavelengths do not rise at %r, %r' % (name, a, b))
    for w, v in table:
        if v < least or (strict and v == least):
            raise SystemExit('%s: value %r at %r nm is out of range' % (name, v, w))


def c_array(ident, table):
    vals = ['%r, %r' % p for p in table]
    lines = []
    line = '   '
    for v in vals:
        piece = ' ' + v + ','
        if len(line) + len(piece) > 100:
            lines.append(line)
            line = '   '
        line += piece
    lines.append(line)
    return 'const double %s[] = {\n%s\n};\n' % (ident, '\n'.join(lines))


def ident(name, which):
    return 'k' + ''.join(p.capitalize() for p in name.split('_')) + which


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else OUT
    pages = shelf_pages()
    arrays, entries = [], []
    written = {}  # rows -> the array that holds them: equal tables are written once

    def array(table, name):
        key = tuple(table)
        if key not in written:
            written[key] = name
            arrays.append(c_array(name, table))
        return '%s, %d' % (written[key], len(table))

    for name, page in PRESETS:
        n, k = page_tables(pages[page])
        check(name + ' n', n, 0.0, True)
        check(name + ' k', k, 0.0, False)
        arrays.append('// %s: %s\n' % (name, pages[page]))
        nref = array(n, ident(name, 'N'))
        kref = array(k, ident(name, 'K')) if k else 'nullptr, 0'
        entries.append('    {"%s", %s, %s},' % (name, nref, kref))
    text = ('// Generated by korvel_nodes/tools/make_ior_presets.py from the refractive-index '
            'database\n// pages in korvel_nodes/data/optical-constants (CC0 1.0). Do not edit.\n'
            '// (wavelength nm, value) pairs, flattened.\n'
            '#include "complex_ior_presets.h"\n\nnamespace hl::korvel_nodes {\n\nnamespace {\n\n'
            + '\n'.join(arrays) +
            '\n}  // namespace\n\nconst ComplexIorPresetData kComplexIorPresetData[] = {\n'
            + '\n'.join(entries) +
            '\n};\nconst uint64_t kComplexIorPresetCount = %d;\n\n'
            '}  // namespace hl::korvel_nodes\n' % len(entries))
    with open(out, 'w', encoding='utf-8') as f:
        f.write(text)


if __name__ == '__main__':
    main()
