#!/usr/bin/env python3
"""The attribute-table converter on a small fixture, and the committed golden and host table
against a fresh run of its second command."""
import filecmp
import json
import os
import sys
import tempfile
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(
    __file__)))))
TOOLS = os.path.join(ROOT, 'korvel_rara', 'korvel_nodes', 'tools')
sys.path.insert(0, TOOLS)
import rara_attribute_golden  # noqa: E402
import rara_attribute_tables as tables  # noqa: E402

FIXTURE = '''# Fixture tables

`korvelFixture` (node type `fixture`; COUNT attributes, in this order):

| Attribute | Nice name | Kind | Default | Min, max | Soft min, max | Values, labels and notes |
|---|---|---|---|---|---|---|
| `vpshader` | "Viewport Shader" | `color` | 0, 0, 0 | — | — | |
| `layers` | "Layers" | `compound array` | — | — | — | |
| `layers_weight` | "Weight" | `float` | 1 | 0, 1 | 0, 1 | child of `layers` |
| `turn` | "Turn" | `enum string` | "none" | — | — | see the list below the table |
| `steps` | "Steps" | `int` | 2 | 0, 1 | 0, 1 | from the base `stepped` |
| `outColor` | "Out Color" | `color` | — | — | — | output |

Values and labels of `turn`, in order: "none" ("None"), "half" ("Rotate 180°"), \
"quarter" ("Rotate 90° right").

Relations: `outColor` is affected by `turn`, then by `layers_weight`, in this order \
(PAIRS relations).
'''
RECORDS = {'korvelFixture': {'engine': 'fixture', 'kind': 'surface_texture',
                             'output': 'outColor'},
           'korvelFixture2': {'engine': 'fixture2', 'kind': 'surface_material',
                              'output': 'outColor'}}

# The numbered notation: a compound made whole by its builder with its children in a table of
# their own, an enum (float) listed below the table, and a numbered list of pairs.
FIXTURE2 = '''# Section 1.1: Fixture material

*`korvelFixture2`: COUNT attributes, all top-level.*

| # | Attribute | Nice name | Kind | Dir | Default | Min … max | Soft min … max | Notes |
|---|---|---|---|---|---|---|---|---|
| 1 | `vpshader` | "Viewport Shader" | colour | in | 0, 0, 0 | — | — | |
| 2 | `shoulder` | "Shoulder" | compound | in | — | — | — | created whole by `createShoulderChildren`; children below |
| 3 | `stops` | "Stops" | enum (float) | in | 1 | — | — | values and labels below |
| 4 | `gain` | "Gain" | float | in | 2 | 0 … 1 | 0 … 1 | |
| 5 | `outColor` | "Out Color" | colour | out | 0, 0, 0 | — | — | |

The children of the compound, in creation order:

| # | Attribute | Nice name | Kind | Dir | Default | Min … max | Soft min … max | Notes |
|---|---|---|---|---|---|---|---|---|
| 1 | `shoulder_strength` | "Strength [A]" | float | in | 0.15 | 0.001 … 0.5 | 0.001 … 0.5 | child of `shoulder` |

The enumeration `stops` holds 3 values with one label each, default 1:

| # | Value | Label |
|---|---|---|
| 1 | 1 | "Inactive (0 stops)" |
| 2 | 0.001 | "ND1024" |
| 3 | 0.00001 | "Rotate 90° right" |

`MPxNode::attributeAffects` declarations, PAIRS in all, in this order:

1. `vpshader` affects `outColor`.
2. Then each of `shoulder_strength` and `gain` affects `outColor`; `shoulder` and `stops` affect \
nothing.

**Interfaces**
'''


