#!/usr/bin/env python3
"""Complete korvel_nodes.knd from the node types' own definitions (outputs, layouts,
labels, help texts and the inputs the host attribute tables cannot give).

Each step is idempotent: it sets members, it never appends twice. Run it, then
check_knd.py. Usage: complete_knd.py [KND]
"""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import knd_io  # noqa: E402
from check_knd import ancestors, bases_of  # noqa: E402
import node_texts  # noqa: E402

S = {'type': 'string'}
REAL = {'type': 'real'}


def set_member(d, key, value, after=None):
    """Set d[key], placing a new key after the given keys (keeps the usual member order)."""
    if key in d:
        d[key] = value
        return
    order = ['bases', 'abstract', 'internal', 'svgIcon', 'label', 'help', 'inputs', 'outputs',
             'layout']
    items = list(d.items())
    pos = len(items)
    if key in order:
        rank = order.index(key)
        for i, (k, _) in enumerate(items):
            if k in order and order.index(k) > rank:
                pos = i
                break
    items.insert(pos, (key, value))
    d.clear()
    d.update(items)


def set_outputs(doc, t, outs):
    cur = dict(doc[t].get('outputs') or {})
    cur.update(outs)
    set_member(doc[t], 'outputs', cur)


def drop(doc, t, key, names=None):
    d = doc[t]
    if key not in d:
        return
    if names is None:
        del d[key]
        return
    for n in names:
        d[key].pop(n, None)
    if not d[key]:
        del d[key]


PATH_OUTS = {'outDir': S, 'outFile': S, 'outExt': S, 'outPath': S}
PATH_EXTS = ['.ksa', '.ksx', '.ksz', '.ksi', '.png', '.jpg', '.jpeg', '.bmp', '.tga', '.tif',
             '.tiff', '.iff', '.dpx', '.exr', '.hdr', '.txt', '.yml', '.ies', '.ldt', '.ocio', '*']
IMAGE_EXTS = ['.png', '.jpg', '.jpeg', '.bmp', '.tga', '.tif', '.tiff', '.iff', '.dpx', '.exr',
              '.hdr', '*']


def outputs(doc):
    # path carries the four path outputs; inputPath and outputPath add nothing.
    set_outputs(doc, 'path', PATH_OUTS)
    drop(doc, 'inputPath', 'outputs')
    drop(doc, 'outputPath', 'outputs')
    # smart types that declare outNode again
    set_outputs(doc, 'refNode', {'outNode': S})
    set_outputs(doc, 'carPaint', {'outNode': S})
    set_outputs(doc, 'quickMaterial', {'outColor': {'type': 'rgba'}})
    pbr = {'outColor': {'type': 'rgba'}, 'outNode': S}
    pbr.update(doc['pbr'].get('outputs') or {})
    doc['pbr']['outputs'] = {}
    set_outputs(doc, 'pbr', pbr)
    set_outputs(doc, 'complexIor', {
        'outValue': {'type': 'real', 'help': {'en': 'This is really just a fake output for '
                     'connecting to scalar inputs like dielectric:IOR.'}},
        'outColor': {'type': 'rgba', 'help': {'en': 'This is really just a fake output for '
                     'connecting to rgba inputs like conductor:reflectance.'}},
        'outIorN': {'type': 'vec2d[]', 'help': {'en': 'Provides a buffer of vec2d { wavelength, n }.'}},
        'outIorK': {'type': 'vec2d[]', 'help': {'en': 'Provides a buffer of vec2d { wavelength, k }.'}},
        'outErcCols': {'type': 'uint'}, 'outErc': {'type': 'vec2d[]'},
        'outIrcCols': {'type': 'uint'}, 'outIrc': {'type': 'vec2d[]'},
        'outTCCols': {'type': 'uint'}, 'outTC': {'type': 'vec2d[]'},
        'outHaveTabulatedData': {'type': 'bool'}})
    set_outputs(doc, 'spd', {'outSpectrum': {'type': 'vec2d[]', 'help': {
        'en': 'Provides a buffer of vec2d { wavelength, value } where the unit of value is '
              'specified in the SPD data.'}}})
    set_outputs(doc, 'spectrum', {'outPoints': {'type': 'vec2d[]', 'help': {
        'en': 'Pass the points to another node.'}}})
    set_outputs(doc, 'temperature', {'outSpectrum': {'type': 'vec2d[]'}})
    set_outputs(doc, 'gratingFilter', {'outBuffer': {'type': 'byte[]'}})
    set_outputs(doc, 'displacementMap', {'outNormal': {'type': 'vec3'},
                                         'outDisplacement': {'type': 'vec3'}})
    set_outputs(doc, 'voronoi', {'outValue': REAL, 'outVector': {'type': 'vec3'},
                                 'outVectorInv': {'type': 'vec3'}})
    set_outputs(doc, 'defaultUVs', {f'uv{i}': {'type': 'vec2'} for i in range(16)})
    set_outputs(doc, 'namedUV', {'uv': {'type': 'vec2'}})
    set_outputs(doc, 'impactInfo', {'tangentFrame': {'type': 'mat3'}, 'bboxMin': {'type': 'pos3'},
                                    'bboxMax': {'type': 'pos3'}})


