"""The second table notation: numbered rows with a direction column (# | Attribute | Nice name |
Kind | Dir | Default | Min … max | Soft min … max | Notes), enumerations in a sentence, a bullet,
a table or a numbered list near the table, and the affects pairs stated in prose.

Each type read here becomes the same record the first notation makes, so that the rest of the
converter resolves both alike; the pairs are read here and carried in 'pairs'.
"""
import re

import rara_attribute_tables as base
from rara_attribute_golden import short_name

KIND_WORDS = {'bool': 'bool', 'int': 'int', 'float': 'float', 'colour': 'color', 'vec2': 'vec2',
              'vec3': 'vec3', 'vec4': 'vec4', 'string': 'string',
              'enum (string)': 'enum string', 'enum (int)': 'enum int',
              'enum (float)': 'enum float', 'message': 'message', 'transform': 'xform',
              'rotation-scale': 'rotationScale', 'compound': 'compound'}
ENUM_KINDS = ('enum string', 'enum int', 'enum float')
NUMBER_WORDS = {'one': 1, 'two': 2, 'three': 3, 'four': 4, 'five': 5, 'six': 6, 'seven': 7,
                'eight': 8, 'nine': 9, 'ten': 10, 'eleven': 11, 'twelve': 12, 'thirteen': 13,
                'fourteen': 14, 'fifteen': 15, 'sixteen': 16, 'seventeen': 17, 'eighteen': 18,
                'nineteen': 19, 'twenty': 20}
HEADER = ['#', 'Attribute', 'Nice name', 'Kind', 'Dir', 'Default', 'Min … max',
          'Soft min … max', 'Notes']
# A numbered section heading of a table file: "# <word> 12.34: title".
SECTION = re.compile(r'^# \w+ (\d+\.\d+):')
TYPE_LINE = re.compile(r'^(?:\*\*|\*)?`?(korvel\w+)(?:`|\*)')
NAME = re.compile(r'`(\w+)`')
COUNT = re.compile(r'\b(\d+|' + '|'.join(NUMBER_WORDS) + r') (?:pairs|declarations|in all)\b')
STATED_ROWS = re.compile(r'\b(\d+) attributes\b')


def count_of(word):
    return NUMBER_WORDS.get(word) or int(word)


def range_of(text, where, integer):
    if text in ('—', ''):
        return None
    parts = [p.strip() for p in text.split('…')]
    if len(parts) != 2:
        base.fail(where, f'expected "low … high", found {text!r}')
    return [base.number(p, where, integer) for p in parts]


def parse_row(c, where):
    if len(c) == 5:
        c = c + ['—', '—', '—', '']
    if len(c) != 9:
        base.fail(where, f'{len(c)} cells, expected 9')
    name = base.code(c[1], where)
    notes = c[8]
    kind = KIND_WORDS.get(c[3])
    if kind is None:
        base.fail(where, f'unknown kind {c[3]!r}')
    is_array = bool(re.search(r'(^|; |, )array\b', notes))
    if is_array and kind in ('message', 'compound'):
        kind += ' array'
    if c[4] not in ('in', 'out'):
        base.fail(where, f'direction must be in or out, found {c[4]!r}')
    row = {'name': name, 'nice': base.quoted(c[2], where), 'kind': kind, 'flow': c[4],
           'array': is_array}
    m = re.search(r'child of `(\w+)`', notes)
    row['parent'] = m.group(1) if m else None
    if row['parent'] and not name.startswith(row['parent'] + '_'):
        base.fail(where, f'child {name} does not start with its compound {row["parent"]}_')
    row['default'] = base.parse_default(kind, c[5], where)
    integer = kind in ('int', 'enum int')
    rng, soft = range_of(c[6], where, integer), range_of(c[7], where, integer)
    if not integer:
        rng, soft = [None if p is None else [float(x) for x in p] for p in (rng, soft)]
    if row['flow'] == 'out':
        # Outputs take no range: what a table shows for them is what the rule passes anyway.
        rng = soft = None
    elif kind in ('float', 'int') and (rng is None or soft is None or row['default'] is None):
        base.fail(where, 'a numeric input needs a default, a range and a soft range')
    row['min'], row['max'] = rng if rng else (None, None)
    row['softMin'], row['softMax'] = soft if soft else (None, None)
    # What the notes say of the short name and the children builder, the code derives from the
    # long name: they must agree.
    m = re.search(r'short name "(\w+)"', notes)
    if m and m.group(1) != short_name(name):
        base.fail(where, f'short name {m.group(1)} is not the one {name} gets')
    m = re.search(r'`(create\w+Children)`', notes)
    if m and m.group(1) != f'create{name[0].upper()}{name[1:]}Children':
        base.fail(where, f'{name} is built by {m.group(1)}, not by its own builder')
    m = re.search(r'values provider "(\w+)"', notes)
    row['provider'] = m.group(1) if m else None
    row['base'] = None
    row['values'], row['labels'] = None, None
    row['listName'] = None
    m = re.search(r'(?:^|\bthe )([\w-]+(?: [\w-]+)?) list\b', notes)
    if kind in ENUM_KINDS and m:
        row['listName'] = m.group(1).lower() + ' list'
    lists = lists_of_sentence(kind, notes, where) if kind in ENUM_KINDS else None
    if lists:
        row['values'] = base.typed_values(kind, lists[0], where)
        row['labels'] = [base.ascii_label(x) for x in lists[1]]
    return row