# The flow notation: "open" ranges, a compound child, a provider and an enumeration under the
# table, and a prose pair list that departs from the rule.
FIXTURE3 = '''# Section 2.1: Fixture texture

`korvelFixture3`: base class `hl::korvel_rara::nodes::SurfaceShader`. It creates COUNT attributes.

| Attribute | Nice name | Kind | Flow | Default | Range | Soft range |
|---|---|---|---|---|---|---|
| `vpshader` | "Viewport Shader" | color | in | (0, 0, 0) | - | - |
| `band` | "Band" | compound | in | - | - | - |
| `band_width` | "Width" | float, child of `band` | in | 0.5 | open | 0 to 1 |
| `steps` | "Steps" | int | in | 3 | open | 0 to 10 |
| `space` | "Space" | string enum | in | "world" | - | - |
| `colorSpace` | "Color Space" | string | in | "Rara Display Transform" | - | - |
| `outColor` | "Out Color" | color | out | - | - | - |

- `space`: "object" "Object"; "world" "World". The default is "world".
- `colorSpace`: "settings_colorSpace_enumValues".

attributeAffects: `outColor` is affected by `vpshader` and `space`, declared in this order \
(PAIRS pairs); QUIET affects no output.
'''


def convert(text):
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, 'tables.md')
        with open(path, 'w', encoding='utf-8') as f:
            f.write(text)
        types, order = tables.parse([path])
        return tables.resolve(types, order, RECORDS, set())


def stops_naming(test, fixture, type_name, cases):
    """Each (attribute count, pair count, message) stops the converter naming the type."""
    for count, pairs, said in cases:
        with test.subTest(said=said):
            with test.assertRaises(tables.TableError) as e:
                convert(fixture.replace('COUNT', count).replace('PAIRS', pairs))
            test.assertIn(type_name, str(e.exception))
            test.assertIn(said, str(e.exception))


class ConverterTest(unittest.TestCase):
    def test_fixture_rows_lists_and_stated_relations(self):
        (t,) = convert(FIXTURE.replace('COUNT', '6').replace('PAIRS', '2'))
        self.assertEqual([r['name'] for r in t['rows']],
                         ['vpshader', 'layers', 'layers_weight', 'turn', 'steps', 'outColor'])
        rows = {r['name']: r for r in t['rows']}
        self.assertEqual(rows['layers_weight']['parent'], 'layers')
        self.assertTrue(rows['layers']['array'])
        self.assertEqual(rows['outColor']['flow'], 'out')
        self.assertEqual(rows['steps']['base'], 'stepped')
        # The list below the table, each non-ASCII byte a blank.
        self.assertEqual(rows['turn']['values'], ['none', 'half', 'quarter'])
        self.assertEqual(rows['turn']['labels'], ['None', 'Rotate 180  ', 'Rotate 90   right'])
        # The stated relations replace the rule's (vpshader first, then table order).
        self.assertEqual(t['affects'], [['turn', 'outColor'], ['layers_weight', 'outColor']])
        self.assertEqual(t['surfaceShaderAt'], 6)
        # A range excluding its default is widened on that side, with its reason.
        self.assertEqual(rows['steps']['widened']['max'], 2)
        self.assertEqual(rows['steps']['widened']['softMax'], 2)
        self.assertIn('excludes the default 2', rows['steps']['widened']['reason'])

    def test_rule_relations_without_a_sentence(self):
        text = FIXTURE.replace('COUNT', '6').split('Relations:')[0]
        (t,) = convert(text)
        self.assertEqual(t['affects'], [['vpshader', 'outColor'], ['layers_weight', 'outColor'],
                                        ['turn', 'outColor']])

    def test_wrong_counts_stop_it_naming_the_type(self):
        stops_naming(self, FIXTURE, 'korvelFixture',
                     (('7', '2', '6 attributes read, 7 stated'),
                      ('6', '3', '2 relations read, 3 stated')))

    def test_unreadable_row_names_type_and_row(self):
        text = FIXTURE.replace('COUNT', '6').replace('PAIRS', '2')
        text = text.replace('`int` | 2', '`int` | two')
        with self.assertRaises(tables.TableError) as e:
            convert(text)
        self.assertIn('korvelFixture row 5', str(e.exception))