def path_inputs(doc):
    set_member(doc['path'], 'inputs', {
        'dir': {'type': 'string', 'value': ''}, 'file': {'type': 'string', 'value': ''},
        'ext': {'type': 'string', 'value': '.ksa', 'enum': {'values': PATH_EXTS}}})
    drop(doc, 'inputPath', 'inputs')
    drop(doc, 'outputPath', 'inputs')
    for t in ('inputImagePath', 'outputImagePath'):
        set_member(doc[t], 'inputs', {'ext': {'type': 'string', 'value': '.png',
                                              'enum': {'values': IMAGE_EXTS}}})


def H(text, layout, expand=True):
    item = {'header': {'en': text}}
    if not expand:
        item['expand'] = False
    item['layout'] = layout
    return item


def O(name, layout, expand=True):
    item = {'object': name}
    if not expand:
        item['expand'] = False
    item['layout'] = layout
    return item


COMMON = {'header': 'Common', 'base': 'material'}
MAPPING = {'header': 'Mapping', 'base': 'texture3d'}
REFERENCE = {'header': 'Reference', 'base': 'refNode'}

SOLAR_SECTIONS = [{'header': h, 'base': 'solarContext'}
                  for h in ('Date & Time', 'Location', 'Overrides')]

# Layouts the node types' own definitions give.
LAYOUTS = {
    'path': ['dir', 'file', 'ext'],
    'texture': ['uvCoord'],
    'texture3d': [H('Mapping', ['uvCoord', 'projection', 'space', 'xform'])],
    'material': [H('Common', ['opacity', 'normal', 'bevel', '-', 'priority', 'id'], False)],
    'refNode': [H('Reference', ['node', 'dir', 'file', 'ext'])],
    'refMaterial': [REFERENCE, COMMON],
    'randomColor': [],
    'noise': ['scale', 'octaves', 'amplitude', 'lacunarity', 'persistence', 'range', 'offset',
              H('Mapping', ['space', 'xform'])],
    'triplanar': ['xAxis', 'yAxis', 'zAxis', 'blend'],
    'reference': ['dir', 'file', 'ext', 'material', H('Visibility', ['visibility', 'renderFlags']),
                  O('steps', ['xform'])],
    'principled': [COMMON,
                   O('base', ['weight', 'color', '-', 'metallic', 'metallicRoughness']),
                   O('specular', ['weight', 'ior', 'roughness']),
                   O('transmission', ['weight', 'color', 'depth', 'ior', 'roughness'], False),
                   O('subsurface', ['weight', 'color', 'radius', 'scale', 'anisotropy'], False)],
    'uber': [COMMON,
             O('base', ['weight', 'color', 'diffuseRoughness', '-', 'metallic', 'metallicRoughness',
                        'anisotropy', 'rotation']),
             O('specular', ['weight', 'ior', '-', 'roughness', 'anisotropy', 'rotation']),
             O('transmission', ['weight', 'color', 'depth', 'ior', '-', 'roughness', 'anisotropy',
                                'rotation', '-', 'dispersion', 'abbe'], False),
             O('subsurface', ['weight', 'color', 'radius', 'scale', 'anisotropy'], False),
             O('thinMedium', ['weight', 'color', 'substrate', '-', 'albedo', 'scattering',
                              'anisotropy'], False),
             O('thinFilm', ['thickness', 'ior', 'applyTo'], False)],
    'carPaint': [H('Common', ['opacity', 'bevel', '-', 'priority', 'id'], False),
                 H('Car Paint', ['color', 'metallic', 'roughness', 'candy']),
                 O('flakes', ['strength', 'size', 'density', 'deviation'], False),
                 O('orangePeel', ['strength', 'size', 'smoothness', 'randomness'], False),
                 O('scratches', ['size', 'width', 'depth'], False)],
    'pbr': [H('Common', ['opacity', 'bevel', '-', 'priority', 'id'], False),
            H('PBR', ['dir', 'file', 'ext', 'specularity', 'interpolation']),
            H('Color', ['rgbXform', 'variation', 'borderColor']),
            H('Bump & Normal', ['normal', '-', 'normalStrength', 'normalFlipRed',
                                'normalFlipGreen']),
            H('Mapping', ['uvCoord', 'projection', 'space', 'xform']),
            O('overrides', ['opacity', 'color', '-', 'roughness', 'metallic', '-', 'specular',
                            'glossiness', '-', 'aniso', 'anisoRotation', '-', 'bump', 'normal',
                            'displacement', '-', 'emission', 'scattering', 'ao'], False)],
    'quickMaterial': [COMMON, H('Quick', ['type']), H('Diffuse', ['color', 'topcoat']),
                      H('Plastic', ['color', 'roughness', 'specularity', 'translucence']),
                      H('Ceramic', ['color', 'roughness', 'specularity', 'translucence']),
                      H('Metal', ['color', 'roughness', 'metalAnisotropy', 'metalRotation',
                                  'topcoat']),
                      H('Glass', ['color', 'roughness', 'glassIor', 'glassDepth']),
                      H('Gem', ['gemType', '---', 'color', 'gemIor']),
                      H('ArchGlass', ['color', 'archGlassIor', 'archGlassFilmWeight',
                                      'archGlassFilmColor']),
                      H('Liquid', ['color', 'liquidIor', 'liquidDepth']),
                      H('Emitter', ['color', 'emitterUnit', 'emitterEnergy']),
                      H('Leaf', ['color', 'roughness', 'specularity', 'translucence', 'leafHue',
                                 'leafSaturation'])],
    'glass': [COMMON, H('Glass', ['color', 'roughness', 'ior'])],
    'water': [COMMON, H('Water', ['color'])],
    'ceramic': [COMMON, H('Ceramic', ['color', 'roughness', 'specularity'])],
    'plastic': [COMMON, H('Plastic', ['color', 'roughness', 'specularity'])],
    'metal': [COMMON, H('Metal', ['type', 'color', 'roughness'])],
    'urethane': [COMMON, H('Urethane', ['color', 'translucence', 'roughness'])],
    'polypropylene': [COMMON, H('Polypropylene', ['color', 'transparency', 'roughness'])],
    'complexIor': [H('Complex IOR', ['type', 'ignoreK', '----', 'dir', 'file', 'ext', 'data'])],
    'spd': ['type', '----', 'path', 'data', 'uvCoord'],
    'location': ['city', 'latitude', 'longitude'],
    'solarContext': [H('Date & Time', ['day', 'month', '-', 'hour', 'minute', 'useDst']),
                     H('Location', ['city', 'latitude', 'longitude', 'rotation']),
                     H('Overrides', ['direction', 'dateTime', 'location'])],
    'gratingFilter': ['type', 'rotation',
                      H('Lines', ['opacity', 'lineThickness', 'lineSpacing', 'randomLines'])],
    'spectrum': ['points'],
    'skyDome': ['turbidity', 'groundAlbedo', 'lowerDome', 'sunShadows'] + SOLAR_SECTIONS,
    'sun': ['multiplier', 'size'] + SOLAR_SECTIONS,
    'temperature': ['value'],
}

