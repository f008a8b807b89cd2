"""The generated attribute rows of the node types whose tables are converted
(data/rara_attributes.json): one constexpr row per line, shared enum pools, a pair table per
type, and each type's initialize() handing its rows to the table-driven routine.

Compound children are not rows here: the type's children builder makes them.
"""
import json
import os

KINDS = {'float': 'Float', 'int': 'Int', 'bool': 'Bool', 'string': 'String',
         'enum string': 'EnumString', 'enum int': 'EnumInt', 'enum float': 'EnumFloat',
         'color': 'Color', 'vec2': 'Vec2', 'vec3': 'Vec3', 'vec4': 'Vec4',
         'message': 'Message', 'message array': 'Message', 'compound': 'Compound',
         'compound array': 'Compound', 'xform': 'Xform', 'rotationScale': 'RotationScale'}
COMPONENTS = {'color': 3, 'vec2': 2, 'vec3': 3, 'vec4': 4}
# Types whose table holds an xform's three inputs under their own names, not only the scale.
XFORM_PARTS = {'korvelBumpMap'}


def load(data_dir, surface_types):
    """The converted types; their surface-shader step must agree with the records' base class."""
    path = os.path.join(data_dir, 'rara_attributes.json')
    if not os.path.exists(path):
        return []
    with open(path, encoding='utf-8') as f:
        types = json.load(f)['types']
    for t in types:
        if (t['surfaceShaderAt'] is not None) != (t['type'] in surface_types):
            raise SystemExit(f'{t["type"]}: the surface-shader step disagrees with its record')
    return types


def text(s):
    out = ''
    for b in s.encode('utf-8'):
        c = chr(b)
        if c in '\\"':
            out += '\\' + c
        elif 32 <= b < 127:
            out += c
        else:
            out += f'\\{b:03o}'
    return '"' + out + '"'


def num(v):
    return repr(float(v))


def applied(row):
    """Default and limits the call passes: widened ranges replace the stated ones; outputs get
    the rule's zeros and unit range."""
    r = dict(row)
    r.update({k: v for k, v in (row.get('widened') or {}).items() if k != 'reason'})
    if row['flow'] == 'out':
        if row['kind'] in ('float', 'int'):
            r.update({'default': 0, 'min': 0, 'max': 1, 'softMin': 0, 'softMax': 1})
        elif row['kind'] in COMPONENTS:
            r['default'] = [0] * COMPONENTS[row['kind']]
        elif row['kind'] == 'bool':
            r['default'] = bool(row['default'])
        elif row['kind'] == 'string':
            r['default'] = row['default'] or ''
    return r


class Pools:
    def __init__(self):
        self.texts, self.numbers = [], []
        self._text_at, self._number_at = {}, {}

    def _add(self, items, pool, index):
        key = tuple(items)
        if key not in index:
            index[key] = len(pool)
            pool.extend(items)
        return index[key]

    def add_texts(self, items):
        return self._add(items, self.texts, self._text_at)

    def add_numbers(self, items):
        return self._add([float(x) for x in items], self.numbers, self._number_at)


def row_line(t, r, pools):
    a = applied(r)
    kind = a['kind']
    values = [0.0] * 4
    if kind in COMPONENTS:
        values[:COMPONENTS[kind]] = a['default']
    elif kind in ('float', 'int', 'enum int', 'enum float'):
        values[0] = a['default']
    elif kind == 'bool':
        values[0] = 1 if a['default'] else 0
    limits = [a.get(k) or 0 for k in ('min', 'max', 'softMin', 'softMax')]
    default_text = a['default'] if kind in ('string', 'enum string') else ''
    enum_values, enum_labels, count = -1, -1, 0
    if a['values'] is not None:
        count = len(a['values'])
        if kind == 'enum string':
            enum_values = pools.add_texts(a['values'])
        else:
            enum_values = pools.add_numbers(a['values'])
        enum_labels = pools.add_texts(a['labels'])
    builder = 'nullptr'
    if kind in ('compound', 'compound array'):
        c = a['name']
        builder = (f'static_cast<ChildrenBuilder>(&{t["type"]}::create{c[0].upper()}{c[1:]}'
                   'Children)')
    int_limits = ', '.join(str(int(x)) for x in limits) if kind == 'int' else '0, 0, 0, 0'
    fields = [text(a['name']), text(a['nice']), f'AttrKind::{KINDS[kind]}',
              'true' if a['flow'] == 'in' else 'false', 'true' if a['array'] else 'false',
              '{' + ', '.join(num(v) for v in values) + '}',
              '{' + ', '.join(num(v) for v in limits) + '}', '{' + int_limits + '}',
              text(default_text), text(a['provider']) if a['provider'] else 'nullptr',
              str(enum_values), str(enum_labels), str(count), builder]
    return '    {' + ', '.join(fields) + '},'


def table_base(t):
    return 'k' + t['type'][len('korvel'):]


def source(types):
    pools = Pools()
    body = []
    for t in types:
        base = table_base(t)
        top = [r for r in t['rows'] if not r['parent']]
        body.append(f'constexpr AttributeRow {base}Rows[] = {{')
        body += [row_line(t, r, pools) for r in top]
        body += ['};']
        if t['affects']:
            body.append(f'constexpr AffectsPair {base}Pairs[] = {{')
            body += [f'    {{{text(a)}, {text(b)}, __LINE__}},' for a, b in t['affects']]
            body += ['};']
        pairs = f'{base}Pairs' if t['affects'] else 'nullptr'
        # The place counts the rows made here: compound children are their builder's.
        at = sum(1 for r in t['rows'][:t['surfaceShaderAt']] if not r['parent']) \
            if t['surfaceShaderAt'] is not None else -1
        output = text(t.get('surfaceShaderOutput', 'outColor'))
        parts = ', true' if t['type'] in XFORM_PARTS else ''
        body += [f'constexpr TypeRows {base}Type = {{{base}Rows, {len(top)}, {pairs}, '
                 f'{len(t["affects"])}, {at}, {output}, __FILE__, __LINE__{parts}}};', '']
    out = ['// Generated by korvel_rara/korvel_nodes/tools/make_rara_node_types.py: do not edit.',
           '// The attribute rows of the node types, in creation order.',
           '#include "node/attribute_init.h"', '#include "rara_node_types.h"', '',
           'namespace hl::korvel_rara::nodes {', 'namespace {', '']
    out.append(f'constexpr const char* kEnumTexts[] = {{')
    out += ['    ' + text(s) + ',' for s in pools.texts] or ['    "",']
    out += ['};', f'constexpr double kEnumNumbers[] = {{']
    out += ['    ' + num(v) + ',' for v in pools.numbers] or ['    0.0,']
    out += ['};', 'constexpr EnumPools kPools = {kEnumTexts, kEnumNumbers};', '']
    out += body
    out += ['}  // namespace', '']
    for t in types:
        base = table_base(t)
        surface = '&surfaceAttrs()' if t['surfaceShaderAt'] is not None else 'nullptr'
        out += [f'MStatus {t["type"]}::initialize() {{',
                f'    return initializeAttributes({base}Type, kPools, &info, attr(), {surface});',
                '}', '']
    out += ['}  // namespace hl::korvel_rara::nodes', '']
    return '\n'.join(out)