class NumberedNotationTest(unittest.TestCase):
    def test_builder_compound_float_list_and_numbered_pairs(self):
        (t,) = convert(FIXTURE2.replace('COUNT', '5').replace('PAIRS', '3'))
        self.assertEqual([r['name'] for r in t['rows']],
                         ['vpshader', 'shoulder', 'shoulder_strength', 'stops', 'gain',
                          'outColor'])
        rows = {r['name']: r for r in t['rows']}
        self.assertEqual(rows['shoulder']['kind'], 'compound')
        self.assertEqual(rows['shoulder_strength']['parent'], 'shoulder')
        self.assertEqual(rows['vpshader']['kind'], 'color')
        self.assertEqual(rows['stops']['values'], [1.0, 0.001, 0.00001])
        self.assertEqual(rows['stops']['labels'][2], 'Rotate 90   right')
        self.assertEqual(t['affects'], [['vpshader', 'outColor'],
                                        ['shoulder_strength', 'outColor'], ['gain', 'outColor']])
        self.assertEqual(rows['gain']['widened']['max'], 2)
        # The golden writes the doubles as the core string does.
        enums = rara_attribute_golden.type_schema(t)['enums']
        self.assertEqual(enums['stops']['values'], ['1', '0.001', '0.00001'])

    def test_wrong_counts_stop_it_naming_the_type(self):
        stops_naming(self, FIXTURE2, 'korvelFixture2',
                     (('6', '3', '5 attributes read, 6 stated'),
                      ('5', '4', '3 pairs read, 4 stated')))

    def test_pairs_that_depart_from_the_rule_stop_it(self):
        # An enum (float) input is never listed: reading it in is a misread statement.
        text = FIXTURE2.replace('COUNT', '5').replace('PAIRS', '4')
        text = text.replace('`shoulder_strength` and `gain`',
                            '`shoulder_strength`, `stops` and `gain`')
        with self.assertRaises(tables.TableError) as e:
            convert(text)
        self.assertIn("the 4 pairs read depart from the rule's 3", str(e.exception))

    def test_notes_that_disagree_with_the_derived_names_stop_it(self):
        text = FIXTURE2.replace('COUNT', '5').replace('PAIRS', '3')
        for old, new, said in (('createShoulderChildren', 'createToeChildren', 'own builder'),
                               ('| 0 … 1 | 0 … 1 | |', '| 0 … 1 | 0 … 1 | short name "g" |',
                                'short name g')):
            with self.subTest(said=said):
                with self.assertRaises(tables.TableError) as e:
                    convert(text.replace(old, new))
                self.assertIn(said, str(e.exception))

    def test_a_list_at_odds_with_its_statement_or_row_stops_it(self):
        text = FIXTURE2.replace('COUNT', '5').replace('PAIRS', '3')
        for old, new, said in (('holds 3 values', 'holds 4 values', '3 values read, 4 stated'),
                               ('default 1:', 'default 0.5:', 'the list says default 0.5')):
            with self.subTest(said=said):
                with self.assertRaises(tables.TableError) as e:
                    convert(text.replace(old, new))
                self.assertIn('stops: ' + said, str(e.exception))


