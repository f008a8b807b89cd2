"""What each converted node type holds once registered, derived from the attribute data by the
factory's rules, and the host attribute table the engine's definitions are checked against.

The schema is laid out as the stand-in host dumps a type (attributes with their names, numeric
kind, flags, defaults, limits and children; the affects edges in order), plus the enum lists the
plug-in's registry records and the ranges the data widened.
"""
import json
import os

from attribute_rows import applied

FLOAT, INT, BOOL, FLOAT2, FLOAT3, DOUBLE, DOUBLE4, ADDRESS = 11, 7, 1, 12, 13, 14, 17, 18
VECTORS = {'vec2': (FLOAT2, FLOAT, 2), 'vec3': (FLOAT3, FLOAT, 3), 'vec4': (DOUBLE4, DOUBLE, 4)}


def host_flags(**changes):
    """A new attribute's flags, as the host makes it."""
    f = {'keyable': False, 'hidden': False, 'connectable': True, 'storable': True,
         'writable': True, 'readable': True, 'usedAsColor': False, 'affectsAppearance': False,
         'array': False, 'indexMatters': True, 'disconnectBehavior': 'nothing'}
    f.update(changes)
    return f


def factory_flags(nice, is_input, is_array, used_as_color=False):
    """The flags the factory gives every attribute it makes."""
    return host_flags(keyable=is_input, hidden=nice == 'Uv Filter Size', storable=is_input,
                      writable=is_input, readable=not is_input, usedAsColor=used_as_color,
                      affectsAppearance=True, array=is_array,
                      disconnectBehavior='delete' if is_array else 'reset')


def short_name(name):
    return {'uvCoord': 'uv', 'uvFilterSize': 'fs'}.get(name, name)


def entry(long_name, short, nice, kind, flags, numeric=None):
    e = {'longName': long_name, 'shortName': short, 'niceName': nice, 'kind': kind}
    if numeric is not None:
        e['numericType'] = numeric
    e['flags'] = flags
    return e


def numeric_attr(name, nice, numeric, is_input, is_array, default, limits):
    e = entry(name, short_name(name), nice, 'numeric', factory_flags(nice, is_input, is_array),
              numeric)
    e['default'] = [float(default)]
    if is_input and limits is not None:
        for key, v in zip(('min', 'max', 'softMin', 'softMax'), limits):
            e[key] = float(v)
    return e


def vector_attr(name, nice, kind, is_input, is_array, default):
    numeric, element, count = VECTORS[kind]
    lower = name.lower()
    axes = 'UVW' if ('uv' in lower if count == 2 else 'uvw' in lower) and count < 4 else 'XYZW'
    values = [float(v) for v in default] if is_input else [0.0] * count
    e = entry(name, short_name(name), nice, 'numeric', factory_flags(nice, is_input, is_array),
              numeric)
    e['default'] = values
    e['children'] = []
    for i in range(count):
        c = entry(name + 'XYZW'[i], short_name(name) + 'XYZW'[i], axes[i], 'numeric',
                  host_flags(connectable=False, hidden=True), element)
        c['default'] = [values[i]]
        e['children'].append(c)
    return e


def color_attr(name, nice, is_input, is_array, default):
    values = [float(v) for v in default] if is_input else [0.0] * 3
    e = entry(name, name, nice, 'numeric', factory_flags(nice, is_input, is_array, True), FLOAT3)
    e['default'] = values
    e['children'] = []
    for i, c in enumerate('RGB'):
        k = entry(name + c, name + c, c, 'numeric', factory_flags(c, is_input, False), FLOAT)
        k['default'] = [values[i]]
        e['children'].append(k)
    return e


def string_attr(name, nice, is_input, is_array, default):
    e = entry(name, short_name(name), nice, 'string', factory_flags(nice, is_input, is_array))
    e['default'] = default
    return e


