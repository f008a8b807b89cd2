#!/usr/bin/env python3
"""Extract the host plug-in's attribute tables into tests/data/host_attributes.tsv.

Reads the markdown attribute tables (one per korvel<Type> node class), one row per
attribute, and writes: type, input (dotted path for compound children), flow, kind,
default, min, max, softMin, softMax, nice name, enum values, enum labels.
Ranges are written as the host passes them; "open" becomes -1e11 and 1e11.
Usage: extract_host_attributes.py SPEC_DIR OUT_TSV
"""
import json
import re
import sys

PARTS = re.compile(r'^# Part (28\.1\d\d|28\.201|29\.1\d\d|30\.1\d\d):')
HEAD_TYPES = re.compile(r'korvel([A-Z]\w*)')

KINDS = {
    'float': 'float', 'int': 'int', 'bool': 'bool', 'string': 'string',
    'enum string': 'enum string', 'string enum': 'enum string', 'enum (string)': 'enum string',
    'enum int': 'enum int', 'int enum': 'enum int', 'enum (int)': 'enum int',
    'enum float': 'enum float', 'float enum': 'enum float', 'enum (float)': 'enum float',
    'color': 'color', 'colour': 'color', 'vec2': 'vec2', 'vec3': 'vec3', 'vec4': 'vec4',
    'message': 'message', 'message array': 'message array', 'compound': 'compound',
    'compound array': 'compound array', 'xform': 'xform', 'transform': 'xform',
    'rotationscale': 'rotationScale', 'rotation-scale': 'rotationScale',
}


def engine_name(rara):
    return rara[0].lower() + rara[1:]


def cells(line):
    return [c.strip() for c in line.strip().strip('|').split('|')]


def unquote(s):
    s = s.strip()
    if len(s) >= 2 and s[0] == '"' and s[-1] == '"':
        return s[1:-1]
    return s


def parse_range(s):
    s = s.strip().strip('`')
    if s in ('', '—', '-', '–'):
        return '', ''
    if s == 'open':
        return '-1e11', '1e11'
    m = re.match(r'^(.+?)\s*(?:…|\.\.\.|,| to )\s*(.+)$', s)
    if not m:
        return s, ''
    lo, hi = m.group(1).strip(), m.group(2).strip()
    lo = '-1e11' if lo == 'open' else lo
    hi = '1e11' if hi == 'open' else hi
    return num(lo), num(hi)


def num(s):
    s = s.replace('100000000000', '1e11') if s.lstrip('-') == '100000000000' else s
    return s


def parse_kind(s):
    s = s.replace('`', '').strip()
    parent = None
    m = re.search(r'child of (\w+)', s)
    if m:
        parent = m.group(1)
        s = s[:m.start()].strip().rstrip(',').strip()
    array = False
    if s.endswith(', array'):
        array, s = True, s[:-7]
    k = KINDS.get(s.lower(), s)
    if array and k in ('message', 'compound'):
        k += ' array'
    return k, parent


def enum_pairs(text):
    """Values with labels written as "v" ("L") or n ("L")."""
    return re.findall(r'("[^"]*"|-?[\d.]+) \("([^"]*)"\)', text)


by_part = {}
blocks = {}
aliases = []


def add_enum(enums, types, part, attr, vals, labs):
    if not vals:
        return
    by_part[(part, attr)] = (vals, labs)
    by_name.setdefault(attr, (vals, labs))
    for t in types:
        enums[(t, attr)] = (vals, labs)


by_name = {}


def note_flags(notes):
    # Only what the definitions need: the base named as origin, unsigned ints and
    # values providers.
    flags = []
    m = re.search(r'from the base `(\w+)`', notes)
    if m:
        flags.append('base=' + m.group(1))
    if re.search(r'\bunsigned\b', notes):
        flags.append('unsigned')
    m = re.search(r'(\w+_enumValues)', notes)
    if m:
        flags.append('provider=' + m.group(1))
    return ' '.join(flags)