class FlowNotationTest(unittest.TestCase):
    def setUp(self):
        import rara_flow_tables
        saved = (rara_flow_tables.CONVERTED, tables.read_records)
        rara_flow_tables.CONVERTED = ('korvelFixture3',)
        tables.read_records = lambda: {'korvelFixture3': {
            'engine': 'fixture3', 'kind': 'surface_texture', 'output': 'outColor'}}

        def restore():
            rara_flow_tables.CONVERTED, tables.read_records = saved
        self.addCleanup(restore)

    def convert(self, count, pairs, quiet='`band_width`'):
        text = FIXTURE3.replace('COUNT', count).replace('PAIRS', pairs).replace(
            'QUIET', quiet)
        with tempfile.TemporaryDirectory() as tmp:
            path = os.path.join(tmp, 'tables.md')
            with open(path, 'w', encoding='utf-8') as f:
                f.write(text)
            types, order = tables.parse([path])
            records = tables.read_records()
            return tables.resolve(types, order, records, {'settings_colorSpace_enumValues'})

    def test_rows_lists_and_prose_pairs(self):
        (t,) = self.convert('7', '2')
        rows = {r['name']: r for r in t['rows']}
        self.assertEqual([r['name'] for r in t['rows']][:3], ['vpshader', 'band', 'band_width'])
        width = rows['band_width']
        self.assertEqual((width['parent'], width['min'], width['max'], width['softMax']),
                         ('band', -1e11, 1e11, 1.0))
        self.assertEqual((rows['steps']['min'], rows['steps']['max']),
                         (-100000000000, 100000000000))
        self.assertEqual((rows['space']['values'], rows['space']['labels']),
                         (['object', 'world'], ['Object', 'World']))
        self.assertEqual(rows['colorSpace']['provider'], 'settings_colorSpace_enumValues')
        # The rule would add band_width; the stated list holds.
        self.assertEqual(t['affects'], [['vpshader', 'outColor'], ['space', 'outColor']])
        self.assertEqual(t['surfaceShaderAt'], 7)

    def test_wrong_counts_stop_it(self):
        for count, pairs, quiet, said in (
                ('8', '2', '`band_width`', '7 attributes read, 8 stated'),
                ('7', '3', '`band_width`', '2 pairs read, 3 stated'),
                ('7', '2', '`steps` and `space`', 'space is said to affect no output')):
            with self.subTest(said=said):
                with self.assertRaises(tables.TableError) as e:
                    self.convert(count, pairs, quiet)
                self.assertIn('korvelFixture3', str(e.exception))
                self.assertIn(said, str(e.exception))

    def test_a_type_table_that_departs_from_the_records_stops_it(self):
        table = ('| Type | Base | Surface output | Section |\n|---|---|---|---|\n'
                 '| `korvelFixture3` | SurfaceShader | `OUT` | 2.1 |\n\n')
        for out, said in (('outColor', None), ('outNormal', 'the record gives `outColor`')):
            text = table.replace('OUT', out) + FIXTURE3.replace('COUNT', '7').replace(
                'PAIRS', '2').replace('QUIET', '`band_width`')
            with self.subTest(out=out), tempfile.TemporaryDirectory() as tmp:
                path = os.path.join(tmp, 'tables.md')
                with open(path, 'w', encoding='utf-8') as f:
                    f.write(text)
                if said is None:
                    self.assertEqual(tables.parse([path])[1], ['korvelFixture3'])
                    continue
                with self.assertRaises(tables.TableError) as e:
                    tables.parse([path])
                self.assertIn(said, str(e.exception))


FILE_BLOCK = '''# Section 2.2: Fixture passes

The two types share their first two attributes, the output-file block, created in this order:

| Attribute | Nice name | Kind | Flow | Default | Range | Soft range |
|---|---|---|---|---|---|---|
| `outputName` | "Name" | string | in | "" | - | - |
| `outputDepth` | "Depth" | int enum | in | 8 | - | - |

- `outputDepth`: 8 "8 bit"; 16 "16 bit".

`korvelFixPassA`: base `hl::korvel_rara::nodes::Node`; no surface-shader attributes; COUNT inputs: \
the output-file block, then:

| Attribute | Nice name | Kind | Flow | Default | Range | Soft range |
|---|---|---|---|---|---|---|
| `samples` | "Samples" | int enum | in | 32 | - | - |

- `samples`: 1 "1"; 32 "32".

`korvelFixPassB`: base `hl::korvel_rara::nodes::Node`; no surface-shader attributes; two inputs: \
the output-file block and nothing else.
'''