# Bases whose layout sections derived layouts take by reference.
SECTIONS = {'material': COMMON, 'texture3d': MAPPING, 'refNode': REFERENCE}


def is_buffer(d):
    t = d.get('type') or ''
    return t.endswith('[]') and t not in ('node[]', 'object[]')


def input_items(name, d):
    """A layout item for one input: object inputs open their sub-inputs."""
    if d.get('type') in ('object', 'object[]') and d.get('inputs'):
        return O(name, [input_items(n, x) for n, x in d['inputs'].items()
                        if not n.startswith('_') and not is_buffer(x)])
    return name


# Inputs the render build connects itself; editors do not show them.
HIDDEN = {'tangentFrame'}


def generated_layout(doc, t):
    """Inherited inputs first (a base's section by reference), then the type's own."""
    items, seen = [], set()
    for a in ancestors(doc, t):
        if a in SECTIONS:
            items.append(SECTIONS[a])
            seen.update(n for n in effective_inputs(doc, a))
    own = doc[t].get('inputs') or {}
    for a in ancestors(doc, t) + [t]:
        for n, d in (doc[a].get('inputs') or {}).items():
            if n in seen or n in HIDDEN or n.startswith('_') or (a != t and n in own):
                continue
            seen.add(n)
            item = input_items(n, effective_inputs(doc, t).get(n, d))
            if isinstance(item, dict) and not item['layout']:
                continue  # an object holding only buffers has nothing to show
            items.append(item)
    return items


