#!/usr/bin/env python3
"""Convert the Rara attribute tables into the plug-in's attribute data, and that data into the
golden schema and the host attribute table.

Usage:
  rara_attribute_tables.py convert OUT_JSON TABLES.md...
      Reads the attribute tables (markdown; the numbered notation through
      rara_numbered_tables.py, the flow notation through rara_flow_tables.py) and writes the
      per-type rows, the place of the surface-shader attributes and the affects pairs
      (korvel_nodes/data/rara_attributes.json), then the extension attributes on Rara's own
      classes (rara_extension_tables.py) in its "extensions" section.
  rara_attribute_tables.py golden JSON OUT_SCHEMA OUT_TSV [OLD_TSV]
      Writes the schema every registered type holds (tests/data/rara/attribute_schema.json)
      and the host attribute table (tests/data/host_attributes.tsv); rows of types the JSON
      does not hold yet are carried over from OLD_TSV (default: OUT_TSV).
  rara_attribute_tables.py extension-golden JSON OUT_SCHEMA
      Writes the extension attributes every extended class holds
      (tests/data/rara/extension_schema.json).

Run by hand, never by the build. Anything unreadable or a stated count that does not match
stops it, naming the type and the row.
"""
import json
import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
DATA = os.path.join(os.path.dirname(HERE), 'data')
ROOT = os.path.dirname(os.path.dirname(os.path.dirname(HERE)))
PROVIDER_SOURCES = [os.path.join(ROOT, 'korvel_nodes', 'src', n)
                    for n in ('color_space_enums.cpp', 'city_enum.cpp')]

KINDS = ['float', 'int', 'bool', 'string', 'enum string', 'enum int', 'enum float', 'color',
         'vec2', 'vec3', 'vec4', 'message', 'message array', 'compound', 'compound array',
         'xform', 'rotationScale']
# Kinds whose inputs never affect an output.
NOT_AFFECTING = {'int', 'enum int', 'message', 'message array', 'xform', 'rotationScale',
                 'compound', 'compound array'}
# The output colour space defaults to the display transform, whatever the definition says.
DISPLAY_PROVIDERS = {'renderPass_colorSpace_enumValues', 'settings_colorSpace_enumValues'}
DISPLAY_DEFAULT = 'Rara Display Transform'
SURFACE_KINDS = {'surface_material', 'surface_texture'}

HEADING = re.compile(r'^`(korvel\w+)` \(node type `(\w+)`; (\d+) attributes?'
                     r'(?:, in this order)?\):$')
LIST_INLINE = re.compile(r'^Values and labels of `(\w+)`(?: in ((?:`korvel\w+`(?:, | and )?)+))?,'
                         r' in (?:this )?order(?: \((\d+) values\))?: (.*)$')
LIST_NUMBERED = re.compile(r'^Values and labels of `(\w+)`, in this order \(value: label\)')
NUMBERED_ITEM = re.compile(r'^\d+\. "([^"]*)": "([^"]*)"$')
PAIR = re.compile(r'(-?\d+(?:\.\d+)?|"[^"]*")\s*\("([^"]*)"\)')


class TableError(Exception):
    pass


def fail(where, text):
    raise TableError(f'{where}: {text}')


def ascii_label(text):
    """Enum labels keep 7-bit ASCII only: every other byte becomes a blank."""
    return ''.join(chr(b) if b < 128 else ' ' for b in text.encode('utf-8'))


def nice_of(value):
    """The label made from a value: capitalised and split before inner capitals."""
    if not value[:1].isalpha():
        return value
    out = value[0].upper()
    for i in range(1, len(value)):
        if value[i].isupper() and value[i - 1].islower():
            out += ' '
        out += value[i]
    return out


def cells(line):
    parts = line.strip().split('|')
    if len(parts) < 3 or parts[0] or parts[-1]:
        return None
    return [p.strip() for p in parts[1:-1]]


def code(text, where):
    m = re.fullmatch(r'`([^`]+)`', text)
    if not m:
        fail(where, f'expected a `name`, found {text!r}')
    return m.group(1)


def number(text, where, integer=False):
    try:
        v = float(text)
    except ValueError:
        fail(where, f'not a number: {text!r}')
    if integer:
        if v != int(v):
            fail(where, f'not an integer: {text!r}')
        return int(v)
    return int(v) if v == int(v) and 'e' not in text and '.' not in text else v


