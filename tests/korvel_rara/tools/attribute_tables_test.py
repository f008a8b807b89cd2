#!/usr/bin/env python3
"""The attribute-table converter on a small fixture, and the committed golden and host table
against a fresh run of its second command."""
import filecmp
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
                             'output': 'outColor'}}


def convert(text):
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, 'tables.md')
        with open(path, 'w', encoding='utf-8') as f:
            f.write(text)
        types, order = tables.parse([path])
        return tables.resolve(types, order, RECORDS, set())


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
        for count, pairs, said in (('7', '2', '6 attributes read, 7 stated'),
                                   ('6', '3', '2 relations read, 3 stated')):
            with self.subTest(said=said):
                with self.assertRaises(tables.TableError) as e:
                    convert(FIXTURE.replace('COUNT', count).replace('PAIRS', pairs))
                self.assertIn('korvelFixture', str(e.exception))
                self.assertIn(said, str(e.exception))

    def test_unreadable_row_names_type_and_row(self):
        text = FIXTURE.replace('COUNT', '6').replace('PAIRS', '2')
        text = text.replace('`int` | 2', '`int` | two')
        with self.assertRaises(tables.TableError) as e:
            convert(text)
        self.assertIn('korvelFixture row 5', str(e.exception))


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


if __name__ == '__main__':
    unittest.main()