def effective_inputs(doc, t):
    acc = {}
    for a in ancestors(doc, t) + [t]:
        for n, d in (doc[a].get('inputs') or {}).items():
            cur = dict(acc.get(n, {}))
            subs = dict(cur.get('inputs') or {})
            cur.update(d)
            if subs and d.get('inputs'):
                # nested inputs extend the base's, as the reader merges them
                merged = {k: dict(subs.get(k, {}), **x) for k, x in d['inputs'].items()}
                merged.update((k, x) for k, x in subs.items() if k not in merged)
                cur['inputs'] = merged
            acc[n] = cur
    return acc


def layouts(doc):
    for t, d in doc.items():
        if t == 'libInfo':
            continue
        if t in LAYOUTS:
            set_member(d, 'layout', LAYOUTS[t])
        elif not d.get('abstract') and d.get('inputs'):
            set_member(d, 'layout', generated_layout(doc, t))


def buffer_inputs(doc):
    """Inputs whose types (buffers, mat3) the host tables could not carry."""
    ins = dict(doc['spectrum'].get('inputs') or {})
    ins['points'] = {'type': 'vec2d[]'}
    ins.setdefault('data', {'type': 'string', 'value': ''})
    set_member(doc['spectrum'], 'inputs', ins)


def input_fixes(doc):
    """Where the node types' own definitions disagree with the host tables, they hold."""
    ins = doc['material']['inputs']
    ins['preview'] = {'type': 'object', 'inputs': {
        'buf': {'type': 'rgb8[]'}, 'xres': {'type': 'uint'}, 'yres': {'type': 'uint'},
        'bpp': {'type': 'uint'}, 'scene': {'type': 'string', 'value': ''}}}
    nt = dict(doc['normalTexture'].get('inputs') or {})
    nt['tangentFrame'] = {'type': 'mat3'}
    set_member(doc['normalTexture'], 'inputs', nt)
    ci = doc['complexIor']['inputs']
    for n in ('ercCols', 'ircCols', 'tcCols'):
        ci[n]['type'] = 'uint'
    for n in ('ercData', 'ircData', 'tcData', 'iorN', 'iorK'):
        ci[n] = {'type': 'vec2d[]'}
    ci['ignoreK']['help'] = {'en': 'This indicates that a node using this complex IOR should use '
                             'only the N values and ignore the K values, for instance with a '
                             'dielectric, allowing the transmittance color to be used while '
                             'still using the reflection response of the IOR data.'}
    # the bitmap texture's size is unsigned, and its pixels come in one of four buffers
    bt = dict(doc['bitmapTexture'].get('inputs') or {})
    for n in ('xRes', 'yRes'):
        bt[n]['type'] = 'uint'
    for n, t in (('ldrRgb', 'rgb8[]'), ('ldrRgba', 'rgba8[]'), ('hdrRgb', 'vec3f[]'),
                 ('hdrRgba', 'vec4f[]')):
        bt[n] = {'type': t}
    set_member(doc['bitmapTexture'], 'inputs', bt)
    doc['noise']['inputs']['octaves']['type'] = 'uint'
    # a geometry's modifiers are an array of modifier nodes
    for t, d in doc.items():
        m = (d.get('inputs') or {}).get('modifiers') if isinstance(d, dict) else None
        if m and m.get('type') == 'node':
            m['type'] = 'node[]'


def merge_keys(d, keys):
    """Set definition keys; language maps and enumerations gain entries, others are replaced."""
    for k, v in keys.items():
        if k in ('label', 'help', 'enum') and isinstance(v, dict) and isinstance(d.get(k), dict):
            cur = dict(d[k])
            for lk, lv in v.items():
                if isinstance(lv, dict) and isinstance(cur.get(lk), dict):
                    cur[lk] = dict(cur[lk], **lv)
                else:
                    cur[lk] = lv
            d[k] = cur
        else:
            d[k] = v


