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


STEPS = [outputs, path_inputs]


def main():
    path = sys.argv[1] if len(sys.argv) > 1 else knd_io.KND
    first, doc = knd_io.read(path)
    for step in STEPS:
        step(doc)
    knd_io.write(first, doc, path)


if __name__ == '__main__':
    main()
