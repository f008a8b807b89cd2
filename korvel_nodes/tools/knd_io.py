#!/usr/bin/env python3
"""Read and write korvel_nodes.knd in its own form, so generators can edit the JSON.

The form: one // comment line, an empty line, then the JSON object with tab indents and
CR LF line ends; one node type per member; "inputs" and "outputs" entries one per line;
"layout" items one per line. Member order is kept as read.
"""
import json
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from check_knd import strip_comments  # noqa: E402

KND = os.path.join(os.path.dirname(HERE), 'korvel_nodes.knd')


def read(path=KND):
    raw = open(path, encoding='utf-8', newline='').read()
    first = raw.split('\r\n', 1)[0]
    try:
        # the document as written here has no comments after its first line: read it as it is,
        # so texts outside ASCII (units such as a degree sign) survive a rewrite
        doc = json.loads(raw[len(first):])
    except ValueError:
        doc = json.loads(strip_comments(raw[len(first):]))
    return first, doc


def inline(v):
    return json.dumps(v, ensure_ascii=False)


def check_text(v, where):
    """The text preparation ends a string at any quote: no escaped quote may appear."""
    if isinstance(v, str):
        if '"' in v or '\\' in v:
            raise ValueError(f'{where}: quote or backslash in text {v!r}')
    elif isinstance(v, dict):
        for k, x in v.items():
            check_text(k, where)
            check_text(x, f'{where}.{k}')
    elif isinstance(v, list):
        for x in v:
            check_text(x, where)


def write(first, doc, path=KND):
    lines = [first, '', '{']
    types = list(doc.items())
    for ti, (t, d) in enumerate(types):
        lines.append(f'\t{inline(t)}: {{')
        members = list(d.items())
        for mi, (k, v) in enumerate(members):
            if t != 'libInfo':
                check_text(v if k != 'svgIcon' else '', f'{t}.{k}')
            comma = ',' if mi < len(members) - 1 else ''
            if k in ('inputs', 'outputs') and isinstance(v, dict) and v:
                lines.append(f'\t\t{inline(k)}: {{')
                items = list(v.items())
                for ii, (n, x) in enumerate(items):
                    c = ',' if ii < len(items) - 1 else ''
                    lines.append(f'\t\t\t{inline(n)}: {inline(x)}{c}')
                lines.append('\t\t}' + comma)
            elif k == 'layout' and isinstance(v, list) and v:
                lines.append(f'\t\t{inline(k)}: [')
                for ii, x in enumerate(v):
                    c = ',' if ii < len(v) - 1 else ''
                    lines.append(f'\t\t\t{inline(x)}{c}')
                lines.append('\t\t]' + comma)
            else:
                lines.append(f'\t\t{inline(k)}: {inline(v)}{comma}')
        lines.append('\t}' + (',' if ti < len(types) - 1 else ''))
    lines.append('}')
    with open(path, 'w', encoding='utf-8', newline='') as f:
        f.write('\r\n'.join(lines) + '\r\n')


if __name__ == '__main__':
    first, doc = read()
    write(first, doc, sys.argv[1] if len(sys.argv) > 1 else KND)


def counts(doc):
    """How many node types carry each member (the figures the document is checked by)."""
    keys = ['abstract', 'internal', 'inputs', 'outputs', 'layout', 'bases', 'help', 'label',
            'svgIcon']
    types = {t: d for t, d in doc.items() if t != 'libInfo' and isinstance(d, dict)}
    out = {'types': len(types)}
    for k in keys:
        out[k] = sum(1 for d in types.values() if k in d)
    return out