def member_at(doc, t, key, path, pending=None):
    """The input or output definition at a dotted path of a type, created where missing."""
    table = dict(doc[t].get(key) or {})
    set_member(doc[t], key, table)
    parts = path.split('.')
    d = table
    for i, p in enumerate(parts):
        if p not in d:
            if i == len(parts) - 1 and 'type' not in (pending or {}):
                raise KeyError(f'{t}.{path}: no such {key[:-1]} to set keys on')
            d[p] = {'type': 'object'} if i < len(parts) - 1 else {}
        if i < len(parts) - 1:
            d = d[p].setdefault('inputs', {})
    return d[parts[-1]]


def texts(doc):
    """Type labels and help texts, and the input and output keys the types' own definitions
    give (labels, help texts, accepted node types, precision, step, units)."""
    for t, members in node_texts.ACCEPTS.items():
        for path, types in members.items():
            merge_keys(member_at(doc, t, 'inputs', path), {'accepts': types})
    for t, m in node_texts.TYPE_TEXTS.items():
        for k, v in m.items():
            set_member(doc[t], k, v)
    for key, table in (('inputs', node_texts.INPUT_KEYS), ('outputs', node_texts.OUTPUT_KEYS)):
        for t, members in table.items():
            for path, keys in members.items():
                merge_keys(member_at(doc, t, key, path, keys), keys)


def enum(pairs, **extra):
    d = {'values': [v for v, _ in pairs], 'labels': {'en': [lab for _, lab in pairs]}}
    d.update(extra)
    return d


PROJECTIONS = [('surface', 'Surface'), ('cubic', 'Cubic'), ('planar', 'Planar'),
               ('spherical', 'Spherical'), ('cylindrical', 'Cylindrical'), ('screen', 'Screen'),
               ('screenFit', 'Screen Fit')]
