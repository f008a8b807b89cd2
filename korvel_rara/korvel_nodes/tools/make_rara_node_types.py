#!/usr/bin/env python3
"""Write the Rara plug-in's generated node unit from the record tables in ../data.

Usage: make_rara_node_types.py OUT_DIR [KND]

Writes rara_node_types.h, rara_node_types.cpp, compound_children.cpp and attribute_rows.cpp
into OUT_DIR, each only when its text changed. Every type initialises from its attribute rows in
data/rara_attributes.json; a type without rows stops the generation.
Engine ancestors and the values of the compound inputs' children come from the built-in node
definitions (KND, default korvel_nodes/korvel_nodes.knd). A node input whose expanded list has
another length than the table gives stops the generation, naming the type and the key.
"""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
DATA = os.path.join(os.path.dirname(HERE), 'data')
ROOT = os.path.dirname(os.path.dirname(os.path.dirname(HERE)))
sys.path.insert(0, os.path.join(ROOT, 'korvel_nodes', 'tools'))
import knd_io  # noqa: E402
sys.path.insert(0, HERE)
import attribute_rows  # noqa: E402
import compound_children  # noqa: E402

ID_PREFIX = '0x12F800'


def rows(name):
    with open(os.path.join(DATA, name), encoding='utf-8') as f:
        return [line.rstrip('\n').split('\t') for line in f
                if line.strip() and not line.startswith('#')]


def cell_list(text):
    return [] if text == '-' else text.split(',')


def rara_name(engine, accepted=False):
    if accepted and engine == 'xform':
        return 'transform'
    return 'korvel' + engine[0].upper() + engine[1:]


def load_types():
    types = []
    for t, engine, ident, dep, kind, bases, colour, output, image, dirty in rows('node_types.tsv'):
        types.append({'type': t, 'engine': engine, 'id': int(ident), 'deprecated': dep == 'yes',
                      'kind': kind, 'bases': cell_list(bases),
                      'colour': None if colour == '-' else colour, 'output': output,
                      'image': image == 'yes', 'dirty': None if dirty == '-' else dirty})
    return types


def load_keys():
    keys = {}
    for t, key, kind, accepts, count in rows('accepted_keys.tsv'):
        keys.setdefault(t, []).append((key, kind, cell_list(accepts),
                                       None if count == '-' else int(count)))
    return keys


def ancestors(defs, engine):
    """Rule of the base lists: direct bases first, then each base's own ancestors depth first."""
    out = []

    def add(name):
        if name not in out:
            out.append(name)

    def walk(name):
        for b in defs.get(name, {}).get('bases', []):
            add(b)
            walk(b)

    direct = defs.get(engine, {}).get('bases', [])
    for b in direct:
        add(b)
    for b in direct:
        walk(b)
    return out


def accepted_list(defs, order, t, key, kind, accepts, count):
    by_rara = {rara_name(e): e for e in defs}
    out = []
    for engine in accepts:
        if engine not in defs:
            continue  # a type no definition defines contributes nothing
        name = rara_name(engine, accepted=True)
        if name not in out:
            out.append(name)
        if kind != 'node':
            continue
        for derived in order:
            e = by_rara.get(derived)
            if e is not None and engine in ancestors(defs, e) and derived not in out:
                out.append(derived)
    if kind == 'node' and len(out) != count:
        raise SystemExit(f'{t}.{key}: {len(out)} accepted types, the table gives {count}')
    return out


def classification(t):
    name = t['type']
    dep = 'deprecated/' if t['deprecated'] else ''
    kind = t['kind']
    if kind == 'none':
        return f'rendernode/korvel/{dep}utility/general/{name}', ''
    if kind == 'surface_material':
        draw = f'drawdb/shader/surface/{name}'
        return f'shader/surface:rendernode/korvel/{dep}shader/surface/{name}:{draw}', draw
    if kind == 'surface_texture':
        draw = f'drawdb/texture/2d/{name}'
    else:
        draw = f'drawdb/shader/texture/2d/{name}'
    prefix = '' if kind == 'shading_uv_transform' else 'texture/2d:'
    return f'{prefix}rendernode/korvel/{dep}texture/2d/{name}:{draw}', draw


def quoted(items):
    return ', '.join(f'"{i}"' for i in items)


BASES = {'none': 'Node', 'surface_material': 'SurfaceShader', 'surface_texture': 'SurfaceShader',
         'shading_texture': 'ShadingNode', 'shading_uv_transform': 'ShadingNode'}


# The types that evaluate their outputs inside Rara (texture_compute.cpp, image_textures.cpp).
OWN_COMPUTE = {'korvelBlendMaterial', 'korvelBumpMap', 'korvelChecker', 'korvelColor',
               'korvelDecimalTime', 'korvelFileTexture', 'korvelGrid', 'korvelNormalMap',
               'korvelRandomColor', 'korvelRgbXform', 'korvelTexform'}


