"""The third table notation: Attribute | Nice name | Kind | Flow | Default | Range | Soft range,
kind words in prose ("string enum", "child of `x`", ", array"), ranges as "low to high" or
"open", enumerations as bullets under the table ("value" "Label"; ...) and the affects pairs
computed by the rule unless the type's text states its own list.

Each type read here becomes the same record the other notations make; its pairs are carried in
'ownPairs'. Only the types named in CONVERTED are read; the others are still pending.
"""
import re

import rara_attribute_tables as base
import rara_numbered_tables as numbered

CONVERTED = (
    'korvelPbr',
    'korvelPlastic', 'korvelPolypropylene', 'korvelUrethane', 'korvelWater', 'korvelSubsurface',
    'korvelVolumetricMaterial',
    'korvelPrincipled', 'korvelUber',
    'korvelSheet', 'korvelScattering', 'korvelThinFilm',
    'korvelQuickMaterial', 'korvelRefMaterial',
    'korvelSpd', 'korvelSpectrum', 'korvelTemperature',
    'korvelTriplanar', 'korvelScratches', 'korvelRandomColor',
    'korvelRampInOut', 'korvelTexform', 'korvelRgbXform', 'korvelThicknessMap', 'korvelVoronoi',
    'korvelPercent', 'korvelRandomNumber', 'korvelScalarOp', 'korvelScalarToVector', 'korvelString',
    'korvelTimeSpan', 'korvelVectorOp', 'korvelVectorToScalar',
    'korvelSettings',
    'korvelPointLight', 'korvelSpotLight', 'korvelSkyDome', 'korvelSun',
    'korvelSensor', 'korvelSensorNoise', 'korvelThickLens', 'korvelThinLens', 'korvelReinhard',
    'korvelVisionTone',
    'korvelPlane', 'korvelPolygon', 'korvelRibbon', 'korvelSphere', 'korvelSpheres', 'korvelTerrain',
    'korvelScatter', 'korvelReference',
    'korvelRegion', 'korvelRenderFlags', 'korvelSmoothNormals', 'korvelSubdivision',
    'korvelShadowPass', 'korvelTangentPass', 'korvelUvPass', 'korvelZPass',
)
HEADER = ['Attribute', 'Nice name', 'Kind', 'Flow', 'Default', 'Range', 'Soft range']
# The type table's header: its last column names the section of each type.
TYPE_TABLE = ['Type', 'Base', 'Surface output']
KIND_WORDS = {'float': 'float', 'int': 'int', 'bool': 'bool', 'string': 'string',
              'message': 'message', 'color': 'color', 'vec2': 'vec2', 'vec3': 'vec3',
              'vec4': 'vec4', 'xform': 'xform', 'rotation-scale': 'rotationScale',
              'int enum': 'enum int', 'float enum': 'enum float', 'string enum': 'enum string',
              'compound': 'compound'}
OPEN = [-1e11, 1e11]
OWNER = re.compile(r'^`(korvel\w+)`')
STATED_ROWS = re.compile(r'\bcreates (\d+) attributes\b|\b(\d+) entries of its attribute table'
                         r'|^`\w+`: (\d+) (?:attributes|inputs)\b')
STATED_TOP = re.compile(r'\b(\d+) top-level inputs\b')
OWNER_LINE = re.compile(r' base |^`\w+`: \d+ (?:attributes|inputs|top-level inputs)\b')
ENUM_LINE = re.compile(r'^\s*(?:- )?`(\w+)`: (.*)$')
ENUM_HEAD = re.compile(r'^Enumeration `(\w+)`, (\d+) values\b')
VALUE_LABEL = re.compile(r'"([^"]*)" "([^"]*)"')
INT_VALUE_LABEL = re.compile(r'(?:^|; )(-?\d+) "([^"]*)"')
DEFAULT_SAID = re.compile(r'\b[Dd]efault (?:is )?"([^"]*)"')
NUMBER_WORDS = ['zero', 'one', 'two', 'three', 'four', 'five', 'six', 'seven', 'eight', 'nine',
                'ten', 'eleven', 'twelve', 'thirteen', 'fourteen', 'fifteen', 'sixteen',
                'seventeen', 'eighteen', 'nineteen', 'twenty']