def quoted_all(text):
    return re.findall(r'"([^"]*)"', text)


def enum_numbers(kind, text, where):
    found = re.findall(r'(?<![\w.])-?\d+(?:\.\d+)?(?:e-?\d+)?(?![\w.])', text)
    return [str(base.number(v, where, kind == 'enum int')) for v in found]


def lists_of_sentence(kind, text, where):
    """Values and labels of one enumeration sentence or bullet, or None."""
    found = re.findall(r'"([^"]*)" labelled "([^"]*)"', text)
    if found:
        return [v for v, _ in found], [label for _, label in found]
    m = re.search(r'\bvalues\b(.*?)(?:;|,)\s*(?:\d+ |\w+ )?labels\b(.*)', text)
    if m:
        head, tail = m.group(1), m.group(2)
        values = quoted_all(head) if kind == 'enum string' else enum_numbers(kind, head, where)
        tail = re.split(r';\s*default\b', tail)[0]
        if re.match(r'\s*(the same|are the same)', tail):
            labels = list(values)
        else:
            labels = quoted_all(tail)
        return values, labels
    if re.search(r'(each its own label|labels are the values themselves|values and labels (?:are )?'
                  r'the same texts|the labels are the values themselves)', text):
        body = re.split(r'default "[^"]*"', text)
        values = [v for part in body for v in quoted_all(part)]
        return values, list(values)
    return None


def table_lists(lines, i, kind, where):
    """A | # | Value | Label | table or a numbered value list starting at line i."""
    values, labels = [], []
    while i < len(lines) and not lines[i].strip():
        i += 1
    if i < len(lines) and lines[i].startswith('|'):
        header = True
        at = 0
        while i < len(lines) and lines[i].startswith('|'):
            c = base.cells(lines[i])
            if header:
                header = False
                at = 1 if c and c[0] == '#' else 0
            elif c and not set(''.join(c)) <= set('-: '):
                values.append(c[at].strip('"'))
                labels.append(c[at + 1].strip('"'))
            i += 1
        return values, labels, i
    while i < len(lines) and re.match(r'^\d+\. ', lines[i]):
        parts = quoted_all(lines[i])
        m = re.match(r'^\d+\. (-?[\d.e-]+|"[^"]*")[^"]*"([^"]*)"', lines[i])
        if not m:
            base.fail(where, f'unreadable list item {lines[i]!r}')
        values.append(m.group(1).strip('"'))
        labels.append(m.group(2) if parts else '')
        i += 1
    return values, labels, i


