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
    'temperature': ['value'],
}

# Bases whose layout sections derived layouts take by reference.
SECTIONS = {'material': COMMON, 'texture3d': MAPPING, 'refNode': REFERENCE}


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


def input_items(name, d):
    """A layout item for one input: object inputs open their sub-inputs."""
    if d.get('type') in ('object', 'object[]') and d.get('inputs'):
        return O(name, [input_items(n, x) for n, x in d['inputs'].items()
                        if not n.startswith('_')])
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
            items.append(input_items(n, effective_inputs(doc, t).get(n, d)))
    return items


def effective_inputs(doc, t):
    acc = {}
    for a in ancestors(doc, t) + [t]:
        for n, d in (doc[a].get('inputs') or {}).items():
            cur = dict(acc.get(n, {}))
            cur.update(d)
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
    # a geometry's modifiers are an array of modifier nodes
    for t, d in doc.items():
        m = (d.get('inputs') or {}).get('modifiers') if isinstance(d, dict) else None
        if m and m.get('type') == 'node':
            m['type'] = 'node[]'


# Type labels and help texts the node types' own definitions give.
TYPE_TEXTS = {
    'pbr': {'label': {'en': 'PBR'}},
    'quickMaterial': {'label': {'en': 'Quick'}, 'help': {
        'en': 'The Quick material may be set to one of several types, each exposing a small '
              'set of attributes applicable to the chosen type.'}},
    'dateTime': {'label': {'en': 'Date & Time'}},
    'reference': {'help': {'en': 'This node references model files at render time.'}},
    'refMaterial': {'help': {'en': 'A material node that can reference another material '
                                   'node, or a korvel file.'}},
}


def texts(doc):
    for t, m in TYPE_TEXTS.items():
        for k, v in m.items():
            set_member(doc[t], k, v)


STEPS = [outputs, path_inputs, buffer_inputs, input_fixes, texts, layouts]


def main():
    path = sys.argv[1] if len(sys.argv) > 1 else knd_io.KND
    first, doc = knd_io.read(path)
    for step in STEPS:
        step(doc)
    knd_io.write(first, doc, path)


if __name__ == '__main__':
    main()