def pair_of(text, where, integer):
    if text in ('—', ''):
        return None
    parts = [p.strip() for p in text.split(',')]
    if len(parts) != 2:
        fail(where, f'expected "low, high", found {text!r}')
    return [number(p, where, integer) for p in parts]


def quoted(text, where):
    m = re.fullmatch(r'"([^"]*)"', text)
    if text == 'empty':
        return ''
    if not m:
        fail(where, f'expected a quoted text, found {text!r}')
    return m.group(1)


def parse_default(kind, text, where):
    if text in ('—', ''):
        return None
    if kind in ('float', 'enum float'):
        return float(number(text, where))
    if kind in ('int', 'enum int'):
        return number(text, where, integer=True)
    if kind == 'bool':
        if text not in ('true', 'false'):
            fail(where, f'not a boolean: {text!r}')
        return text == 'true'
    if kind in ('string', 'enum string'):
        return quoted(text, where)
    if kind in ('color', 'vec2', 'vec3', 'vec4'):
        want = {'color': 3, 'vec2': 2, 'vec3': 3, 'vec4': 4}[kind]
        parts = [float(number(p.strip(), where)) for p in text.split(',')]
        if len(parts) != want:
            fail(where, f'{kind} default needs {want} components, found {text!r}')
        return parts
    fail(where, f'a {kind} takes no default, found {text!r}')


def parse_values(kind, notes, where):
    """The value and label lists written in a row's notes, or None."""
    if kind not in ('enum string', 'enum int', 'enum float'):
        return None
    if re.search(r'see (the )?list', notes) or 'values and labels as for' in notes:
        return None
    own = '(each value is its own label)' in notes
    if own:
        head = notes.split('(each value is its own label)')[0]
        head = head.split(';')[-1]
        values = re.findall(r'"([^"]*)"', head)
        labels = list(values)
    else:
        found = PAIR.findall(notes)
        values = [v.strip('"') for v, _ in found]
        labels = [label for _, label in found]
    if not values:
        fail(where, 'enum without values')
    return values, labels


def typed_values(kind, values, where):
    if kind == 'enum int':
        return [number(v, where, integer=True) for v in values]
    if kind == 'enum float':
        return [float(number(v, where)) for v in values]
    return values


def parse_row(type_name, c, where):
    if len(c) != 7:
        fail(where, f'{len(c)} cells, expected 7')
    name = code(c[0], where)
    nice = quoted(c[1], where)
    kind = code(c[2], where)
    if kind not in KINDS:
        fail(where, f'unknown kind {kind!r}')
    notes = c[6]
    row = {'name': name, 'nice': nice, 'kind': kind,
           'flow': 'out' if re.match(r'^output\b', notes) else 'in',
           'array': kind in ('message array', 'compound array')}
    m = re.search(r'child of `(\w+)`', notes)
    row['parent'] = m.group(1) if m else None
    if row['parent'] and not name.startswith(row['parent'] + '_'):
        fail(where, f'child {name} does not start with its compound {row["parent"]}_')
    row['default'] = parse_default(kind, c[3], where)
    integer = kind in ('int', 'enum int')
    rng, soft = pair_of(c[4], where, integer), pair_of(c[5], where, integer)
    if not integer:
        rng, soft = [None if p is None else [float(x) for x in p] for p in (rng, soft)]
    if kind in ('float', 'int', 'enum int', 'enum float') and row['flow'] == 'in':
        if rng is None or soft is None or row['default'] is None:
            fail(where, 'a numeric input needs a default, a range and a soft range')
    elif rng is not None or soft is not None:
        fail(where, f'a {kind} {row["flow"]}put takes no range')
    row['min'], row['max'] = rng if rng else (None, None)
    row['softMin'], row['softMax'] = soft if soft else (None, None)
    m = re.search(r'values function `(\w+)`', notes)
    row['provider'] = m.group(1) if m else None
    m = re.search(r'from the base `(\w+)`', notes)
    row['base'] = m.group(1) if m else None
    lists = parse_values(kind, notes, where)
    row['values'], row['labels'] = (None, None)
    if lists:
        row['values'] = typed_values(kind, lists[0], where)
        row['labels'] = [ascii_label(label) for label in lists[1]]
    elif kind in ('enum string', 'enum int', 'enum float'):
        m = re.search(r'values and labels as for `(\w+)`', notes)
        row['sameAs'] = m.group(1) if m else None
    if row['flow'] == 'in' and kind in ('string',) and row['default'] is None:
        fail(where, 'a string input needs a default')
    return row