def record_enum(t, name, values, labels, line, where):
    row = next((r for r in t['rows'] if r['name'] == name), None)
    if row is None or row['kind'] not in ENUM_KINDS or not values:
        return False
    m = re.search(r'\((\d+|\w+) (?:values|entries)\b|\b(\d+|\w+) (?:values|entries)\b', line)
    stated = m and (m.group(1) or m.group(2))
    if stated and (stated.isdigit() or stated in NUMBER_WORDS) and \
            count_of(stated) != len(values):
        base.fail(where, f'{name}: {len(values)} values read, {stated} stated')
    m = re.search(r'\bdefault ("[^"]*"|-?\d+(?:\.\d+)?)', line)
    if m and base.parse_default(row['kind'], m.group(1), where) != row['default']:
        base.fail(where, f'{name}: the list says default {m.group(1)}, the row '
                         f'{row["default"]!r}')
    t['lists'][name] = (values, [base.ascii_label(x) for x in labels])
    return True


def split_sentences(text):
    # A full stop ends a sentence only outside quotes and before a blank or the end.
    out, cur, quote = [], '', False
    for k, ch in enumerate(text):
        cur += ch
        if ch == '"':
            quote = not quote
        elif ch == '.' and not quote and (k + 1 == len(text) or text[k + 1] == ' '):
            out.append(cur.strip())
            cur = ''
    if cur.strip():
        out.append(cur.strip())
    return out


def pairs_of(t, text, where):
    """The pairs a prose statement gives, outputs outer and inputs inner, and its stated count."""
    rows = {r['name']: r for r in t['rows']}
    counts = [count_of(m.group(1)) for m in COUNT.finditer(text)]
    pairs, last_inputs, last_outputs = [], [], []
    clauses = []
    # Worked examples ("`a` affects `x`, … `b` affects `y`") restate the pairs; leave them out.
    text = re.sub(r'\([^()]*…[^()]*\)', '', text)
    for sentence in split_sentences(text):
        if re.search(r'\bso it is\b|\btherefore\b', sentence):
            continue
        clauses += [c for c in re.split(r';\s+', sentence) if c.strip()]
    for clause in clauses:
        if re.search(r'affects? (nothing|no output|none)|in no pair|affects? no\b|\balone\b'
                     r'|^None of|^No\b|no affects pair', clause):
            continue
        if 'affect' not in clause:
            named = [n for n in NAME.findall(clause) if n in rows and rows[n]['flow'] == 'out']
            last_outputs = named or last_outputs
            continue
        names = [n for n in NAME.findall(clause) if n in rows]
        left_out = re.findall(r'other than `(\w+)`', clause)
        ins = [n for n in names if rows[n]['flow'] == 'in' and n not in left_out]
        m = re.search(r'each of the (\d+|\w+) inputs', clause)
        if m and m.group(1) in NUMBER_WORDS or m and m.group(1).isdigit():
            if count_of(m.group(1)) != len(ins):
                base.fail(where, f'{len(ins)} inputs read, {m.group(1)} stated: {clause!r}')
        outs = [n for n in names if rows[n]['flow'] == 'out']
        explicit = re.findall(r'`(\w+)` affects `(\w+)`', clause)
        if len(explicit) > 1 and len(explicit) * 2 == len(names):
            pairs += explicit
            last_inputs = [a for a, _ in explicit]
            continue
        if not ins and re.search(r'\bthe same\b', clause):
            ins = last_inputs
        span = re.search(r'from `(\w+)` \(row \d+\) to `(\w+)` \(row \d+\)', clause)
        order = [r['name'] for r in t['rows']]
        if span and span.group(1) in rows and span.group(2) in rows:
            inside = order[order.index(span.group(1)):order.index(span.group(2)) + 1]
            outs = [n for n in inside if rows[n]['flow'] == 'out']
            ins = [n for n in ins if n not in span.groups()]
        elif not outs and re.search(r'\bthese outputs\b', clause):
            outs = last_outputs
        elif not outs and re.search(r'for each output|each output', clause):
            outs = [r['name'] for r in t['rows'] if r['flow'] == 'out']
        if not ins or not outs:
            base.fail(where, f'unreadable affects statement: {clause!r}')
        pairs += [(i, o) for o in outs for i in ins]
        last_inputs = ins
    if counts and max(counts) != len(pairs):
        base.fail(where, f'{len(pairs)} pairs read, {max(counts)} stated')
    return pairs