def row_attrs(row, children):
    """The attributes one row makes: one, or three (xform) or two (rotationScale) vectors."""
    a = applied(row)
    kind, name, nice, is_input, is_array = a['kind'], a['name'], a['nice'], a['flow'] == 'in', \
        a['array']
    limits = [a['min'], a['max'], a['softMin'], a['softMax']]
    if kind == 'float':
        return [numeric_attr(name, nice, FLOAT, is_input, is_array, a['default'], limits)]
    if kind == 'int':
        return [numeric_attr(name, nice, INT, is_input, is_array,
                             a['default'] if is_input else 0, limits)]
    if kind in ('enum int', 'enum float'):
        lo, hi = min([0] + a['values']), max([1 if kind == 'enum int' else 0] + a['values'])
        numeric = INT if kind == 'enum int' else FLOAT
        return [numeric_attr(name, nice, numeric, is_input, is_array, a['default'],
                             [lo, hi, 0, 1])]
    if kind == 'bool':
        return [numeric_attr(name, nice, BOOL, is_input, is_array, 1 if a['default'] else 0,
                             None)]
    if kind in ('string', 'enum string'):
        return [string_attr(name, nice, is_input, is_array, a['default'])]
    if kind == 'color':
        return [color_attr(name, nice, is_input, is_array, a['default'])]
    if kind in VECTORS:
        return [vector_attr(name, nice, kind, is_input, is_array, a['default'])]
    if kind in ('message', 'message array'):
        return [entry(name, short_name(name), nice, 'message',
                      factory_flags(nice, is_input, is_array))]
    if kind in ('compound', 'compound array'):
        e = entry(name, short_name(name), nice, 'compound', factory_flags(nice, True, is_array))
        e['children'] = [x for c in children for x in row_attrs(c, [])]
        return e and [e]
    parts = [('Position', 0.0), ('Rotation', 0.0), ('Scale', 1.0)]
    if kind == 'rotationScale':
        parts = parts[1:]
    return [vector_attr(name + p, f'{nice} {p}', 'vec3', is_input, is_array, [v] * 3)
            for p, v in parts]


def light(long_name, short, numeric=None, default=None, children=None, kind='numeric'):
    e = entry(long_name, short, '', kind,
              host_flags(storable=False, hidden=True, readable=True, writable=False), numeric)
    if default is not None:
        e['default'] = default
    if children:
        e['children'] = children
    return e


def surface_shader_attrs():
    """normalCamera and lightDataArray, as the surface-shader set-up adds them."""
    normal = entry('normalCamera', 'n', '', 'numeric', host_flags(storable=False, hidden=True),
                   FLOAT3)
    normal['default'] = [1.0, 1.0, 1.0]
    normal['children'] = []
    for axis, short in zip('XYZ', ('nx', 'ny', 'nz')):
        c = entry('normalCamera' + axis, short, '', 'numeric', host_flags(storable=False), FLOAT)
        c['default'] = [1.0]
        normal['children'].append(c)

    def triple(long_name, short, suffixes, shorts):
        kids = [light(long_name + s, sh, FLOAT, [0.0]) for s, sh in zip(suffixes, shorts)]
        return light(long_name, short, FLOAT3, [0.0, 0.0, 0.0], kids)

    data = entry('lightDataArray', 'ltd', '', 'lightData',
                 host_flags(storable=False, hidden=True, array=True))
    data['children'] = [
        triple('lightDirection', 'ld', 'XYZ', ('ldx', 'ldy', 'ldz')),
        triple('lightIntensity', 'li', 'RGB', ('lir', 'lig', 'lib')),
        light('lightAmbient', 'la', BOOL, [1.0]), light('lightDiffuse', 'ldf', BOOL, [1.0]),
        light('lightSpecular', 'ls', BOOL, [0.0]),
        light('lightShadowFraction', 'lsf', FLOAT, [1.0]),
        light('preShadowIntensity', 'psi', FLOAT, [1.0]),
        light('lightBlindData', 'lbld', ADDRESS, kind='address')]
    return [normal, data]


SURFACE_EDGES = ['lightIntensityR', 'lightIntensityB', 'lightIntensityG', 'lightIntensity',
                 'normalCameraX', 'normalCameraY', 'normalCameraZ', 'normalCamera',
                 'lightDirectionX', 'lightDirectionY', 'lightDirectionZ', 'lightDirection',
                 'lightAmbient', 'lightSpecular', 'lightDiffuse', 'lightShadowFraction',
                 'preShadowIntensity', 'lightBlindData', 'lightDataArray']


def type_schema(t):
    rows = t['rows']
    # Every node type starts with the host's own "message".
    attrs = [entry('message', 'msg', '', 'message', host_flags(writable=False, storable=False))]
    affects = []
    top = [r for r in rows if not r['parent']]
    for i, r in enumerate(top):
        attrs += row_attrs(r, [c for c in rows if c['parent'] == r['name']])
    if t['surfaceShaderAt'] is not None:
        at = sum(1 for r in rows[:t['surfaceShaderAt']] if not r['parent'])
        added = 1 + sum(3 if r['kind'] == 'xform' else 2 if r['kind'] == 'rotationScale' else 1
                    for r in top[:at])
        attrs[added:added] = surface_shader_attrs()
        output = t.get('surfaceShaderOutput', 'outColor')
        affects += [[a, output] for a in SURFACE_EDGES]
    # The attribute table keeps a rotation-scale output's scale vector under its name.
    kept = {r['name']: r['name'] + 'Scale' for r in rows if r['kind'] == 'rotationScale'}
    affects += [[kept.get(a, a), kept.get(o, o)] for a, o in t['affects']]
    enums = {}
    for r in rows:
        if r['values'] is not None:
            values = [double_text(v) if r['kind'] == 'enum float' else str(v)
                      for v in r['values']]
            enums[r['name']] = {'values': values, 'labels': r['labels']}
    widened = [{'attribute': r['name'], **r['widened']} for r in rows if r.get('widened')]
    return {'typeName': t['type'], 'attributes': attrs, 'extensionAttributes': [],
            'affects': affects, 'enums': enums, 'widened': widened}