def main(spec_dir, out_path):
    rows = []  # dicts
    enums = {}  # (type, attr) -> (values, labels)
    global by_part
    for piece in ('piece-15.md', 'piece-16.md', 'piece-17.md'):
        lines = open(f'{spec_dir}/{piece}', encoding='utf-8').read().split('\n')
        in_part = False
        types = []
        cols = None
        prev = ''
        for line in lines:
            if line.startswith('# Part'):
                in_part = bool(PARTS.match(line))
                part = line
                types, cols = [], None
                numbered = None
                continue
            if not in_part:
                continue
            if line.startswith('|'):
                c = cells(line)
                if cols is None:
                    low = [x.lower() for x in c]
                    if 'attribute' in low and 'kind' in low:
                        cols = low
                    elif 'attribute' in low and 'values in order' in low:
                        cols = ['enumrows']
                    elif low[:3] in (['#', 'value', 'label'], ['value', 'label']):
                        cols = ['enumtable']
                        m = re.search(r'`(\w+)`', prev)
                        enum_attr = m.group(1) if m else None
                        ev, el = [], []
                    else:
                        cols = ['skip']
                    continue
                if set(line) <= set('|-: '):
                    continue
                if cols == ['skip'] or not types:
                    continue
                if cols == ['enumrows']:
                    a = c[0].strip('`')
                    vals = re.findall(r'"([^"]*)"|(-?[\d.]+)', c[1])
                    vals = [x or y for x, y in vals]
                    labs = re.findall(r'"([^"]*)"', c[2]) or vals
                    add_enum(enums, types, part, a, vals, labs)
                    continue
                if cols == ['enumtable']:
                    v, l = c[-2], c[-1]
                    if enum_attr:
                        by_part.setdefault((part, enum_attr), ([], []))
                        by_part[(part, enum_attr)][0].append(unquote(v))
                        by_part[(part, enum_attr)][1].append(unquote(l))
                        for t in types:
                            enums.setdefault((t, enum_attr), ([], []))
                            enums[(t, enum_attr)][0].append(unquote(v))
                            enums[(t, enum_attr)][1].append(unquote(l))
                    continue
                get = dict(zip(cols, c))
                name = get.get('attribute', '').strip('`')
                if not re.match(r'^\w+$', name):
                    continue
                kind, parent = parse_kind(get.get('kind', ''))
                flow = get.get('flow') or get.get('dir')
                notes = ' | '.join(v for k, v in get.items()
                                   if k.startswith('values') or k in ('notes', 'where'))
                if not flow:
                    flow = 'out' if re.match(r'^output', notes) else 'in'
                rng = next((v for k, v in get.items()
                            if k.startswith('min') or k == 'range'), '')
                srng = next((v for k, v in get.items() if k.startswith('soft')), '')
                lo, hi = parse_range(rng)
                slo, shi = parse_range(srng)
                dflt = get.get('default', '').strip('`')
                if dflt in ('—', '-'):
                    dflt = ''
                if dflt == 'empty':
                    dflt = '""'
                # an array flag may stand in the notes column instead of the kind
                if re.match(r'^array\b', get.get('notes', '')) and kind in ('message', 'compound'):
                    kind += ' array'
                m = re.search(r'child of `(\w+)`', notes)
                if m and not parent:
                    parent = m.group(1)
                for t in types:
                    if t.startswith('@'):
                        blocks.setdefault(t[1:], [])
                    (blocks[t[1:]] if t.startswith('@') else rows).append(dict(type=t, name=name, parent=parent, flow=flow, kind=kind,
                                     default=dflt, min=lo, max=hi, smin=slo, smax=shi,
                                     nice=unquote(get.get('nice name', '')), notes=notes, part=part))
                    pairs = enum_pairs(notes)
                    if pairs and kind.startswith('enum'):
                        enums[(t, name)] = ([unquote(v) for v, _ in pairs],
                                            [l for _, l in pairs])
                    elif kind == 'enum string' and 'own label' in notes:
                        vals = re.findall(r'"([^"]*)"', notes.split(';')[-1])
                        enums[(t, name)] = (vals, vals)
                continue
            cols = None
            if line.strip():
                prev = line
            s = line.lstrip('*_- ')
            if s.startswith('`korvel') or s.startswith('korvel'):
                head = re.split(r'[(:]', line, 1)[0]
                types = [engine_name(x) for x in HEAD_TYPES.findall(head)]
                for blk, brows in blocks.items():
                    if 'the ' + blk + ' block' in line:
                        for t in types:
                            for r in brows:
                                rows.append(dict(r, type=t))
                            for (bt, a), e in list(enums.items()):
                                if bt == '@' + blk:
                                    enums[(t, a)] = e
            m = re.search(r'then `(\w+)` exactly as in `korvel(\w+)`', line)
            if m and types:
                src = engine_name(m.group(2))
                for r in [r for r in rows if r['type'] == src and r['name'] == m.group(1)]:
                    for t in types:
                        rows.append(dict(r, type=t))
                        if (src, r['name']) in enums:
                            enums[(t, r['name'])] = enums[(src, r['name'])]
            m = re.search(r'this Part calls them the ([\w-]+) block|share their first \w+ attributes, the ([\w-]+) block', line)
            if m:
                types = ['@' + (m.group(1) or m.group(2))]
            # Numbered value: label lists.
            m = re.match(r'^\d+\. ("[^"]*"|-?[\d.]+): "([^"]*)"', line)
            if m and numbered:
                enums.setdefault(numbered, ([], []))
                enums[numbered][0].append(unquote(m.group(1)))
                enums[numbered][1].append(m.group(2))
                continue
            m = re.match(r'^Values and labels of `(\w+)`, in (?:this )?order \(value: label\)', line)
            if m and types:
                numbered = (types[0], m.group(1))
                for t in types[1:]:
                    aliases.append(((t, m.group(1)), numbered))
            m = re.search(r'`(\w+)`[^"]*?values? ((?:"[^"]*"|-?\d+)(?:,? (?:and )?(?:"[^"]*"|-?\d+))*);? labels(?:, in the same order,)? (.*?)(?:;|$)', line)
            if m:
                vals = [x or y for x, y in re.findall(r'"([^"]*)"|(-?\d+)', m.group(2))]
                labs = re.findall(r'"([^"]*)"', m.group(3))
                if 'the same' in m.group(3)[:30] or not labs:
                    labs = vals
                if len(labs) == len(vals):
                    add_enum(enums, types, part, m.group(1), vals, labs)
            m = re.search(r'`(\w+)`[^"]*?: ((?:"[^"]*" labelled "[^"]*",? ?(?:and )?)+)', line)
            if m:
                pairs = re.findall(r'"([^"]*)" labelled "([^"]*)"', m.group(2))
                add_enum(enums, types, part, m.group(1), [v for v, _ in pairs], [l for _, l in pairs])
            # Enumerations written as prose under a table.
            m = re.match(r'^(?:- )?`(\w+)`: (.*)$', line)
            if m and types:
                pairs = re.findall(r'("[^"]*"|-?[\d.]+) "([^"]*)"', m.group(2))
                if pairs:
                    for t in types:
                        enums[(t, m.group(1))] = ([unquote(v) for v, _ in pairs],
                                                  [l for _, l in pairs])
            m = re.match(r'^Values and labels of `(\w+)`, in order: (.*)$', line)
            if m and types:
                pairs = enum_pairs(m.group(2))
                for t in types:
                    enums[(t, m.group(1))] = ([unquote(v) for v, _ in pairs],
                                              [l for _, l in pairs])
            m = re.search(r'[Ee]numeration `(\w+)`: values (.*?); labels (.*?)(?:, in the same order|;|$)', line)
            if m and types:
                vals = re.findall(r'"([^"]*)"', m.group(2))
                labs = re.findall(r'"([^"]*)"', m.group(3)) or vals
                for t in types:
                    enums[(t, m.group(1))] = (vals, labs)
    for (t, a), e in enums.items():
        by_name.setdefault(a, e)
    for a, b in aliases:
        if b in enums and a not in enums:
            enums[a] = enums[b]
    # Compound children: host long names are parent_child.
    compounds = {(r['type'], r['name']) for r in rows if r['kind'].startswith('compound')}
    out = open(out_path, 'w', encoding='utf-8', newline='\n')
    out.write('# type\tinput\tflow\tkind\tdefault\tmin\tmax\tsoftMin\tsoftMax\tnice\tenumValues\tenumLabels\tnotes\n')
    seen = set()
    for r in rows:
        name = r['name']
        if r['parent']:
            name = r['parent'] + '.' + name[len(r['parent']) + 1:] \
                if name.startswith(r['parent'] + '_') else r['parent'] + '.' + name
        elif '_' in name and (r['type'], name.split('_')[0]) in compounds:
            p = name.split('_')[0]
            name = p + '.' + name[len(p) + 1:]
        key = (r['type'], name)
        if key in seen or r['type'].startswith('@'):
            continue
        seen.add(key)
        ev, el = enums.get((r['type'], r['name']), ([], []))
        if not ev and r['kind'].startswith('enum'):
            ev, el = by_part.get((r['part'], r['name']), ([], []))
        if not ev and r['kind'].startswith('enum'):
            ev, el = by_name.get(r['name'], ([], []))
        if not ev and r['kind'].startswith('enum'):
            ev, el = by_name.get(r['name'].split('_')[-1], ([], []))
        out.write('\t'.join([r['type'], name, r['flow'], r['kind'], r['default'], r['min'],
                             r['max'], r['smin'], r['smax'], r['nice'],
                             json.dumps(ev) if ev else '', json.dumps(el) if el else '',
                             note_flags(r['notes'])]) + '\n')


if __name__ == '__main__':
    main(sys.argv[1], sys.argv[2])