class FileBlockTest(unittest.TestCase):
    """Input-only types that start with a shared block, one of them without a table."""
    def setUp(self):
        import rara_flow_tables
        saved = (rara_flow_tables.CONVERTED, tables.read_records)
        rara_flow_tables.CONVERTED = ('korvelFixPassA', 'korvelFixPassB')
        tables.read_records = lambda: {n: {'engine': n, 'kind': 'node', 'output': None}
                                       for n in rara_flow_tables.CONVERTED}

        def restore():
            rara_flow_tables.CONVERTED, tables.read_records = saved
        self.addCleanup(restore)

    def convert(self, count):
        with tempfile.TemporaryDirectory() as tmp:
            path = os.path.join(tmp, 'tables.md')
            with open(path, 'w', encoding='utf-8') as f:
                f.write(FILE_BLOCK.replace('COUNT', count))
            types, order = tables.parse([path])
            return tables.resolve(types, order, tables.read_records(), set())

    def test_block_rows_and_int_lists(self):
        a, b = self.convert('three')
        self.assertEqual([r['name'] for r in a['rows']], ['outputName', 'outputDepth', 'samples'])
        self.assertEqual([r['name'] for r in b['rows']], ['outputName', 'outputDepth'])
        depth = b['rows'][1]
        self.assertEqual((depth['values'], depth['labels']), ([8, 16], ['8 bit', '16 bit']))
        self.assertEqual(a['rows'][2]['values'], [1, 32])
        self.assertEqual((a['affects'], b['affects']), ([], []))

    def test_a_wrong_word_count_stops_it(self):
        with self.assertRaises(tables.TableError) as e:
            self.convert('four')
        self.assertIn('3 attributes read, 4 stated', str(e.exception))


EXTENSIONS = '''# Section 3.1: Extension attributes on Rara node classes

Lens group, class `lens`; sentinel `korvelMode`. In creation order:

| long name | nice name | kind | default | min | max | soft min | soft max |
|---|---|---|---|---|---|---|---|
| `korvelMode` | "Mode" | enum | "both" | | | | |
| `korvelBlades` | "Blades" | int | 6 | 3 | 16 | 3 | 16 |
| `korvelFilters` | "Filters" | message, array | | | | | |

Lamp group: the lamp classes `spotLamp`, `areaLamp`, in this order (the lamp list); sentinel \
`korvelGain`, tested per class. Within one class the attributes are created in the row order:

| classes | long name | nice name | kind | default | min | max | soft min | soft max |
|---|---|---|---|---|---|---|---|---|
| all two | `korvelGain` | "Gain" | float | 1 | 0 | 1e11 | 0 | 10 |
| `areaLamp` | `korvelTwoSided` | "Two Sided" | bool | true | | | | |

Enum tables (`modeValues`, `modeLabels`), one keys; values and labels pair up by position:

| attribute | values | labels |
|---|---|---|
| `korvelMode` | "both", "one" | "Both", "One" |

# Section 3.2: Next

Lost group, class `lost`; sentinel `korvelLost`.
'''


class ExtensionTablesTest(unittest.TestCase):
    def parse(self, text):
        import rara_extension_tables
        return rara_extension_tables.parse('tables.md', text.split('\n'))

    def test_groups_rows_and_classes(self):
        lens, lamp = self.parse(EXTENSIONS)
        self.assertEqual((lens['group'], lens['classes'], lens['perClass'], lens['sentinel']),
                         ('lens', ['lens'], False, 'korvelMode'))
        self.assertEqual([r['name'] for r in lens['rows']],
                         ['korvelMode', 'korvelBlades', 'korvelFilters'])
        mode, blades, filters = lens['rows']
        self.assertEqual((mode['kind'], mode['default'], mode['max']), ('enum', 'both', None))
        self.assertEqual((blades['default'], blades['min'], blades['softMax']), (6, 3, 16))
        self.assertEqual((filters['kind'], filters['array']), ('message', True))
        self.assertEqual((lamp['classes'], lamp['perClass']), (['spotLamp', 'areaLamp'], True))
        gain, sided = lamp['rows']
        self.assertEqual((gain['classes'], gain['default'], gain['max']),
                         (['spotLamp', 'areaLamp'], 1.0, 1e11))
        self.assertEqual((sided['classes'], sided['default']), (['areaLamp'], True))

    def test_faults_stop_it(self):
        for old, new, said in (
                ('| `korvelMode` | "Mode" | enum | "both"', '| `korvelMode` | "Mode" | enum | "none"',
                 "default 'none' is not one of its enum values"),
                ('| all two | `korvelGain`', '| `areaLamp` | `korvelGain`',
                 'sentinel korvelGain is not the first row on every class'),
                ('| `areaLamp` | `korvelTwoSided`', '| `pointLamp` | `korvelTwoSided`',
                 'classes outside the group'),
                ('| `korvelBlades` | "Blades" | int | 6 | 3 |', '| `korvelBlades` | "Blades" | int | 6 | |',
                 'korvelBlades: int needs its min'),
                ('one keys', 'two keys', '1 enum keys read, 2 stated')):
            with self.subTest(said=said):
                self.assertIn(old, EXTENSIONS)
                with self.assertRaises(tables.TableError) as e:
                    self.parse(EXTENSIONS.replace(old, new))
                self.assertIn(said, str(e.exception))

    def test_a_file_without_the_section_has_no_groups(self):
        self.assertEqual(self.parse(FIXTURE), [])


