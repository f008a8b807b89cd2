"""What each extended Rara class holds once the plug-in has extended it, derived from the
"extensions" section of the attribute data by the factory's rules, laid out as the stand-in
host dumps a class's extension attributes.
"""
import json
import os

from rara_attribute_golden import BOOL, FLOAT, INT, entry, factory_flags, numeric_attr, \
    string_attr


def row_attr(r):
    name, nice = r['name'], r['nice']
    limits = [r['min'], r['max'], r['softMin'], r['softMax']]
    if r['kind'] in ('float', 'int'):
        e = numeric_attr(name, nice, FLOAT if r['kind'] == 'float' else INT, True, False,
                         r['default'], limits)
    elif r['kind'] == 'bool':
        e = numeric_attr(name, nice, BOOL, True, False, 1 if r['default'] else 0, None)
    elif r['kind'] in ('string', 'enum'):
        e = string_attr(name, nice, True, False, r['default'])
    else:
        e = entry(name, name, nice, 'message', factory_flags(nice, True, r['array']))
    # The short name is the long name, whatever the node types' own rule says.
    e['shortName'] = name
    return e


def class_schemas(groups):
    """Per class of every group, in group order, the attributes made on it in row order."""
    return [{'className': c, 'extensionAttributes': [row_attr(r) for r in g['rows']
                                                     if c in r['classes']]}
            for g in groups for c in g['classes']]


def dump(classes):
    """One attribute to a line."""
    out = ['{"classes": [']
    for ci, c in enumerate(classes):
        out.append(f' {{"className": {json.dumps(c["className"])},')
        out.append('  "extensionAttributes": [')
        attrs = c['extensionAttributes']
        out += ['   ' + json.dumps(a, ensure_ascii=False) + (',' if i + 1 < len(attrs) else '')
                for i, a in enumerate(attrs)]
        out.append('  ]}' + (',' if ci + 1 < len(classes) else ''))
    out.append(']}')
    return '\n'.join(out) + '\n'


def write(json_path, schema_path):
    with open(json_path, encoding='utf-8') as f:
        groups = json.load(f)['extensions']
    os.makedirs(os.path.dirname(os.path.abspath(schema_path)), exist_ok=True)
    with open(schema_path, 'w', encoding='utf-8', newline='') as f:
        f.write(dump(class_schemas(groups)))