# The types whose viewport override is written by hand (src/viewport/texture_overrides.h).
OWN_OVERRIDE = {'korvelBumpMap', 'korvelChecker', 'korvelColor', 'korvelDisplacementMap',
                'korvelFileTexture', 'korvelGrid', 'korvelNormalMap', 'korvelRaraTexform',
                'korvelRgbXform', 'korvelTexform'}


def is_surface(t):
    return BASES[t['kind']] == 'SurfaceShader'


def is_shading(t):
    return BASES[t['kind']] == 'ShadingNode'


def node_class(t, compounds):
    name, base = t['type'], BASES[t['kind']]
    out = [f'class {name} : public {base} {{', 'public:']
    if is_surface(t):
        out.append(f'    {name}(SurfaceShaderAttrs* attrs, MObject colorAttr)')
        out.append('        : SurfaceShader(attrs, std::move(colorAttr)) {}')
    out += ['    static NodeInfo& info();', '    static MStatus initialize();',
            '    static void* creator();',
            f'    static AttributeTable& attr() {{ return attributeTable<{name}>(); }}']
    out += compound_children.declarations(compounds, name)
    if is_surface(t):
        out.append('    static SurfaceShaderAttrs& surfaceAttrs() '
                   f'{{ return surfaceShaderAttrs<{name}>(); }}')
    out += [f'    hl::String shortName() const override {{ return "{t["engine"]}"; }}',
            f'    hl::String fullName() const override {{ return "{name}"; }}']
    if name in OWN_COMPUTE:
        out.append('    MStatus compute(const MPlug& plug, MDataBlock& block) override;')
    if t['dirty']:
        out.append('    MStatus setDependentsDirty(const MPlug& plug, '
                   'MPlugArray& affected) override;')
    if t['image']:
        out += ['',
                '    // The picture compute shows; "dirty" or empty: load it (again) before use.',
                '    MString imagePath;', '    MImage image;', '    uint64_t imageWidth = 0;',
                '    uint64_t imageHeight = 0;']
    out += ['};', '']
    return out


def override_class(t):
    name = t['type']
    if name in OWN_OVERRIDE:
        return []
    if is_surface(t):
        colour = t['colour'] or ''
        return [f'class {name}Shader : public SurfaceShaderOverride {{', 'public:',
                '    using SurfaceShaderOverride::SurfaceShaderOverride;',
                '    static MHWRender::MPxSurfaceShadingNodeOverride* creator(const MObject& obj);',
                '    void getCustomMappings(MHWRender::MAttributeParameterMappingList& mappings) '
                'override {',
                f'        appendColorMapping(mappings, node, {name}::attr(), "{colour}");',
                '    }', '};', '']
    return [f'class {name}Shader : public ShadingNodeOverride {{', 'public:',
            f'    explicit {name}Shader(const MObject& obj) : ShadingNodeOverride(obj) {{}}',
            '    static MHWRender::MPxShadingNodeOverride* creator(const MObject& obj);', '};', '']


def header(types, compounds):
    out = ['// Generated by korvel_rara/korvel_nodes/tools/make_rara_node_types.py: do not edit.',
           '#pragma once', '', '#include <cstddef>', '#include <cstdint>', '#include <utility>', '',
           '#include "node/attribute_table.h"', '#include "node/compound_children.h"',
           '#include "node/node.h"',
           '#include "node/surface_shader.h"', '#include "node/surface_shader_override.h"',
           '#include "node_info.h"', '#include "rara/MDataBlock.h"',
           '#include "rara/MImage.h"', '#include "rara/MPlug.h"',
           '#include "shading_node_override.h"', '#include "viewport/texture_overrides.h"', '',
           'namespace hl::korvel_rara::nodes {', '']
    for t in types:
        out += node_class(t, compounds)
    for t in types:
        if t['kind'] != 'none':
            out += override_class(t)
    out += ['/// Every type\'s record builder, in the byte order of the Rara type names.',
            'using NodeInfoBuilder = NodeInfo& (*)();',
            f'inline constexpr size_t kNodeInfoBuilderCount = {len(types)};',
            'extern const NodeInfoBuilder kNodeInfoBuilders[kNodeInfoBuilderCount];', '',
            '/// Every compound input with its children, in the order of the data table.',
            f'inline constexpr int kCompoundRowCount = {len(compounds)};',
            'extern const CompoundRow kCompoundRows[kCompoundRowCount];', '',
            '}  // namespace hl::korvel_rara::nodes', '']
    return '\n'.join(out)


