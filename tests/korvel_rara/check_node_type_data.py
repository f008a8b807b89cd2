#!/usr/bin/env python3
"""Recomputes the Rara record tables' base lists, accepted keys and deprecated marks from the
built-in node definitions and compares them with the data files, and checks that the generator
stops on a wrong count. Exits non-zero on a difference.

Usage: check_node_type_data.py [KND]
"""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, 'korvel_rara', 'korvel_nodes', 'tools'))
sys.path.insert(0, os.path.join(ROOT, 'korvel_nodes', 'tools'))
import knd_io  # noqa: E402
import make_rara_node_types as gen  # noqa: E402

def accepted_inputs(defs, engine):
    """{key: (kind, accepts)} over the type and its ancestors; a derived redefinition without
    accepts keeps the base's."""
    found = {}
    for name in [engine] + gen.ancestors(defs, engine):
        for input_name, definition in defs.get(name, {}).get('inputs', {}).items():
            members = (definition.get('inputs')
                       if definition.get('type', '').startswith("object") else None)
            items = ([(f'{input_name}_{m}', s) for m, s in members.items()] if members
                     else [(input_name, definition)])
            for key, s in items:
                if 'accepts' not in s:
                    continue
                if key in found:
                    continue  # the most derived definition that names accepts wins
                kind = 'node' if s.get('type') in ('node', 'node[]') else 'value'
                found[key] = (kind, s['accepts'])
    return found


def main(argv):
    _, defs = knd_io.read(argv[1]) if len(argv) > 1 else knd_io.read()
    types = gen.load_types()
    keys = gen.load_keys()
    order = [line[0] for line in gen.rows('derived_order.txt')]
    by_rara = {gen.rara_name(e): e for e in defs}
    faults = []
    for t in types:
        name, engine = t['type'], t['engine']
        if engine not in defs:
            faults.append(f'{name}: no definition of {engine}')
            continue
        if [gen.rara_name(b) for b in gen.ancestors(defs, engine)] != t['bases']:
            faults.append(f'{name}: base list {t["bases"]} differs from the definitions')
        if bool(defs[engine].get('internal')) != t['deprecated']:
            faults.append(f'{name}: deprecated mark differs from the internal mark')
        table = {k: (kind, accepts, n) for k, kind, accepts, n in keys.get(name, [])}
        computed = {}
        for key, (kind, accepts) in accepted_inputs(defs, engine).items():
            names = []
            for a in accepts:
                if a not in defs:
                    continue
                derived = [d for d in order if kind == 'node' and d in by_rara
                           and a in gen.ancestors(defs, by_rara[d])]
                for n in [gen.rara_name(a, accepted=True)] + derived:
                    if n not in names:
                        names.append(n)
            if names:
                computed[key] = (kind, names)
        for key in sorted(set(computed) | set(table)):
            if key not in table:
                faults.append(f'{name}.{key}: in the definitions, not in the table')
            elif key not in computed:
                faults.append(f'{name}.{key}: in the table, not in the definitions')
            else:
                kind, accepts, n = table[key]
                want = gen.accepted_list(defs, order, name, key, kind, accepts, n)
                if computed[key] != (kind, want):
                    faults.append(f'{name}.{key}: {computed[key]} != {(kind, want)}')
    # the generator refuses a node input whose list does not have the table's length
    try:
        gen.accepted_list(defs, order, 'korvelCamera', 'lens', 'node', ['lens'], 2)
        faults.append('a wrong count for korvelCamera.lens did not stop the generation')
    except SystemExit as stop:
        if 'korvelCamera.lens' not in str(stop):
            faults.append(f'the stop does not name the type and key: {stop}')
    for f in faults:
        print(f)
    print(f'{len(types)} types checked, {len(faults)} differences')
    return 1 if faults else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