def double_text(v):
    """A double as the core string writes it: twelve decimals, the twelfth dropped after a 0,
    then trailing zeros and the point removed (0.00001 -> "0.00001", 1 -> "1")."""
    text = f'{v:.12f}'
    if text[-2] == '0':
        text = text[:-1]
    text = text.rstrip('0').rstrip('.')
    return text or '0'


def number_text(v):
    """Numbers as the tables write them: "1e11" from a billion up, else plain decimals."""
    if v == int(v):
        if abs(v) >= 1e9:
            mantissa, exponent = f'{v:e}'.split('e')
            return f'{float(mantissa):g}e{int(exponent)}'
        return str(int(v))
    return f'{v:.12f}'.rstrip('0')


def tsv_default(row):
    v = row['default']
    if v is None:
        return ''
    if isinstance(v, bool):
        return 'true' if v else 'false'
    if isinstance(v, str):
        return json.dumps(v, ensure_ascii=False)
    if isinstance(v, list):
        return ', '.join(number_text(float(x)) for x in v)
    return number_text(float(v))


def tsv_rows(t):
    out = []
    for r in t['rows']:
        name = r['name']
        if r['parent']:
            name = r['parent'] + '.' + name[len(r['parent']) + 1:]
        limits = [r[k] for k in ('min', 'max', 'softMin', 'softMax')]
        lim = ['' if x is None else number_text(float(x)) for x in limits]
        enum = ['', '']
        if r['values'] is not None:
            enum = [json.dumps([str(v) for v in r['values']], ensure_ascii=False),
                    json.dumps(r['labels'], ensure_ascii=False)]
        notes = []
        if r['base']:
            notes.append('base=' + r['base'])
        if r['provider']:
            notes.append('provider=' + r['provider'])
        out.append('\t'.join([t['engine'], name, r['flow'], r['kind'],
                              tsv_default(r) if r['flow'] == 'in' or r['kind'] in
                              ('bool', 'string') else '', *lim, r['nice'], *enum,
                              ' '.join(notes)]))
    return out


def dump_schema(schema):
    """One attribute (with its children) and four edges to a line."""
    def one(v):
        return json.dumps(v, ensure_ascii=False)
    out = ['{"types": [']
    for ti, t in enumerate(schema['types']):
        out.append(f' {{"typeName": {one(t["typeName"])},')
        out.append('  "attributes": [')
        out += ['   ' + one(a) + (',' if i + 1 < len(t['attributes']) else '')
                for i, a in enumerate(t['attributes'])]
        out.append('  ],')
        out.append(f'  "extensionAttributes": {one(t["extensionAttributes"])},')
        out.append('  "affects": [')
        edges = t['affects']
        out += ['   ' + ', '.join(one(e) for e in edges[i:i + 4]) +
                (',' if i + 4 < len(edges) else '') for i in range(0, len(edges), 4)]
        out.append('  ],')
        out.append('  "enums": {')
        names = list(t['enums'])
        out += [f'   {one(n)}: {one(t["enums"][n])}' + (',' if i + 1 < len(names) else '')
                for i, n in enumerate(names)]
        out.append('  },')
        out.append(f'  "widened": {one(t["widened"])}}}' +
                   (',' if ti + 1 < len(schema['types']) else ''))
    out.append(']}')
    return '\n'.join(out) + '\n'


def write(json_path, schema_path, tsv_path, old_tsv_path):
    with open(json_path, encoding='utf-8') as f:
        types = json.load(f)['types']
    schema = {'types': [type_schema(t) for t in types]}
    os.makedirs(os.path.dirname(os.path.abspath(schema_path)), exist_ok=True)
    with open(schema_path, 'w', encoding='utf-8', newline='') as f:
        f.write(dump_schema(schema))
    engines = {t['engine']: t for t in types}
    with open(old_tsv_path, encoding='utf-8') as f:
        old = f.read().split('\n')
    out, done = [], set()
    for line in old:
        if not line:
            continue
        engine = line.split('\t')[0]
        if line.startswith('#') or engine not in engines:
            out.append(line)
        elif engine not in done:
            out += tsv_rows(engines[engine])
            done.add(engine)
    for engine, t in engines.items():
        if engine not in done:
            out += tsv_rows(t)
    with open(tsv_path, 'w', encoding='utf-8', newline='') as f:
        f.write('\n'.join(out) + '\n')