COUNT = re.compile(r'\b(\d+|' + '|'.join(NUMBER_WORDS) + r') (?:pairs|calls)\b', re.I)
NAMES = re.compile(r'`(\w+)`')
# A string input whose factory is given an enumeration provider, and a list taken from another
# type's.
PROVIDER_SAID = re.compile(r'\b(?:enumeration-)?provider name(?::|; the name passed is)?'
                           r' "(\w+_enumValues)"')
COPIED = re.compile(r'^the (\w+) values and labels of `(korvel\w+)`\'s `(\w+)`, in the same order')
# Every converted type's own lists, for a list that names another type's.
LISTS = {}
QUIET = re.compile(r'((?:`\w+`(?:, | and |, and )?)+) affects? (?:no output|nothing)')


STATED_WORDS = re.compile(r'; (' + '|'.join(NUMBER_WORDS) + r') inputs?(?:\.\s*$|: the output-file)',
                          re.I)
# Types made of the shared output-file block, alone or with a row of another type's.
FILE_BLOCK_ONLY = re.compile(r'inputs: the output-file block and nothing else')
FILE_BLOCK_COPY = re.compile(r'the output-file block, then `(\w+)` exactly as in `(korvel\w+)`')


def count_of(word):
    return int(word) if word.isdigit() else NUMBER_WORDS.index(word.lower())


def dash(text):
    return text in ('-', '—', '')


def range_of(text, where, integer):
    if dash(text):
        return None
    if text == 'open':
        return [int(v) for v in OPEN] if integer else list(OPEN)
    m = re.fullmatch(r'(\S+) to (\S+)', text)
    if not m:
        base.fail(where, f'expected "low to high" or "open", found {text!r}')
    pair = [base.number(p, where, integer) for p in m.groups()]
    return pair if integer else [float(x) for x in pair]


def parse_row(c, where):
    if len(c) != 7:
        base.fail(where, f'{len(c)} cells, expected 7')
    name = base.code(c[0], where)
    words = [w.strip() for w in c[2].split(',')]
    kind = KIND_WORDS.get(words[0])
    if kind is None:
        base.fail(where, f'unknown kind {words[0]!r}')
    parent, is_array = None, False
    for w in words[1:]:
        m = re.fullmatch(r'child of `(\w+)`', w)
        if m:
            parent = m.group(1)
        elif w == 'array':
            is_array = True
        else:
            base.fail(where, f'unknown kind word {w!r}')
    if is_array and kind in ('message', 'compound'):
        kind += ' array'
    if parent and not name.startswith(parent + '_'):
        base.fail(where, f'child {name} does not start with its compound {parent}_')
    if c[3] not in ('in', 'out'):
        base.fail(where, f'flow must be in or out, found {c[3]!r}')
    default = c[4]
    if default.startswith('(') and default.endswith(')'):
        default = default[1:-1]
    row = {'name': name, 'nice': base.quoted(c[1], where), 'kind': kind, 'flow': c[3],
           'array': is_array, 'parent': parent,
           'default': None if dash(default) else base.parse_default(kind, default, where)}
    integer = kind in ('int', 'enum int')
    rng, soft = range_of(c[5], where, integer), range_of(c[6], where, integer)
    if row['flow'] == 'out' and (rng or soft):
        base.fail(where, 'an output takes no range')
    if row['flow'] == 'in' and kind in ('float', 'int') and \
            (rng is None or soft is None or row['default'] is None):
        base.fail(where, 'a numeric input needs a default, a range and a soft range')
    row['min'], row['max'] = rng if rng else (None, None)
    row['softMin'], row['softMax'] = soft if soft else (None, None)
    row.update({'provider': None, 'base': None, 'values': None, 'labels': None})
    return row


def check_type_table(lines, k, fname):
    """The table of every type with its base and surface output, against the node-type
    records."""
    records = base.read_records()
    j = k + 1
    while j < len(lines) and lines[j].startswith('|'):
        c = base.cells(lines[j])
        where = f'{fname}:{j + 1}'
        j += 1
        if c is None or set(''.join(c)) <= set('-: '):
            continue
        name = base.code(c[0], where)
        rec = records.get(name)
        if rec is None:
            base.fail(where, f'{name} has no node-type record')
        surface = rec['kind'] in base.SURFACE_KINDS
        if (c[1] == 'SurfaceShader') != surface:
            base.fail(where, f'{name}: base {c[1]} but record kind {rec["kind"]}')
        want = f'`{rec["output"]}`' if surface else '-'
        if c[2] != want:
            base.fail(where, f'{name}: surface output {c[2]}, the record gives {want}')