def creators(t):
    name = t['type']
    out = [f'void* {name}::creator() {{']
    if is_surface(t):
        if t['colour']:
            out += [f'    const auto* colour = attr().find("{t["colour"]}");',
                    f'    return new {name}(&surfaceAttrs(), colour ? colour->value : MObject());']
        else:
            out.append(f'    return new {name}(&surfaceAttrs(), MObject());')
    else:
        out.append(f'    return new {name};')
    out += ['}', '']
    if is_surface(t):
        out += [f'MHWRender::MPxSurfaceShadingNodeOverride* {name}Shader::creator('
                'const MObject& obj) {',
                f'    return new {name}Shader(obj);', '}', '']
    elif is_shading(t) and name not in OWN_OVERRIDE:
        out += [f'MHWRender::MPxShadingNodeOverride* {name}Shader::creator(const MObject& obj) {{',
                f'    return new {name}Shader(obj);', '}', '']
    return out


def source(types, keys, defs, order):
    out = ['// Generated by korvel_rara/korvel_nodes/tools/make_rara_node_types.py: do not edit.',
           '#include "rara_node_types.h"', '', 'namespace hl::korvel_rara::nodes {', '']
    for t in types:
        name = t['type']
        cls, draw = classification(t)
        out += [f'NodeInfo& {name}::info() {{', '    static NodeInfo record = [] {',
                '        NodeInfo r;', f'        r.shortName = "{t["engine"]}";',
                f'        r.typeName = "{name}";']
        if t['deprecated']:
            out.append('        r.deprecated = true;')
        if t['bases']:
            out.append(f'        r.baseTypes = {{{quoted(t["bases"])}}};')
        for key, kind, accepts, count in keys.get(name, []):
            names = accepted_list(defs, order, name, key, kind, accepts, count)
            if names:
                out.append(f'        r.acceptedTypes.set("{key}", '
                           f'hl::StringVector{{{quoted(names)}}});')
        out += [f'        r.typeId = MTypeId({ID_PREFIX}, {t["id"]});',
                f'        r.creator = &{name}::creator;',
                f'        r.initialize = &{name}::initialize;',
                f'        r.classification = "{cls}";']
        if draw:
            creator_field = 'surfaceOverrideCreator' if is_surface(t) else 'shadingOverrideCreator'
            out += [f'        r.registrantId = "{name}Shader";',
                    f'        r.{creator_field} = &{name}Shader::creator;',
                    f'        r.drawClassification = "{draw}";']
        out += ['        return r;', '    }();', '    return record;', '}', '']
        out += creators(t)
    out.append('const NodeInfoBuilder kNodeInfoBuilders[kNodeInfoBuilderCount] = {')
    out += [f'    &{t["type"]}::info,' for t in sorted(types, key=lambda t: t['type'].encode())]
    out += ['};', '', '}  // namespace hl::korvel_rara::nodes', '']
    return '\n'.join(out)


def write(path, text):
    try:
        with open(path, encoding='utf-8', newline='') as f:
            if f.read() == text:
                return
    except OSError:
        pass
    with open(path, 'w', encoding='utf-8', newline='') as f:
        f.write(text)


def main(argv):
    if len(argv) not in (2, 3):
        raise SystemExit(__doc__)
    out_dir = argv[1]
    _, defs = knd_io.read(argv[2]) if len(argv) == 3 else knd_io.read()
    types = load_types()
    keys = load_keys()
    order = [line[0] for line in rows('derived_order.txt')]
    unknown = set(keys) - {t['type'] for t in types}
    if unknown:
        raise SystemExit(f'accepted keys of unknown types: {sorted(unknown)}')
    os.makedirs(out_dir, exist_ok=True)
    compounds = compound_children.load(rows('compound_children.tsv'))
    chains = {t['type']: [t['engine']] + ancestors(defs, t['engine']) for t in types}
    write(os.path.join(out_dir, 'rara_node_types.h'), header(types, compounds))
    write(os.path.join(out_dir, 'compound_children.cpp'),
          compound_children.source(compounds, defs, chains))
    write(os.path.join(out_dir, 'rara_node_types.cpp'), source(types, keys, defs, order))
    attribute_types = attribute_rows.load(DATA, {t['type'] for t in types if is_surface(t)})
    unknown = {t['type'] for t in attribute_types} - {t['type'] for t in types}
    if unknown:
        raise SystemExit(f'attribute rows of unknown types: {sorted(unknown)}')
    write(os.path.join(out_dir, 'attribute_rows.cpp'), attribute_rows.source(attribute_types))
    missing = {t['type'] for t in types} - {t['type'] for t in attribute_types}
    if missing:
        raise SystemExit(f'node types without attribute rows: {sorted(missing)}')


if __name__ == '__main__':
    main(sys.argv)
