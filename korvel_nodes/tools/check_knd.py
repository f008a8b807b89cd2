#!/usr/bin/env python3
"""Cross-check korvel_nodes.knd against the host attribute tables.

For every row of tests/data/host_attributes.tsv, the input or output of that name must
exist on the type (its own or inherited through "bases"), with a compatible type, the
same default, the same hard and soft range and the same label as the host derives them
from the definition. Rows matching tests/data/knd_exceptions.tsv are reported apart.
Also checks the document level: the comment line, the libInfo block and 168 types.
Usage: check_knd.py [KND] [TSV] [EXCEPTIONS]   (exit status 1 on a mismatch)
"""
import fnmatch
import json
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
COMPAT = {'float': {'real'}, 'int': {'int', 'uint'}, 'bool': {'bool'}, 'string': {'string'},
          'enum string': {'string'}, 'enum int': {'int', 'uint'}, 'enum float': {'real'},
          'color': {'rgba'}, 'vec2': {'vec2'}, 'vec3': {'vec3'}, 'vec4': {'vec4'},
          'message': {'node'}, 'message array': {'node[]'}, 'compound': {'object'},
          'compound array': {'object[]'}, 'xform': {'mat4'}, 'rotationScale': {'mat3'}}


def strip_comments(text):
    """The knd text preparation: comments out, raw line breaks in strings escaped."""
    out, i, n, in_str = [], 0, len(text), False
    while i < n:
        c = text[i]
        if in_str:
            if c == '"':
                in_str = False
                out.append(c)
            elif c == '\r' or c == '\n':
                out.append('\\n')
                if c == '\r' and i + 1 < n and text[i + 1] == '\n':
                    i += 1
            elif ord(c) < 32 or ord(c) > 126:
                out.append(' ' * len(c.encode('utf-8')))
            else:
                out.append(c)
        elif c == '"':
            in_str = True
            out.append(c)
        elif text.startswith('//', i):
            while i < n and text[i] not in '\r\n':
                i += 1
            continue
        elif text.startswith('/*', i):
            j = text.find('*/', i + 2)
            i = n if j < 0 else j + 2
            continue
        else:
            out.append(c)
        i += 1
    return ''.join(out)


def load(path):
    raw = open(path, encoding='utf-8', newline='').read()
    problems = []
    first, _, rest = raw.partition('\r\n')
    if not first.startswith('//') or not rest.startswith('\r\n'):
        problems.append('the document must open with one // line and an empty line')
    if '\n' in raw.replace('\r\n', ''):
        problems.append('line ends must be CR LF')
    return json.loads(strip_comments(raw)), problems


def bases_of(doc, t):
    b = doc[t].get('bases')
    return ([] if t == 'node' else ['node']) if b is None else [x for x in b if x]


def ancestors(doc, t):
    out = []
    for b in bases_of(doc, t):
        for a in ancestors(doc, b) + [b]:
            if a not in out:
                out.append(a)
    return out


def merge(dst, src):
    for k, v in src.items():
        if isinstance(v, dict) and k in ('inputs',):
            d = dst.setdefault(k, {})
            for n, sub in v.items():
                merge(d.setdefault(n, {}), sub)
        else:
            dst[k] = v


def effective(doc, t, key):
    acc = {}
    for a in ancestors(doc, t) + [t]:
        for n, d in (doc[a].get(key) or {}).items():
            merge(acc.setdefault(n, {}), d)
    return acc


def resolve_path(table, path):
    d = None
    for i, p in enumerate(path.split('.')):
        d = (table if i == 0 else (d or {}).get('inputs', {})).get(p)
        if d is None:
            return None
    return d


def find_header(layout, name):
    for item in layout if isinstance(layout, list) else []:
        if not isinstance(item, dict):
            continue
        h = item.get('header')
        if isinstance(h, dict) and (h.get('en') or next(iter(h.values()), None)) == name:
            return item
        found = find_header(item.get('layout'), name)
        if found:
            return found
    return None