def read_lists(text_lines, lists, where):
    """Bullets (or one paragraph after an "Enumeration `x`, N values" line) of value-label
    pairs, with the default where the text gives it."""
    i = 0
    while i < len(text_lines):
        line = text_lines[i]
        m = ENUM_LINE.match(line)
        body, name, stated = None, None, None
        if m and (VALUE_LABEL.search(m.group(2)) or INT_VALUE_LABEL.match(m.group(2))
                  or re.fullmatch(r'"\w+"\.?', m.group(2))):
            name, body = m.group(1), m.group(2)
        m = m or re.match(r'^\s*- `(\w+)` (is (?:a plain string attribute|created through) .*)$',
                          line)
        said = m and PROVIDER_SAID.search(m.group(2))
        if body is None and said:
            name, body = m.group(1), f'"{said.group(1)}"'
        copy = m and COPIED.search(m.group(2))
        if body is None and copy:
            n, owner, of = copy.groups()
            src = LISTS.get(owner, {}).get(of)
            if not src or src[0] == 'provider' or len(src[0]) != count_of(n):
                base.fail(where, f'{m.group(1)}: {n} values of {owner}.{of} not found')
            d = DEFAULT_SAID.search(m.group(2))
            lists[m.group(1)] = (src[0], src[1], d.group(1) if d else None)
            i += 1
            continue
        mh = ENUM_HEAD.match(line)
        if mh:
            name, stated = mh.group(1), int(mh.group(2))
            head_default = DEFAULT_SAID.search(line)
            i += 1
            while i < len(text_lines) and not text_lines[i].strip():
                i += 1
            body = text_lines[i] if i < len(text_lines) else ''
            if head_default:
                body += f' The default is "{head_default.group(1)}".'
        i += 1
        if body is None:
            continue
        provider = re.fullmatch(r'"(\w+_enumValues)"\.?', body.strip())
        if provider:
            lists[name] = ('provider', provider.group(1))
            continue
        first = body.split('. ')[0] if '. ' in body else body
        found = INT_VALUE_LABEL.findall(first) if INT_VALUE_LABEL.match(first) else \
            VALUE_LABEL.findall(first)
        if stated is not None and stated != len(found):
            base.fail(where, f'{name}: {len(found)} values read, {stated} stated')
        d = DEFAULT_SAID.search(body)
        lists[name] = ([v for v, _ in found], [base.ascii_label(lab) for _, lab in found],
                       d.group(1) if d else None)


def later_shared_lists(lines, start):
    """Lists given once after the last of the types that share them ("Enumerations of both
    lenses:"), up to the end of the section."""
    lists = {}
    x = start
    while x < len(lines) and not numbered.SECTION.match(lines[x]):
        if re.match(r'^Enumerations of (?:both|all)\b', lines[x]):
            y = x + 1
            while y < len(lines) and not lines[y].startswith(('`', '|', '#', '**')):
                y += 1
            read_lists(lines[x + 1:y], lists, f'line {x + 1}')
            x = y
        else:
            x += 1
    return lists


def stated_pairs(rows, surface_output, text, where):
    """The pairs the type's text states, or None where it leaves them to the rule."""
    outputs = [r['name'] for r in rows if r['flow'] == 'out']
    pairs = []
    m = re.search(r'`(\w+)` is affected by (.+?), declared in this order', text)
    if m:
        return [[i, m.group(1)] for i in NAMES.findall(m.group(2))]
    m = re.search(r'each affect `(\w+)`, set up in creation order, `vpshader` first: (.+?)\. ',
                  text + ' ')
    if m:
        return [[i, m.group(1)] for i in NAMES.findall(m.group(2))]
    m = re.search(r'each of ((?:`\w+`(?:, | and )?)+), in this order, is affected by'
                  r' ((?:`\w+`(?:, | and )?)+), in this order', text)
    if m:
        return [[i, o] for o in NAMES.findall(m.group(1)) for i in NAMES.findall(m.group(2))]
    m = re.search(r'`vpshader` affects `(\w+)`', text)
    if m:
        pairs.append(['vpshader', m.group(1)])
    for pat, targets in (
            (r'for each of the (\d+) outputs in the creation order above, the \w+ inputs (.+?),'
             r' in that order, affect it', None),
            (r'[Ff]irst for `(\w+)` and then for `(\w+)`, the \w+ inputs (.+?), in that order,'
             r' affect it', 2),
            (r'[Ff]or `(\w+)`, then for `(\w+)`: each of the \d+ inputs (.+?) \(creation order\)'
             r' affects that output', 2),
            (r'The \w+ inputs (.+?) affect every output', 0),
            (r'[;.] ((?:`\w+`(?:, | and )?)+) affect every output', 0)):
        mm = re.search(pat, text)
        if not mm:
            continue
        if targets is None:
            if int(mm.group(1)) != len(outputs):
                base.fail(where, f'{mm.group(1)} outputs stated, {len(outputs)} found')
            outs, ins = outputs, mm.group(2)
        elif targets == 2:
            outs, ins = [mm.group(1), mm.group(2)], mm.group(3)
        else:
            outs, ins = outputs, mm.group(1)
        return pairs + [[i, o] for o in outs for i in NAMES.findall(ins)]
    m = re.search(r'Then `(\w+)` affects each of the (\d+) outputs', text)
    if m:
        if int(m.group(2)) != len(outputs):
            base.fail(where, f'{m.group(2)} outputs stated, {len(outputs)} found')
        return pairs + [[m.group(1), o] for o in outputs]
    return None