def part_types(lines, start, end):
    """The types a section defines: the type lines before tables, or the section's own one type."""
    return [m.group(1) for m in (TYPE_LINE.match(x) for x in lines[start:end]) if m]


def parse(path, lines, types, order):
    name_of_file = path.rsplit('/', 1)[-1]
    starts = [k for k, x in enumerate(lines) if SECTION.match(x)] + [len(lines)]
    named_lists = {}
    for p in range(len(starts) - 1):
        a, b = starts[p], starts[p + 1]
        parse_part(name_of_file, lines, a, b, types, order, named_lists)


def owners_of(line):
    before = re.split(r'\(|:', line)[0]
    return re.findall(r'\b(korvel\w+)', before)


def parse_part(fname, lines, a, b, types, order, named_lists):
    # The short form (# to Dir) lists children that take no default and no range.
    tables = [k for k in range(a, b) if base.cells(lines[k]) in (HEADER, HEADER[:5])]
    if not tables:
        return
    # Named lists of the section ("the image extension list", "Projection list").
    for k in range(a, b):
        m = re.match(r'^- (?:The )?([\w -]+? list)\b(.*)$', lines[k])
        if m:
            named_lists[m.group(1).lower()] = m.group(2)
    shared = read_shared(lines, a, tables[0])
    part_owner = None
    for k in range(a, b):
        found = [n for n in NAME.findall(lines[k]) if n.startswith('korvel')]
        if found:
            part_owner = found[0]
            break
    last_owners, made, after = [], [], []
    for ti, k in enumerate(tables):
        # The owner line is the nearest type line above the table, after the previous table.
        low = tables[ti - 1] + 1 if ti else a
        above = next((lines[j] for j in range(k - 1, low - 1, -1) if lines[j].strip()), '')
        if not TYPE_LINE.match(above) and above.rstrip().endswith(':') and \
                re.search(r'\b(child|children)\b', above, re.I):
            m = re.match(r'^- (?:Children of )?`(\w+)`', above)
            read_children(fname, lines, k, m.group(1) if m else None, last_owners, types)
            continue
        owners, stated = [], None
        for j in range(k - 1, low - 1, -1):
            if TYPE_LINE.match(lines[j]):
                owners = owners_of(lines[j])
                m = STATED_ROWS.search(lines[j])
                stated = int(m.group(1)) if m else None
                break
        if not owners:
            owners = [part_owner]
            for j in range(a, k):
                m = STATED_ROWS.search(lines[j])
                if m and lines[j].startswith('*'):
                    stated = int(m.group(1))
        where = f'{fname}:{k + 1}'
        first = {'type': owners[0], 'engine': None, 'count': stated, 'rows': [], 'lists': {},
                 'relations': None, 'line': where, 'pairs': []}
        first['rows'], j = table_rows(lines, k, fname, f'{owners[0]} row')
        # A stated count is of the type's own table; children tables come on top.
        if stated is not None and stated != len(first['rows']):
            base.fail(f'{owners[0]} ({where})',
                      f'{len(first["rows"])} attributes read, {stated} stated')
        first['count'] = len(first['rows'])
        # What follows the table, its children tables included, up to the next type line.
        end = b
        for x in range(j, end):
            if x > j and (TYPE_LINE.match(lines[x]) or lines[x].startswith('**')):
                end = x
                break
        for o in owners:
            if o in types:
                base.fail(where, f'{o} defined twice')
            types[o] = dict(first, type=o, rows=[dict(r) for r in first['rows']], lists={})
            made.append((k, o))
        last_owners = owners
        after.append((owners, j, end, where))
    # Lists and pairs once every children table of the section has joined its type.
    for owners, j, end, where in after:
        for o in owners:
            text_after(types[o], lines, j, end, fname, named_lists, shared, where)
    # A string input the section's text gives a values provider, for every type of the section.
    for x in range(a, b):
        m = re.match(r'^`(\w+)`.*? is created through the form of the string factory that takes '
                     r'two strings: the first is "(\w+)"', lines[x])
        if not m:
            continue
        named = [types[o] for _, o in made if any(
            r['name'] == m.group(1) and r['kind'] == 'string' for r in types[o]['rows'])]
        if not named:
            base.fail(f'{fname}:{x + 1}', f'no string input {m.group(1)} for its provider')
        for t in named:
            for r in t['rows']:
                if r['name'] == m.group(1) and r['provider'] is None:
                    r['provider'] = m.group(2)
    for x in range(a, b):
        m = re.match(r'^`(korvel\w+)`: no attribute\b', lines[x])
        if m:
            if m.group(1) in types:
                base.fail(f'{fname}:{x + 1}', f'{m.group(1)} defined twice')
            types[m.group(1)] = {'type': m.group(1), 'engine': None, 'count': 0, 'rows': [],
                                 'lists': {}, 'relations': None, 'line': f'{fname}:{x + 1}',
                                 'pairs': []}
            made.append((x, m.group(1)))
    order += [o for _, o in sorted(made)]