class DriftTest(unittest.TestCase):
    def test_golden_and_host_table_match_the_attribute_data(self):
        data = os.path.join(ROOT, 'korvel_rara', 'korvel_nodes', 'data', 'rara_attributes.json')
        schema = os.path.join(ROOT, 'tests', 'data', 'rara', 'attribute_schema.json')
        tsv = os.path.join(ROOT, 'tests', 'data', 'host_attributes.tsv')
        with tempfile.TemporaryDirectory() as tmp:
            out_schema = os.path.join(tmp, 'attribute_schema.json')
            out_tsv = os.path.join(tmp, 'host_attributes.tsv')
            rara_attribute_golden.write(data, out_schema, out_tsv, tsv)
            self.assertTrue(filecmp.cmp(out_schema, schema, shallow=False),
                            'attribute_schema.json differs from a fresh run')
            self.assertTrue(filecmp.cmp(out_tsv, tsv, shallow=False),
                            'host_attributes.tsv differs from a fresh run')

    def test_extension_golden_matches_the_attribute_data(self):
        import rara_extension_golden
        data = os.path.join(ROOT, 'korvel_rara', 'korvel_nodes', 'data', 'rara_attributes.json')
        schema = os.path.join(ROOT, 'tests', 'data', 'rara', 'extension_schema.json')
        with tempfile.TemporaryDirectory() as tmp:
            out = os.path.join(tmp, 'extension_schema.json')
            rara_extension_golden.write(data, out)
            self.assertTrue(filecmp.cmp(out, schema, shallow=False),
                            'extension_schema.json differs from a fresh run')
        with open(data, encoding='utf-8') as f:
            groups = json.load(f)['extensions']
        self.assertEqual(sum(len(g['rows']) for g in groups), 57)

    def test_every_type_has_rows_and_its_handed_colour(self):
        """The data holds exactly the node-type records, and every colour input a shader type
        hands to its base is one of its rows (korvelPbr's is the string overrides_color)."""
        with open(os.path.join(ROOT, 'korvel_rara', 'korvel_nodes', 'data',
                               'rara_attributes.json'), encoding='utf-8') as f:
            data = {t['type']: t for t in json.load(f)['types']}
        with open(os.path.join(ROOT, 'korvel_rara', 'korvel_nodes', 'data', 'node_types.tsv'),
                  encoding='utf-8') as f:
            records = [line.rstrip('\n').split('\t') for line in f
                       if line.strip() and not line.startswith('#')]
        self.assertEqual(sorted(data), sorted(r[0] for r in records))
        self.assertEqual(len(data), 137)
        handed = [(r[0], r[6]) for r in records if r[6] != '-']
        self.assertIn(('korvelUber', 'thinMedium_color'), handed)
        for type_name, colour in handed:
            with self.subTest(type=type_name):
                kinds = {r['name']: r['kind'] for r in data[type_name]['rows']}
                self.assertEqual(kinds.get(colour),
                                 'string' if type_name == 'korvelPbr' else 'color', colour)


if __name__ == '__main__':
    unittest.main()