def parse(path, lines, types, order):
    fname = path.rsplit('/', 1)[-1]
    tables = [k for k, x in enumerate(lines) if base.cells(x) == HEADER]
    for k, x in enumerate(lines):
        row = base.cells(x)
        if row and len(row) == 4 and row[:3] == TYPE_TABLE:
            check_type_table(lines, k, fname)
    shared, block, file_block = {}, [], []
    for ti, k in enumerate(tables):
        owner, stated, stated_top, with_block, with_file_block = None, None, None, False, False
        above = next((lines[j] for j in range(k - 1, 0, -1) if lines[j].strip()), '')
        for j in range(k - 1, (tables[ti - 1] if ti else 0), -1):
            m = OWNER.match(lines[j])
            if m and OWNER_LINE.search(lines[j]):
                with_block = 'then the spectral output block' in lines[j]
                with_file_block = 'the output-file block, then:' in lines[j]
                owner = m.group(1)
                mm = STATED_ROWS.search(lines[j])
                stated = int(next(g for g in mm.groups() if g)) if mm else None
                mw = STATED_WORDS.search(lines[j])
                stated = count_of(mw.group(1).lower()) if mw and stated is None else stated
                mt = STATED_TOP.search(lines[j])
                stated_top = int(mt.group(1)) if mt else None
                break
        # What follows the table up to the next type, table or section.
        end = next((x for x in range(k + 2, len(lines))
                    if OWNER.match(lines[x]) and x > k + 2 and OWNER_LINE.search(lines[x])
                    or base.cells(lines[x]) == HEADER or (numbered.SECTION.match(lines[x]) or lines[x].startswith('**'))),
                   len(lines))
        start = (tables[ti - 1] + 2) if ti else 0
        read_lists(lines[start:k], shared, f'{fname}:{k + 1}')
        if owner is None and 'the output-file block' in above:
            file_block = numbered.table_rows(lines, k, fname, 'output-file block row',
                                             parse_row)[0]
            continue
        if owner is None and 'output block' in above:
            # Outputs that several types end with, each after its own inputs.
            block = numbered.table_rows(lines, k, fname, 'output block row', parse_row)[0]
            continue
        if owner is None or owner not in CONVERTED:
            continue
        where = f'{fname}:{k + 1}'
        if owner in types:
            base.fail(where, f'{owner} defined twice')
        rows, j = numbered.table_rows(lines, k, fname, f'{owner} row', parse_row)
        if with_block:
            if not block:
                base.fail(where, f'{owner} ends with an output block that no table gives')
            rows += [dict(r) for r in block]
        if with_file_block:
            if not file_block:
                base.fail(where, f'{owner} starts with an output-file block that no table gives')
            rows = [dict(r) for r in file_block] + rows
        if stated is not None and stated != len(rows):
            base.fail(f'{owner} ({where})', f'{len(rows)} attributes read, {stated} stated')
        top = sum(1 for r in rows if not r['parent'] and r['flow'] == 'in')
        if stated_top is not None and stated_top != top:
            base.fail(f'{owner} ({where})', f'{top} top-level inputs read, {stated_top} stated')
        own = {}
        read_lists(lines[j:end], own, where)
        for name, src in later_shared_lists(lines, end).items():
            own.setdefault(name, src)
        LISTS[owner] = own
        for r in rows:
            src = own.get(r['name']) or shared.get(r['name'])
            if r['kind'] == 'string' and src and src[0] == 'provider':
                r['provider'] = src[1]
            elif r['kind'] in numbered.ENUM_KINDS:
                if not src or src[0] == 'provider':
                    base.fail(f'{owner}.{r["name"]}', 'enum values not found')
                values, labels, said = src
                if r['default'] is None:
                    r['default'] = said
                elif said is not None and said != r['default'] and r['name'] in own:
                    base.fail(f'{owner}.{r["name"]}',
                              f'the list says default "{said}", the table "{r["default"]}"')
                r['values'] = base.typed_values(r['kind'], values, where)
                r['labels'] = labels
        text = ' '.join(x.strip() for x in lines[j:end])
        if 'attributeAffects' not in text:
            # The declarations may be told once, further down the section.
            later = next((x for x in lines[end:] if numbered.SECTION.match(x)
                          or f'`{owner}` makes its attributeAffects' in x), '')
            text += ' ' + ('' if numbered.SECTION.match(later) else later.strip())
        at = text.find('attributeAffects')
        # A type without outputs can have no pairs, whether or not its text says so.
        if at < 0 and any(r['flow'] == 'out' for r in rows):
            base.fail(f'{owner} ({where})', 'no attributeAffects statement')
        text = text[at:] if at >= 0 else ''
        t = {'type': owner, 'engine': None, 'count': len(rows), 'rows': rows, 'lists': {},
             'relations': None, 'line': where}
        rec = base.read_records().get(owner)
        surface = rec['output'] if rec and rec['kind'] in base.SURFACE_KINDS else None
        rule = numbered.rule_pairs(rows, surface)
        pairs = stated_pairs(rows, surface, text, f'{owner} pairs ({where})')
        if pairs is None:
            pairs = rule
        m = COUNT.search(text)
        if m and count_of(m.group(1)) != len(pairs):
            base.fail(f'{owner} pairs ({where})', f'{len(pairs)} pairs read, {m.group(1)} stated')
        names = {r['name'] for r in rows}
        for mm in QUIET.finditer(text):
            for n in NAMES.findall(mm.group(1)):
                if any(n == p[0] for p in pairs):
                    base.fail(f'{owner} pairs ({where})', f'{n} is said to affect no output')
        for p in pairs:
            for n in p:
                if n not in names:
                    base.fail(f'{owner} pairs ({where})', f'pair names unknown attribute {n}')
        t['ownPairs'] = pairs
        types[owner] = t
        order.append(owner)
    file_block_types(lines, fname, file_block, types, order)