def split_names(text):
    return re.findall(r'`(\w+)`', text)


def stated_pairs(t, sentence, where):
    """The pairs a Relations sentence states, in order, and the count it gives."""
    m = re.search(r'\((\d+) relations?(?: in all)?\)', sentence)
    if not m:
        fail(where, 'relations without a stated count')
    count = int(m.group(1))
    body = sentence[:m.start()]
    outputs = [r['name'] for r in t['rows'] if r['flow'] == 'out']
    pairs = []
    for seg in re.split(r';\s*then\s+', body):
        seg = seg.strip().rstrip(',').strip()
        mm = re.fullmatch(r'`(\w+)` affects `(\w+)`', seg)
        if mm:
            pairs.append((mm.group(1), mm.group(2)))
            continue
        mm = re.fullmatch(r'`(\w+)` is affected(?:, in this order,)? by (.*)', seg)
        if mm:
            pairs += [(i, mm.group(1)) for i in split_names(mm.group(2))]
            continue
        mm = re.fullmatch(r'each of the (\w+) outputs,? (.*?),? is affected by (.*)', seg)
        if mm:
            named = split_names(mm.group(2))
            targets = named if named else outputs
            words = {'two': 2, 'three': 3}
            n = words.get(mm.group(1)) or int(mm.group(1))
            if n != len(targets):
                fail(where, f'{n} outputs stated, {len(targets)} found')
            inputs = split_names(mm.group(3))
            pairs += [(i, o) for o in targets for i in inputs]
            continue
        fail(where, f'unreadable relations: {seg!r}')
    if len(pairs) != count:
        fail(where, f'{len(pairs)} relations read, {count} stated')
    names = {r['name'] for r in t['rows']}
    for a, b in pairs:
        for n in (a, b):
            if n not in names:
                fail(where, f'relation names unknown attribute {n}')
    rest = sentence[m.end():]
    for mm in re.finditer(r'([^.]*?) affects? nothing', rest):
        quiet = set(split_names(mm.group(1)))
        for a, _ in pairs:
            if a in quiet:
                fail(where, f'{a} is said to affect nothing but is in a relation')
    return pairs


def rule_pairs(t):
    rows = t['rows']
    pairs = []
    if t['surface']:
        pairs.append(('vpshader', 'outColor'))
    affecting = [r['name'] for r in rows if r['flow'] == 'in' and r['kind'] not in NOT_AFFECTING
                 and r['name'] != 'vpshader']
    for o in rows:
        if o['flow'] == 'out':
            pairs += [(i, o['name']) for i in affecting]
    return pairs


def parse(paths):
    types, order = {}, []
    for path in paths:
        with open(path, encoding='utf-8') as f:
            lines = f.read().split('\n')
        # Imported here: the numbered notation builds on this module's helpers.
        import rara_numbered_tables
        rara_numbered_tables.parse(path, lines, types, order)
        import rara_flow_tables
        rara_flow_tables.parse(path, lines, types, order)
        i = 0
        current = None
        while i < len(lines):
            line = lines[i]
            where = f'{os.path.basename(path)}:{i + 1}'
            m = HEADING.match(line)
            if m:
                name = m.group(1)
                if name in types:
                    fail(where, f'{name} defined twice')
                current = {'type': name, 'engine': m.group(2), 'count': int(m.group(3)),
                           'rows': [], 'lists': {}, 'relations': None, 'line': where}
                types[name] = current
                order.append(name)
                i += 1
                while i < len(lines) and not lines[i].startswith('|'):
                    i += 1
                header = True
                while i < len(lines) and lines[i].startswith('|'):
                    c = cells(lines[i])
                    rw = f'{current["type"]} row {len(current["rows"]) + 1} ' \
                         f'({os.path.basename(path)}:{i + 1})'
                    if c is None:
                        fail(rw, 'unreadable table line')
                    if header:
                        if c[0] != 'Attribute':
                            fail(rw, 'table without its header')
                        header = False
                    elif not set(''.join(c)) <= set('-: '):
                        current['rows'].append(parse_row(name, c, rw))
                    i += 1
                continue
            m = LIST_INLINE.match(line)
            if m and current:
                owners = split_names(m.group(2)) if m.group(2) else [current['type']]
                found = PAIR.findall(m.group(4))
                values = [v.strip('"') for v, _ in found]
                labels = [ascii_label(label) for _, label in found]
                if m.group(3) and int(m.group(3)) != len(values):
                    fail(where, f'{m.group(1)}: {len(values)} values read, {m.group(3)} stated')
                for o in owners:
                    if o not in types:
                        fail(where, f'list for unknown type {o}')
                    types[o]['lists'][m.group(1)] = (values, labels)
                i += 1
                continue
            m = LIST_NUMBERED.match(line)
            if m and current:
                values, labels = [], []
                i += 1
                while i < len(lines) and (not lines[i].strip() or NUMBERED_ITEM.match(lines[i])):
                    mm = NUMBERED_ITEM.match(lines[i])
                    if mm:
                        values.append(mm.group(1))
                        labels.append(ascii_label(mm.group(2)))
                    elif values:
                        break
                    i += 1
                current['lists'][m.group(1)] = (values, labels)
                continue
            if line.startswith('Relations:') and current:
                current['relations'] = (line[len('Relations:'):].strip(), where)
            elif line.startswith('# ') or line.startswith('**Edge cases'):
                current = None
            i += 1
    return types, order