def check_layout(doc, t, layout, ctx, top, where, problems):
    """What the reader's layout walk would refuse: unknown inputs, bad references."""
    if not isinstance(layout, list):
        problems.append(f'{where}: layout is not an array')
        return
    anc = ancestors(doc, t)
    for item in layout:
        if isinstance(item, str):
            if not item.startswith('-') and item not in ctx and resolve_path(top, item) is None:
                problems.append(f'{where}: no input {item!r} for the layout')
        elif isinstance(item, dict) and item.get('object') is not None:
            o = item['object']
            d = ctx.get(o)
            if d is None:
                problems.append(f'{where}: no object input {o!r} for the layout')
                continue
            sub = d.get('inputs') or {}
            if isinstance(item.get('layout'), list):
                check_layout(doc, t, item['layout'], sub, top, f'{where}.{o}', problems)
            elif isinstance(item.get('base'), str):
                if item['base'] not in anc:
                    problems.append(f'{where}: {item["base"]} is not a base')
            else:
                problems.append(f'{where}: object item {o!r} without layout or base')
        elif isinstance(item, dict) and item.get('header') is not None:
            h = item['header']
            inner = item.get('layout')
            if isinstance(h, str):
                b = item.get('base')
                if b not in anc or not find_header(doc[b].get('layout'), h):
                    problems.append(f'{where}: header {h!r} not found in base {b!r}')
                    continue
                inner = find_header(doc[b]['layout'], h)['layout']
            elif not isinstance(h, dict) or not h:
                problems.append(f'{where}: bad header {h!r}')
                continue
            check_layout(doc, t, inner, ctx, top, f'{where}[{h if isinstance(h, str) else h.get("en")}]',
                         problems)
        else:
            problems.append(f'{where}: bad layout item {item!r}')


def host_view(d):
    """What the reader makes of an input definition: default and ranges (the host rule,
    with the hard range widened to hold the default)."""
    typ = d.get('type')
    v = d.get('value')
    if typ in ('real', 'int', 'uint'):
        if isinstance(d.get('enum'), dict) and isinstance(d['enum'].get('values'), list):
            return (v if v is not None else 0), None
        lo = d.get('min')
        if lo is None:
            lo = (0.00001 if typ == 'real' else 1) if d.get('minex') == 0 else 0
        hi = d.get('max', 1)
        # the reader widens the hard range to hold the default
        dv = v if isinstance(v, (int, float)) else 0
        lo, hi = min(lo, dv), max(hi, dv)
        slo = d.get('smin', lo)
        shi = d.get('smax', hi)
        return (v if v is not None else 0), (lo, hi, slo, shi)
    return v, None


def host_range_as_loaded(want, dv):
    """A host hard range that excludes its own default is no limit on that side."""
    lo, hi, slo, shi = want
    if dv < lo:
        slo = dv if same(slo, lo) else slo
        lo = dv
    if dv > hi:
        shi = dv if same(shi, hi) else shi
        hi = dv
    return lo, hi, slo, shi


def host_nice_name(name):
    """The host's nice name of an attribute without a label."""
    out = name[:1].upper()
    for i in range(1, len(name)):
        if name[i].isupper() and name[i - 1].islower():
            out += ' '
        out += name[i]
    return out


def num(s):
    return float(s)


def same(a, b):
    return abs(a - b) <= 1e-9 * max(1.0, abs(a), abs(b))


def compare_default(kind, tsv_default, v):
    if tsv_default == '' or kind in ('message', 'message array', 'compound', 'compound array',
                                     'xform', 'rotationScale'):
        return True
    if kind in ('float', 'int', 'enum int', 'enum float'):
        return same(num(tsv_default), float(v or 0))
    if kind == 'bool':
        return (tsv_default == 'true') == bool(v)
    if kind in ('string', 'enum string'):
        return tsv_default.strip('"') == (v or '')
    comps = [float(x) for x in tsv_default.replace('(', '').replace(')', '').split(',')]
    if v is None:
        got = [0.0] * len(comps)
    elif isinstance(v, (int, float)):
        got = [float(v)] * len(comps)
    else:
        keys = 'rgb' if 'r' in v else 'xyzw'
        got = [float(v.get(k, 0)) for k in keys[:len(comps)]]
    return all(same(a, b) for a, b in zip(comps, got))