IOR_PRESETS = [
    ('path', 'Use Path'),
    ('data', 'Use Data'),
    ('aluminum', 'Metal - Aluminum'),
    ('brass', 'Metal - Brass'),
    ('copper', 'Metal - Copper'),
    ('gold', 'Metal - Gold'),
    ('iron', 'Metal - Iron'),
    ('lead', 'Metal - Lead'),
    ('mercury', 'Metal - Mercury'),
    ('platinum', 'Metal - Platinum'),
    ('silver', 'Metal - Silver'),
    ('titanium', 'Metal - Titanium'),
    ('bk7', 'Glass - N-BK 7 Optical (crown)'),
    ('baf10', 'Glass - N-BAF10 Optical (flint)'),
    ('soda_lime_green', 'Glass - Soda-lime (green)'),
    ('soda_lime_clear', 'Glass - Soda-lime (clear)'),
    ('soda_lime_grey', 'Glass - Soda-lime (grey)'),
    ('soda_lime_bronze', 'Glass - Soda-lime (bronze)'),
    ('water', 'Liquid - Water'),
    ('acetone', 'Liquid - Acetone'),
    ('benzene', 'Liquid - Benzene'),
    ('cellulose', 'Plastic - Cellulose'),
    ('nas21', 'Plastic - NAS-21'),
    ('optorez1330', 'Plastic - Optorez 1330'),
    ('pmma', 'Plastic - PMMA'),
    ('polycarbonate', 'Plastic - Polycarbonate'),
    ('polystyrene', 'Plastic - Polystyrene'),
    ('pvp', 'Plastic - PVP'),
    ('zeonexE48R', 'Plastic - Zeonex E48R'),
    ('diamond', 'Crystal - Diamond'),
    ('germanium', 'Crystal - Germanium'),
    ('ice', 'Crystal - Ice'),
    ('quartz', 'Crystal - Quartz'),
    ('salt', 'Crystal - Salt'),
    ('sapphire', 'Crystal - Sapphire'),
    ('silicon', 'Crystal - Silicon'),
    ('acetylene', 'Soot - Acetylene'),
    ('diesel', 'Soot - Diesel'),
    ('propane', 'Soot - Propane'),
]
METAL_TYPES = [
    ('custom', 'Custom'),
    ('aluminum', 'Aluminum'),
    ('brass', 'Brass'),
    ('copper', 'Copper'),
    ('gold', 'Gold'),
    ('iron', 'Iron'),
    ('lead', 'Lead'),
    ('mercury', 'Mercury'),
    ('platinum', 'Platinum'),
    ('silver', 'Silver'),
    ('titanium', 'Titanium'),
]
SPD_PRESETS = [
    ('path', 'Path'),
    ('data', 'Data'),
    ('Arri_Compact125W_HMI_Spot', 'Arri Compact 125W'),
    ('Arri_D5_1_1200W_HMI_Spot', 'Arri D51 1200W'),
    ('Arri_Daylight_Compact_1200W_HMI_Spot', 'Arri Daylight 1200W'),
    ('Arri_Daylight_Compact_2500W_HMI_Spot_EVG_Min', 'Arri Daylight 2500W @ min'),
    ('Arri_Daylight_Compact_2500W_HMI_Spot_EVG_Max', 'Arri Daylight 2500W @ max'),
    ('Arri_M40_2500W_HMI_18Degrees_EVG_Min', 'Arri M40 2500W 18° @ min'),
    ('Arri_M40_2500W_HMI_18Degrees_EVG_Max', 'Arri M40 2500W 18° @ max'),
    ('Arri_M40_2500W_HMI_52Degrees_EVG_Min', 'Arri M40 2500W 52° @ min'),
    ('Arri_M40_2500W_HMI_52Degrees_EVG_Max', 'Arri M40 2500W 52° @ max'),
    ('Arri_LoCaster_3200K_100PC_Power', 'Arri LoCaster 3200K @ 100%'),
    ('Arri_LoCaster_3200K_50PC_Power', 'Arri LoCaster 3200K @ 50%'),
    ('Arri_LoCaster_6500K_100PC_Power', 'Arri LoCaster 6500K @ 100%'),
    ('Arri_LoCaster_6500K_50PC_Power', 'Arri LoCaster 6500K @ 50%'),
    ('Arri_L5_C_LED_3200K_100PC_Spot', 'Arri L5-C 3200K'),
    ('Arri_L5_C_LED_6500K_100PC_Spot', 'Arri L5-C 6500K'),
    ('Arri_L7_C_LED_3200K_100PC_Spot', 'Arri L7-C 3200K'),
    ('Arri_L7_C_LED_6500K_100PC_Spot', 'Arri L7-C 6500K'),
    ('Arri_650Plus_TU_L1_Spot', 'Arri 650 Plus'),
    ('Arri_1000Plus_TU_L1_Spot', 'Arri 1000 Plus'),
    ('Arri_2000Plus_TU_L1_Spot', 'Arri 2000 Plus'),
    ('Bron_Kobold_Lumax_4x40W_L1_EVG_Max35W_no_Eggcrate', 'Bron Kobold 4x40W @ 35W no ec'),
    ('Bron_Kobold_Lumax_4x40W_L1_EVG_Max35W_Eggcrate', 'Bron Kobold 4x40W @ 35W w/ec'),
    ('Bron_Kobold_Lumax_4x40W_L1_EVG_Max55W_no_Eggcrate', 'Bron Kobold 4x40W @ 55W no ec'),
    ('Bron_Kobold_Lumax_4x40W_L1_EVG_Max55W_Eggcrate', 'Bron Kobold 4x40W @ 55W w/ec'),
    ('Kobold_Dlf_575_HMI_Spot_EVG_Min', 'Bron Kobold DLF 575 @ min'),
    ('Kobold_Dlf_575_HMI_Spot_EVG_Max', 'Bron Kobold DLF 575 @ max'),
    ('Dedolight_Aspheric2_TU_L1_3200K_Spot', 'Dedolight Aspherics 2 3200K'),
    ('Dedolight_Aspheric2_TU_L1_3400K_Spot', 'Dedolight Aspherics 2 3400K'),
    ('CMT_Kinoflo_4feet4bank_L2_KF32_FL_EVG_4feet_no_Eggcrate', "Kino Flo KF32 4' no ec"),
    ('CMT_Kinoflo_4feet4bank_L2_KF32_FL_EVG_4feet_Eggcrate', "Kino Flo KF32 4' w/ec"),
    ('CMT_Kinoflo_4feet4bank_L1_KF55_FL_EVG_4feet_no_Eggcrate', "Kino Flo KF55 4' no ec"),
    ('CMT_Kinoflo_4feet4bank_L1_KF55_FL_EVG_4feet_Eggcrate', "Kino Flo KF55 4' w/ec"),
]
IOR_EXTS = ['.yml', '.ior', '.txt', '*']


def set_input(doc, t, name, **members):
    """Set members of one input of a type, keeping its other members."""
    ins = dict(doc[t].get('inputs') or {})
    d = dict(ins.get(name) or {})
    d.update(members)
    ins[name] = d
    set_member(doc[t], 'inputs', ins)