def text_after(t, lines, j, end, fname, named_lists, shared, where):
    """The enumerations and the pair statement that follow a type's table."""
    read_enums(t, lines, j, end, fname, named_lists)
    for r in t['rows']:
        if r['kind'] in ENUM_KINDS and r['values'] is None and r['name'] not in t['lists'] \
                and r['name'] in shared:
            t['lists'][r['name']] = shared[r['name']]
    statement = ' '.join(lines[x] for x in range(j, end)
                         if 'affect' in lines[x].lower() and not lines[x].startswith('|')
                         or re.match(r'^\d+\. (Then|`)', lines[x]))
    if statement.strip():
        t['pairs'] = pairs_of(t, statement, f'{t["type"]} affects ({where})')


def read_enums(t, lines, j, end, fname, named_lists):
    for r in t['rows']:
        if r.get('listName') in named_lists:
            lists = lists_of_sentence(r['kind'], named_lists[r['listName']], fname)
            if lists:
                record_enum(t, r['name'], *lists, named_lists[r['listName']], fname)
    x = j
    while x < end:
        line = lines[x]
        where = f'{t["type"]} ({fname}:{x + 1})'
        names = [n for n in NAME.findall(line.split(':')[0] if ':' in line else line)]
        enum_rows = [n for n in names if any(r['name'] == n and r['kind'] in ENUM_KINDS
                                             for r in t['rows'])]
        nxt = next((y for y in lines[x + 1:end] if y.strip()), '')
        if line.rstrip().endswith(':') and (base.cells(nxt) or [''])[0] == 'Attribute':
            x = enum_table(t, lines, lines.index(nxt, x + 1), where)
            continue
        if not enum_rows or line.startswith('|'):
            x += 1
            continue
        name = enum_rows[0]
        kind = next(r['kind'] for r in t['rows'] if r['name'] == name)

        lists = lists_of_sentence(kind, line.split(':', 1)[1], where) if ':' in line else None
        lists = lists or lists_of_sentence(kind, line, where)
        if lists is None and line.rstrip().endswith(':'):
            values, labels, x2 = table_lists(lines, x + 1, kind, where)
            if values:
                record_enum(t, name, values, labels, line, where)
                x = x2
                continue
        if lists:
            record_enum(t, name, *lists, line, where)
        x += 1
    for r in t['rows']:
        r.pop('listName', None)


def table_rows(lines, k, fname, what, read_row=None):
    """The rows of the table whose header is line k, and the line after the table."""
    read_row = read_row or parse_row
    rows = []
    j = k + 1
    while j < len(lines) and lines[j].startswith('|'):
        c = base.cells(lines[j])
        rw = f'{what} {len(rows) + 1} ({fname}:{j + 1})'
        if c is None:
            base.fail(rw, 'unreadable table line')
        if not set(''.join(c)) <= set('-: '):
            rows.append(read_row(c, rw))
        j += 1
    return rows, j


