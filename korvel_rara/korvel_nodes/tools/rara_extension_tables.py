"""The extension-attribute tables: the groups of attributes the plug-in adds to Rara's own
classes (a group heading naming its class or classes and its sentinel, then a table in creation
order), checked against the enum table that follows them.

Each group becomes {"group", "classes", "perClass", "sentinel", "rows"}; a row names the
classes of its group it is made on.
"""
import re

import rara_attribute_tables as base
from rara_numbered_tables import NUMBER_WORDS, SECTION

TITLE = re.compile(r'^# .*: Extension attributes on Rara node classes$')
SINGLE = re.compile(r'^(\w+) group, class `(\w+)`; sentinel `(\w+)`')
LIST = re.compile(r'^(\w+) group: the [\w ]+ classes ((?:`\w+`(?:, )?)+), in this order\b.*'
                  r'; sentinel `(\w+)`, tested per class\b')
ENUMS = re.compile(r'^Enum tables \(.*\), (\w+) keys;')
KINDS = {'bool': ('bool', False), 'float': ('float', False), 'int': ('int', False),
         'enum': ('enum', False), 'message': ('message', False),
         'message, array': ('message', True), 'string': ('string', False)}
COLUMNS = {'classes': 'classes', 'long name': 'name', 'nice name': 'nice', 'kind': 'kind',
           'default': 'default', 'min': 'min', 'max': 'max', 'soft min': 'softMin',
           'soft max': 'softMax'}
LIMITS = ('min', 'max', 'softMin', 'softMax')


def table_at(lines, k, where):
    """The table starting at the first '|' line from k: header keys and rows of cells."""
    while k < len(lines) and not lines[k].startswith('|'):
        k += 1
    header = base.cells(lines[k]) if k < len(lines) else None
    if not header:
        base.fail(where, 'group without its table')
    rows, k = [], k + 2
    while k < len(lines) and lines[k].startswith('|'):
        c = base.cells(lines[k])
        if c is None or len(c) != len(header):
            base.fail(f'{where}, table line {k + 1}', 'unreadable table line')
        rows.append((k + 1, c))
        k += 1
    return header, rows


def row_of(group, keys, c, where):
    cell = dict(zip(keys, c))
    if cell.get('kind') not in KINDS:
        base.fail(where, f'unknown kind {cell.get("kind")!r}')
    kind, is_array = KINDS[cell['kind']]
    named = group['classes']
    if 'classes' in cell:
        named = group['classes'] if cell['classes'].startswith('all ') \
            else re.findall(r'`(\w+)`', cell['classes'])
        if not named or any(n not in group['classes'] for n in named):
            base.fail(where, f'classes outside the group: {cell["classes"]!r}')
    row = {'classes': named, 'name': base.code(cell['name'], where),
           'nice': base.quoted(cell['nice'], where), 'kind': kind, 'array': is_array,
           'default': None}
    text = cell.get('default', '')
    if kind == 'enum':
        row['default'] = base.quoted(text, where)
    elif kind != 'message':
        row['default'] = base.parse_default(kind, text, where)
        if row['default'] is None:
            base.fail(where, f'a {kind} needs a default')
    numeric = kind in ('float', 'int')
    for key in LIMITS:
        v = cell.get(key, '')
        if v and not numeric:
            base.fail(where, f'{row["name"]}: {kind} takes no {key}')
        if numeric and not v:
            base.fail(where, f'{row["name"]}: {kind} needs its {key}')
        row[key] = base.number(v, where, kind == 'int') if v else None
        if kind == 'float' and v:
            row[key] = float(row[key])
    return row


def group_at(lines, k, where):
    m = SINGLE.match(lines[k])
    if m:
        group = {'group': m.group(1).lower(), 'classes': [m.group(2)], 'perClass': False,
                 'sentinel': m.group(3)}
    else:
        m = LIST.match(lines[k])
        group = {'group': m.group(1).lower(), 'classes': re.findall(r'`(\w+)`', m.group(2)),
                 'perClass': True, 'sentinel': m.group(3)}
    header, cells = table_at(lines, k + 1, where)
    keys = [COLUMNS.get(h.lower()) for h in header]
    if None in keys or 'name' not in keys:
        base.fail(where, f'unknown table header {header}')
    group['rows'] = [row_of(group, keys, c, f'{group["group"]} group row {i + 1} (line {n})')
                     for i, (n, c) in enumerate(cells)]
    rows = group['rows']
    # The sentinel stands for the whole group on every class, so it must come first on all.
    if not rows or rows[0]['name'] != group['sentinel'] or rows[0]['classes'] != group['classes']:
        base.fail(where, f'the sentinel {group["sentinel"]} is not the first row on every class')
    names = [r['name'] for r in rows]
    if len(set(names)) != len(names):
        base.fail(where, 'an attribute listed twice')
    return group


def enum_table(lines, k, where):
    """The enum table's values by long name, checked against its stated key count."""
    stated = ENUMS.match(lines[k]).group(1)
    header, cells = table_at(lines, k + 1, where)
    lists = {base.code(c[0], where): re.findall(r'"([^"]*)"', c[1]) for _, c in cells}
    want = NUMBER_WORDS.get(stated) or int(stated)
    if len(lists) != want:
        base.fail(where, f'{len(lists)} enum keys read, {want} stated')
    return lists


def parse(path, lines):
    """The groups of the extension section of one file, in order; [] without one."""
    fname = path.rsplit('/', 1)[-1]
    start = next((k for k, x in enumerate(lines) if TITLE.match(x)), None)
    if start is None:
        return []
    end = next((k for k in range(start + 1, len(lines)) if SECTION.match(lines[k])), len(lines))
    groups, enums = [], None
    for k in range(start, end):
        where = f'{fname}:{k + 1}'
        if SINGLE.match(lines[k]) or LIST.match(lines[k]):
            groups.append(group_at(lines, k, where))
        elif ENUMS.match(lines[k]):
            enums = enum_table(lines, k, where)
    if not groups or enums is None:
        base.fail(fname, 'extension section without its groups or its enum table')
    for g in groups:
        for r in g['rows']:
            if r['kind'] == 'enum' and r['default'] not in enums.get(r['name'], []):
                base.fail(f'{g["group"]}.{r["name"]}',
                          f'default {r["default"]!r} is not one of its enum values')
    return groups


def dump(groups):
    """The lines of the "extensions" section: a group's head, then one row to a line."""
    out = ['"extensions": [']
    for gi, g in enumerate(groups):
        head = {k: g[k] for k in ('group', 'classes', 'perClass', 'sentinel')}
        out.append('  ' + base.json.dumps(head, ensure_ascii=False)[:-1] + ',')
        out.append('   "rows": [')
        out += ['    ' + base.json.dumps(r, ensure_ascii=False) +
                (',' if ri + 1 < len(g['rows']) else '') for ri, r in enumerate(g['rows'])]
        out.append('   ]}' + (',' if gi + 1 < len(groups) else ''))
    out.append(']}')
    return out