def read_records():
    records = {}
    with open(os.path.join(DATA, 'node_types.tsv'), encoding='utf-8') as f:
        for line in f:
            if line.strip() and not line.startswith('#'):
                p = line.rstrip('\n').split('\t')
                records[p[0]] = {'engine': p[1], 'kind': p[4], 'output': p[7]}
    return records


def read_providers():
    names = set()
    for path in PROVIDER_SOURCES:
        with open(path, encoding='utf-8') as f:
            names |= set(re.findall(r'^void (\w+_enumValues)\(', f.read(), re.M))
    return names


def widen(row):
    """A range that excludes the attribute's own default is widened on that side just to the
    default; a soft limit at the old hard limit moves with it."""
    v = row['default']
    if row['flow'] != 'in' or row['kind'] not in ('float', 'int') or row['min'] is None:
        return
    lo, hi, slo, shi = row['min'], row['max'], row['softMin'], row['softMax']
    if v < lo:
        slo = v if slo == lo else slo
        lo = v
    if v > hi:
        shi = v if shi == hi else shi
        hi = v
    if (lo, hi, slo, shi) != (row['min'], row['max'], row['softMin'], row['softMax']):
        row['widened'] = {'min': lo, 'max': hi, 'softMin': slo, 'softMax': shi,
                          'reason': f'the stated range {row["min"]:g} to {row["max"]:g} excludes '
                                    f'the default {v:g}'}


def resolve(types, order, records, providers):
    out = []
    for name in order:
        t = types[name]
        where = f'{name} ({t["line"]})'
        rows = t['rows']
        if len(rows) != t['count']:
            fail(where, f'{len(rows)} attributes read, {t["count"]} stated')
        rec = records.get(name)
        if rec is not None and t['engine'] is None:
            t['engine'] = rec['engine']
        if rec is None or rec['engine'] != t['engine']:
            fail(where, f'no node-type record with engine type {t["engine"]}')
        t['surface'] = rec['kind'] in SURFACE_KINDS
        has_vp = bool(rows) and rows[0]['name'] == 'vpshader'
        if t['surface'] != has_vp:
            fail(where, 'vpshader first exactly on surface-shader types')
        if t['surface'] and not any(r['name'] == rec['output'] and r['flow'] == 'out'
                                    for r in rows):
            fail(where, f'surface-shader type without its output {rec["output"]}')
        seen = set()
        for r in rows:
            widen(r)
            rw = f'{name}.{r["name"]}'
            if r['name'] in seen:
                fail(rw, 'attribute listed twice')
            seen.add(r['name'])
            if r['parent'] and r['parent'] not in seen:
                fail(rw, f'child before its compound {r["parent"]}')
            if r['kind'] in ('enum string', 'enum int', 'enum float') and r['values'] is None:
                src = t['lists'].get(r['name'])
                if src is None and r.get('sameAs'):
                    other = types.get(r['sameAs'])
                    peer = next((x for x in other['rows'] if x['name'] == r['name']), None) \
                        if other else None
                    src = (peer['values'], peer['labels']) if peer and peer['values'] else None
                if src is None:
                    fail(rw, 'enum values not found')
                r['values'] = typed_values(r['kind'], [str(v) for v in src[0]], rw)
                r['labels'] = list(src[1])
            r.pop('sameAs', None)
            if r['values'] is not None:
                if len(r['values']) != len(r['labels']):
                    fail(rw, 'values and labels differ in number')
                if r['flow'] == 'in' and r['default'] not in r['values']:
                    fail(rw, f'default {r["default"]!r} is not a value')
            if r['provider']:
                if r['provider'] not in providers:
                    fail(rw, f'unknown values function {r["provider"]}')
                if r['provider'] in DISPLAY_PROVIDERS and r['default'] != DISPLAY_DEFAULT:
                    fail(rw, f'output colour space must default to "{DISPLAY_DEFAULT}"')
        if 'pairs' in t:
            pairs = t['pairs']
            # The numbered tables follow one pattern; a statement read otherwise is misread.
            import rara_numbered_tables
            rule = rara_numbered_tables.rule_pairs(rows, rec['output'] if t['surface'] else None)
            if [list(p) for p in pairs] != rule:
                fail(where, f'the {len(pairs)} pairs read depart from the rule\'s {len(rule)}')
        elif 'ownPairs' in t:
            pairs = t['ownPairs']
        elif t['relations']:
            sentence, rel_where = t['relations']
            pairs = stated_pairs(t, sentence, f'{name} relations ({rel_where})')
        else:
            pairs = rule_pairs(t)
        entry = {'type': name, 'engine': t['engine'],
                 'surfaceShaderAt': len(rows) if t['surface'] else None}
        if t['surface'] and rec['output'] != 'outColor':
            # A texture whose shading output is not its colour (a normal) hands that one over.
            entry['surfaceShaderOutput'] = rec['output']
        entry.update({'rows': rows, 'affects': [list(p) for p in pairs]})
        out.append(entry)
    return out