def read_children(fname, lines, k, compound, owners, types):
    """A table of compound children: each row follows its compound's row, in table order. The
    compound is the one the text above names, else the row's "child of", else its name's head."""
    where = f'{fname}:{k + 1}'
    if not owners:
        base.fail(where, 'children before any type')
    first = types[owners[0]]['rows']
    compounds = [r['name'] for r in first if r['kind'].startswith('compound')]
    kids, _ = table_rows(lines, k, fname, f'{owners[0]} child')
    for row in kids:
        row.pop('listName', None)
        parent = row['parent'] or compound or next(
            (n for n in compounds if row['name'].startswith(n + '_')), None)
        if parent not in compounds or not row['name'].startswith(parent + '_'):
            base.fail(f'{owners[0]} ({where})', f'child {row["name"]} of no compound of the type')
        row['parent'] = parent
    for o in owners:
        rows = types[o]['rows']
        for kid in kids:
            at = next(i for i, r in enumerate(rows) if r['name'] == kid['parent']) + 1
            while at < len(rows) and rows[at]['parent'] == kid['parent']:
                at += 1
            rows.insert(at, dict(kid))
        types[o]['count'] += len(kids)


def enum_table(t, lines, x, where):
    """| Attribute | Values in order | Labels in order | Default |, one enumeration a line."""
    x += 1
    while x < len(lines) and lines[x].startswith('|'):
        c = base.cells(lines[x])
        if c and not set(''.join(c)) <= set('-: '):
            name = base.code(c[0], where)
            row = next((r for r in t['rows'] if r['name'] == name), None)
            if row is None:
                base.fail(where, f'enumeration of unknown attribute {name}')
            kind = row['kind']
            values = quoted_all(c[1]) if kind == 'enum string' else enum_numbers(kind, c[1],
                                                                                 where)
            labels = list(values) if c[2] == 'the values as text' else quoted_all(c[2])
            if base.parse_default(kind, c[3], where) != row['default']:
                base.fail(where, f'{name}: the default {c[3]} is not the row\'s')
            record_enum(t, name, values, labels, '', where)
        x += 1
    return x


def read_shared(lines, a, b):
    """Lists a section states once for its types: "Projection list (`projection`, ...)"."""
    shared = {}
    for x in range(a, b):
        m = re.match(r'^(?:- )?(?:The )?[\w -]*?\blist \((?:attribute )?`(\w+)`[^)]*\)(.*)$',
                     lines[x])
        if not m:
            continue
        where = f'list of {m.group(1)} (line {x + 1})'
        lists = lists_of_sentence('enum string', m.group(2), where)
        if lists is None:
            values, labels, _ = table_lists(lines, x + 1, 'enum string', where)
            lists = (values, labels) if values else None
        if lists:
            stated = re.search(r'\b(\d+|' + '|'.join(NUMBER_WORDS) + r') values\b', lines[x])
            if stated and count_of(stated.group(1)) != len(lists[0]):
                base.fail(where, f'{len(lists[0])} values read, {stated.group(1)} stated')
            shared[m.group(1)] = (lists[0], [base.ascii_label(v) for v in lists[1]])
    return shared


# Input kinds whose inputs are listed in a numbered table's pairs.
AFFECTING = {'bool', 'color', 'float', 'string', 'enum string', 'vec2', 'vec3'}


def rule_pairs(rows, surface_output):
    """The pattern every numbered table's pairs follow: vpshader to the surface output first,
    then every output by the listed inputs, both in creation order."""
    pairs = [['vpshader', surface_output]] if surface_output else []
    inputs = [r['name'] for r in rows if r['flow'] == 'in' and r['kind'] in AFFECTING
              and r['name'] != 'vpshader']
    return pairs + [[i, o['name']] for o in rows if o['flow'] == 'out' for i in inputs]