def enum_fixes(doc):
    """Enumerations whose values lack their own default, and placeholder defaults."""
    set_input(doc, 'texture3d', 'projection', type='string', value='surface',
              enum=enum(PROJECTIONS))
    set_input(doc, 'displacementMap', 'mode', type='string', value='absolute',
              enum=enum([('absolute', 'Absolute'), ('relative', 'Relative')]))
    set_input(doc, 'complexIor', 'type', type='string', value='gold', enum=enum(IOR_PRESETS))
    set_input(doc, 'complexIor', 'ext', type='string', value='.txt',
              enum={'values': IOR_EXTS})
    for n in ('dir', 'file', 'data'):
        set_input(doc, 'complexIor', n, type='string', value='')
    set_input(doc, 'complexSheet', 'ext', enum={'values': IOR_EXTS})
    set_input(doc, 'metal', 'type', type='string', value='gold', enum=enum(METAL_TYPES))
    set_input(doc, 'spd', 'type', type='string', value='Arri_Compact125W_HMI_Spot',
              enum=enum(SPD_PRESETS))
    set_input(doc, 'filmicHable', 'type', type='string', value='custom',
              enum=enum([('custom', 'Custom'), ('uncharted2', 'Uncharted2')]))
    # The file texture's border is transparent grey, and it offers all three filters.
    set_input(doc, 'fileTexture', 'borderColor', value={'r': 0.2, 'g': 0.2, 'b': 0.2, 'a': 0})
    # The checker's first colour and the grid's background are transparent grey as well.
    set_input(doc, 'checker', 'color1', value={'r': 0.2, 'g': 0.2, 'b': 0.2, 'a': 0})
    set_input(doc, 'grid', 'background', value={'r': 0.2, 'g': 0.2, 'b': 0.2, 'a': 0})
    set_input(doc, 'fileTexture', 'interpolation', type='string', value='none',
              enum={'values': ['none', 'bilinear', 'bicubic']})


CHANNELS = {'type': 'object[]', 'inputs': {
    'channel': {'type': 'string', 'value': ''}, 'texture': {'type': 'node'}}}
MATERIALS = {'type': 'object[]', 'inputs': {
    'material': {'type': 'node'}, 'indices': {'type': 'uint32[]'}}}


def instancer_inputs(doc):
    """The xform steps and children, and the instancer's arrays, as scatter takes them from
    both instancer and generator."""
    ins = dict(doc['xform'].get('inputs') or {})
    ins['steps'] = {'type': 'object[]', 'inputs': {
        'time': {'type': 'real', 'value': 0},
        'xform': {'type': 'mat4', 'label': {'en': 'Transform'}}}}
    ins['children'] = {'type': 'node[]'}
    # An xform binds UV sets to textures and materials to face lists of its shapes, as an
    # instancer does for its copies.
    ins['channels'] = CHANNELS
    ins['materials'] = MATERIALS
    set_member(doc['xform'], 'inputs', ins)
    ins = dict(doc['instancer'].get('inputs') or {})
    ins['channels'] = CHANNELS
    ins['materials'] = MATERIALS
    ins['steps'] = {'type': 'object[]', 'inputs': {
        'time': {'type': 'real', 'value': 0}, 'instances': {'type': 'mat4f[]'}}}
    ins.pop('children', None)  # the xform's
    set_member(doc['instancer'], 'inputs', ins)


def array_inputs(doc):
    """Inputs the host makes arrays of, which the engine reads element by element."""
    steps = doc['hair']['inputs']['steps']
    steps['type'] = 'object[]'
    steps.setdefault('inputs', {})['points'] = {'type': 'float[]'}
    for n in ('includes', 'excludes'):
        doc['lightPass']['inputs'][n]['type'] = 'node[]'
    groups = doc['liveLights']['inputs']['groups']
    groups['type'] = 'object[]'
    groups['inputs']['elements']['type'] = 'node[]'


def name_inputs(doc):
    """Every type's "name" input comes untyped from the definition itself: it takes no value."""
    for t, d in doc.items():
        n = (d.get('inputs') or {}).get('name') if isinstance(d, dict) else None
        if n:
            n.pop('value', None)


NODE_LIB_MEMBERS = ['name', 'author', 'description', 'url', 'id', 'file', 'hash', 'prefix',
                    'version', 'sdkVersion']