def dump_json(types, extensions):
    """One row per line, so that a changed value shows as one changed line."""
    out = ['{"types": [']
    for ti, t in enumerate(types):
        out.append('  {' + ', '.join(f'"{k}": {json.dumps(t[k], ensure_ascii=False)}'
                                     for k in ('type', 'engine', 'surfaceShaderAt',
                                               'surfaceShaderOutput') if k in t) + ',')
        out.append('   "rows": [')
        for ri, r in enumerate(t['rows']):
            sep = ',' if ri + 1 < len(t['rows']) else ''
            out.append('    ' + json.dumps(r, ensure_ascii=False) + sep)
        out.append('   ],')
        out.append('   "affects": [')
        for pi in range(0, len(t['affects']), 4):
            chunk = t['affects'][pi:pi + 4]
            sep = ',' if pi + 4 < len(t['affects']) else ''
            out.append('    ' + ', '.join(json.dumps(p) for p in chunk) + sep)
        out.append('   ]}' + (',' if ti + 1 < len(types) else ''))
    out.append('],')
    import rara_extension_tables
    out += rara_extension_tables.dump(extensions)
    return '\n'.join(out) + '\n'


def parse_extensions(paths):
    import rara_extension_tables
    groups = []
    for path in paths:
        with open(path, encoding='utf-8') as f:
            groups += rara_extension_tables.parse(path, f.read().split('\n'))
    return groups


def convert(out_path, paths):
    types, order = parse(paths)
    data = resolve(types, order, read_records(), read_providers())
    extensions = parse_extensions(paths)
    text = dump_json(data, extensions)
    with open(out_path, 'w', encoding='utf-8', newline='') as f:
        f.write(text)
    print(f'{len(data)} types, {sum(len(t["rows"]) for t in data)} rows, '
          f'{sum(len(t["affects"]) for t in data)} pairs, '
          f'{sum(len(g["rows"]) for g in extensions)} extension attributes')


def main(argv):
    try:
        if len(argv) >= 4 and argv[1] == 'convert':
            convert(argv[2], argv[3:])
        elif len(argv) in (5, 6) and argv[1] == 'golden':
            import rara_attribute_golden
            rara_attribute_golden.write(argv[2], argv[3], argv[4],
                                        argv[5] if len(argv) == 6 else argv[4])
        elif len(argv) == 4 and argv[1] == 'extension-golden':
            import rara_extension_golden
            rara_extension_golden.write(argv[2], argv[3])
        else:
            raise SystemExit(__doc__)
    except TableError as e:
        raise SystemExit(f'rara_attribute_tables: {e}')
    except OSError as e:
        raise SystemExit(f'rara_attribute_tables: {e.filename}: {e.strerror}')


if __name__ == '__main__':
    # One module for every notation, so that their errors are the same class.
    sys.path.insert(0, HERE)
    import rara_attribute_tables
    rara_attribute_tables.main(sys.argv)