def main():
    knd = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, 'korvel_nodes', 'korvel_nodes.knd')
    tsv = sys.argv[2] if len(sys.argv) > 2 else os.path.join(ROOT, 'tests', 'data', 'host_attributes.tsv')
    exc = sys.argv[3] if len(sys.argv) > 3 else os.path.join(ROOT, 'tests', 'data', 'knd_exceptions.tsv')
    doc, problems = load(knd)
    lib = doc.pop('libInfo', None)
    if not isinstance(lib, dict) or lib.get('version') != '26.4.0.0' or lib.get('prefix') != '':
        problems.append('libInfo block missing or wrong')
    if len(doc) != 168:
        problems.append(f'{len(doc)} node types, expected 168')
    for t, d in doc.items():
        for b in bases_of(doc, t):
            if b not in doc:
                problems.append(f'{t}: unknown base {b}')
    for t, d in doc.items():
        # an input an ancestor typed must keep its type (the reader refuses a redefinition)
        for a in ancestors(doc, t):
            for n, x in (d.get('inputs') or {}).items():
                y = (doc[a].get('inputs') or {}).get(n)
                if y and x.get('type') and y.get('type') and x['type'] != y['type']:
                    problems.append(f'{t}.{n}: type {x["type"]} redefines {y["type"]} of {a}')
        if isinstance(d.get('layout'), list):
            table = effective(doc, t, 'inputs')
            check_layout(doc, t, d['layout'], table, table, f'{t}.layout', problems)
    excs = []
    for line in open(exc, encoding='utf-8'):
        if line.strip() and not line.startswith('#'):
            p = line.rstrip('\n').split('\t')
            excs.append((p[0], p[1], p[2], p[3] if len(p) > 3 else ''))
    used = set()
    checked = 0
    for line in open(tsv, encoding='utf-8'):
        if line.startswith('#') or not line.strip():
            continue
        r = line.rstrip('\n').split('\t')
        t, name, flow, kind, dflt, lo, hi, slo, shi = r[:9]
        checked += 1
        found = []
        if t not in doc:
            found.append(('type', f'{t}: no such node type'))
        else:
            key = 'outputs' if flow == 'out' else 'inputs'
            table = effective(doc, t, key)
            parts = name.split('.')
            d = table.get(parts[0])
            for p in parts[1:]:
                d = (d or {}).get('inputs', {}).get(p)
            if d is None:
                found.append(('missing', f'{t}.{name}: {flow}put missing'))
            else:
                label = (d.get('label') or {}).get('en') or host_nice_name(parts[-1])
                if len(r) > 9 and label != r[9]:
                    found.append(('label', f'{t}.{name}: label {label!r}, host {r[9]!r}'))
                if d.get('type') not in COMPAT.get(kind, set()):
                    found.append(('type', f'{t}.{name}: type {d.get("type")} for host kind {kind}'))
                if flow == 'in':
                    v, rng = host_view(d)
                    if not compare_default(kind, dflt, v):
                        found.append(('default', f'{t}.{name}: default {v!r}, host {dflt}'))
                    if rng and lo != '':
                        want = host_range_as_loaded(tuple(num(x) for x in (lo, hi, slo, shi)),
                                                    float(v or 0))
                        if not all(same(a, float(b)) for a, b in zip(want, rng)):
                            found.append(('range', f'{t}.{name}: range {rng}, host {want}'))
        for what, msg in found:
            hit = next((e for e in excs if fnmatch.fnmatchcase(t, e[0]) and
                        fnmatch.fnmatchcase(name, e[1]) and e[2] in (what, '*')), None)
            if hit:
                used.add(hit)
            else:
                problems.append(msg)
    for p in problems:
        print(p)
    print(f'{checked} host rows checked, {len(problems)} mismatches, '
          f'{len(used)} of {len(excs)} exceptions used')
    for e in excs:
        if e not in used:
            print("unused here (the loaded definitions may need it):", "\t".join(e[:3]))
    return 1 if problems else 0


if __name__ == '__main__':
    sys.exit(main())