def scene_inputs(doc):
    """The inputs the scene model reads from its well-known nodes (global, state, settings);
    the host tables know nothing of global and state."""
    ins = dict(doc['global'].get('inputs') or {})
    ins['states'] = {'type': 'node[]', 'accepts': ['state']}
    ins['currentState'] = {'type': 'uint', 'value': 0}
    ins['writeDefaults'] = {'type': 'bool', 'value': False}
    ins['writeMinimalKsz'] = {'type': 'bool', 'value': True}
    ins['nodeLibs'] = {'type': 'object[]', 'inputs': {
        n: {'type': 'string', 'value': ''} for n in NODE_LIB_MEMBERS}}
    ins['usdzTempDir'] = {'type': 'string', 'value': 'TEMP'}
    set_member(doc['global'], 'inputs', ins)
    ins = dict(doc['state'].get('inputs') or {})
    ins['world'] = {'type': 'node', 'accepts': ['xform']}
    ins['settings'] = {'type': 'node', 'accepts': ['settings']}
    set_member(doc['state'], 'inputs', ins)
    set_input(doc, 'settings', 'ocioConfig', type='string', value='OCIO')


def identity_inputs(doc):
    """The base type "node" gives every type the library identity inputs the reader stamps
    ("_libID", "_libPrefix"); the host tables list them on the one type that shows them."""
    ins = dict(doc['node'].get('inputs') or {})
    for n in ('_libID', '_libPrefix'):
        ins[n] = {'type': 'string', 'value': ''}
    set_member(doc['node'], 'inputs', ins)
    for t, d in doc.items():
        if t not in ('libInfo', 'node') and isinstance(d, dict):
            drop(doc, t, 'inputs', ['_libID', '_libPrefix'])


def random_number(doc):
    """seed, mean, deviation and outValue are randomNumber's own; its abstract base random
    declares nothing."""
    for key in ('inputs', 'outputs'):
        moved = doc['random'].pop(key, None)
        if moved:
            cur = dict(doc['randomNumber'].get(key) or {})
            cur.update(moved)
            set_member(doc['randomNumber'], key, cur)
    # in the order the type declares them
    ins = doc['randomNumber']['inputs']
    order = ['seed', 'mean', 'deviation']
    doc['randomNumber']['inputs'] = {n: ins[n] for n in order + [n for n in ins if n not in order]}


def mesh_inputs(doc):
    """The mesh inputs whose types the renderer, the mesh optimiser and the importers give.
    The primitive inputs read by name (renderAs, rounding, radius, ...) stay undeclared: renderAs
    empty would skip mesh checks. Normals and terminator come with mesh_shading_inputs."""
    ins = dict(doc['mesh'].get('inputs') or {})
    ins.update({
        'polygons': {'type': 'vec4u[]'},
        'triangles': {'type': 'vec3u[]'},
        'optimized': {'type': 'bool', 'value': False},
        'steps': {'type': 'object[]', 'inputs': {
            'points': {'type': 'pos3f[]'}, 'normals': {'type': 'vec3f[]'},
            'uvs': {'type': 'vec2f[]'}, 'tangents': {'type': 'vec4f[]'}}},
        'grass': {'type': 'node'},
    })
    for n in ('renderAs', 'rounding', 'radius', 'boxFrame', 'boxSize', 'flipU', 'flipV',
              'flipNormals'):
        ins.pop(n, None)
    set_member(doc['mesh'], 'inputs', ins)


def mesh_shading_inputs(doc):
    """The mesh inputs the importers make when missing and the renderer reads by name. The
    defaults keep a mesh that never sets them rendering as one without them: smooth normals and
    the geometric terminator. "subdivision" stays undeclared: the renderer takes a subdivision
    node there as well as an object of its members, and a declared type would refuse the other."""
    ins = dict(doc['mesh'].get('inputs') or {})
    ins.update({
        'channels': {'type': 'string[]'},
        'displacement': {'type': 'vec3'},
        'terminator': {'type': 'string', 'value': 'geometric',
                       'enum': {'values': ['smooth', 'geometric']}},
        'normals': {'type': 'string', 'value': 'smooth',
                    'enum': {'values': ['smooth', 'flat', 'recompute']}},
        'smoothAngle': {'type': 'real', 'value': 40, 'min': 0, 'max': 180},
    })
    set_member(doc['mesh'], 'inputs', ins)


STEPS = [random_number, mesh_inputs, outputs, path_inputs, buffer_inputs, input_fixes, enum_fixes, instancer_inputs,
         mesh_shading_inputs, array_inputs, scene_inputs, identity_inputs, name_inputs, texts, layouts]


def main():
    path = sys.argv[1] if len(sys.argv) > 1 else knd_io.KND
    first, doc = knd_io.read(path)
    for step in STEPS:
        step(doc)
    knd_io.write(first, doc, path)


if __name__ == '__main__':
    main()