def file_block_types(lines, fname, file_block, types, order):
    """Input-only types without a table of their own: the output-file block, alone or followed
    by one row (with its list) of a type read before."""
    for k, line in enumerate(lines):
        m = OWNER.match(line)
        only, copy = FILE_BLOCK_ONLY.search(line), FILE_BLOCK_COPY.search(line)
        if not m or m.group(1) not in CONVERTED or not (only or copy):
            continue
        owner, where = m.group(1), f'{fname}:{k + 1}'
        if owner in types:
            base.fail(where, f'{owner} defined twice')
        if not file_block:
            base.fail(where, f'{owner} is the output-file block that no table gives')
        # The block's rows as a type read before holds them, its lists resolved.
        names = [r['name'] for r in file_block]
        done = next((types[n]['rows'][:len(names)] for n in reversed(order)
                     if [r['name'] for r in types[n]['rows'][:len(names)]] == names), None)
        if done is None:
            base.fail(where, f'{owner}: no type read before holds the output-file block')
        rows = [dict(r) for r in done]
        if copy:
            name, other = copy.groups()
            src = [r for r in types.get(other, {}).get('rows', []) if r['name'] == name]
            if not src:
                base.fail(where, f'{owner}: {other}.{name} not found')
            rows.append(dict(src[0]))
        mw = STATED_WORDS.search(line) or re.search(
            r'; (' + '|'.join(NUMBER_WORDS) + r') inputs\b', line)
        if not mw or count_of(mw.group(1).lower()) != len(rows):
            base.fail(where, f'{owner}: {len(rows)} attributes read, the count stated differs')
        if any(r['flow'] == 'out' for r in rows):
            base.fail(where, f'{owner}: an input-only type with an output')
        types[owner] = {'type': owner, 'engine': None, 'count': len(rows), 'rows': rows,
                        'lists': {}, 'relations': None, 'line': where, 'ownPairs': []}
        order.append(owner)
