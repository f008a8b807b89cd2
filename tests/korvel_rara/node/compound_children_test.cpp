/*
 * Compares the compound attributes built from kCompoundRows with a tab-separated data file, then
 * checks details the file doesn't carry: recorded enum lists, string defaults and numeric ranges.
 * The tests go through build(), which resets the host, registers one type holding a single
 * compound and returns that compound. Nodes, tables and recorded lists are read after it, so they
 * reflect the latest build. One test also runs the per-type functions that make a whole compound
 * and expects the same schema as the table-driven route.
 */
#include "node/compound_children.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "factory_fixture.h"
#include "rara/MFnDependencyNode.h"
#include "rara/MPlug.h"
#include "rara_node_types.h"

namespace factory_test {
namespace {

using namespace hl::korvel_rara::nodes;

struct DataRow {
    std::string type, compound;
    bool isArray;
    std::vector<std::pair<std::string, std::string>> children;  // name, definition type
};

// Rows keep the order of the file, because the main test pairs them with kCompoundRows by index. A
// file that can't be opened gives an empty vector, which the size assertion there catches.
std::vector<DataRow> dataRows() {
    std::ifstream in(KORVEL_RARA_NODE_DATA "/compound_children.tsv");
    std::vector<DataRow> out;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream cells(line);
        DataRow row;
        std::string array, children, child;
        std::getline(cells, row.type, '\t');
        std::getline(cells, row.compound, '\t');
        std::getline(cells, array, '\t');
        std::getline(cells, children, '\t');
        // Only the exact word yes marks an array; other text, or a missing cell, counts as no.
        row.isArray = array == "yes";
        std::istringstream list(children);
        // Each item is split at its first colon, so "mix:real" gives the name mix and the type
        // real. Without a colon, find returns npos, and npos + 1 wraps to 0, so name and type both
        // become the whole item.
        while (std::getline(list, child, ','))
            row.children.emplace_back(child.substr(0, child.find(':')),
                                      child.substr(child.find(':') + 1));
        out.push_back(row);
    }
    return out;
}

/// The kind a child attribute shows in the host, in the data table's words.
std::string kindOf(const MObject& a) {
    // Typed and message attributes are sorted out first, since the numeric function set below only
    // suits numeric ones.
    if (a.hasFn(MFn::kTypedAttribute)) return "string";
    if (a.hasFn(MFn::kMessageAttribute)) return MFnAttribute(a).isArray() ? "node[]" : "node";
    MFnNumericAttribute fn(a);
    // Colour is tested before the unit type; otherwise a colour held as three floats would be
    // reported as vec3.
    if (fn.isUsedAsColor()) return "rgba";
    switch (fn.unitType()) {
        case MFnNumericData::kFloat: return "real";
        case MFnNumericData::kInt: return "uint";
        case MFnNumericData::kBoolean: return "bool";
        case MFnNumericData::k2Float: return "vec2";
        case MFnNumericData::k3Float: return "vec3";
        default: return "?";
    }
}

class CompoundChildrenTest : public FactoryTest {
protected:
    /// Registers a type holding the row's compound, made as an initialisation would make it.
    MObject build(const CompoundRow& row) {
        MObject compound;
        // Several rows are built within one test, so each registration starts from a reset host.
        rara_host::reset();
        EXPECT_EQ(registerWith([&] {
                      // The lambda captures by reference, which is how the compound made during
                      // registration reaches the return below. The expectation on the status
                      // doesn't stop the test, so a failed registration still returns whatever
                      // compound holds.
                      NodeInfo& record = nodeInfo(buildNodeInfos(), row.type);
                      compound = createCompoundInput(record, row.table(), row.compound,
                                                     niceNameOf("", row.compound), row.isArray,
                                                     row.builder);
                  }),
                  MS::kSuccess);
        return compound;
    }
};

TEST_F(CompoundChildrenTest, EveryCompoundMatchesTheData) {
    const std::vector<DataRow> data = dataRows();
    // Both counts are asserted before the loop, so indexing data by r stays in range and every row
    // has a partner.
    ASSERT_EQ(data.size(), 43u);
    ASSERT_EQ(kCompoundRowCount, 43);
    for (int r = 0; r < kCompoundRowCount; ++r) {
        const CompoundRow& row = kCompoundRows[r];
        const DataRow& d = data[static_cast<size_t>(r)];
        SCOPED_TRACE(d.type + "." + d.compound);
        EXPECT_EQ(row.type, d.type);
        EXPECT_EQ(row.compound, d.compound);
        EXPECT_EQ(row.isArray, d.isArray);
        std::vector<std::pair<std::string, std::string>> expected;
        for (const auto& [name, type] : d.children) {
            const std::string longName = d.compound + "_" + name;
            // A mat4 child becomes three vec3 attributes: child t of compound c is expected as
            // c_tPosition, c_tRotation and c_tScale, in that order. The number of host children
            // can therefore exceed the number listed in the data.
            if (type == "mat4") {
                for (const char* part : {"Position", "Rotation", "Scale"})
                    expected.emplace_back(longName + part, "vec3");
            } else {
                // A stringenum shows as a plain string in the host; its choices are recorded in
                // NodeInfo, which recorded() reads.
                expected.emplace_back(longName, type == "stringenum" ? "string" : type);
            }
        }
        MFnCompoundAttribute fn(build(row));
        EXPECT_EQ(apiErrors(), 0);
        EXPECT_TRUE(errors.empty());
        EXPECT_EQ(fn.isArray(), d.isArray);
        // This has to be an assertion, because the loop indexes expected by child number.
        ASSERT_EQ(fn.numChildren(), expected.size());
        for (unsigned i = 0; i < fn.numChildren(); ++i) {
            const MObject child = fn.child(i);
            EXPECT_EQ(MFnAttribute(child).name().str(), expected[i].first);
            EXPECT_EQ(kindOf(child), expected[i].second) << expected[i].first;
        }
        // Each child is in the type's table; a transform under its scale attribute.
        AttributeTable& table = row.table();
        EXPECT_EQ(table[hl::String(d.compound.c_str())], fn.object());
        for (const auto& [name, type] : d.children) {
            const std::string longName = d.compound + "_" + name;
            EXPECT_EQ(MFnAttribute(table[hl::String(longName.c_str())]).name().str(),
                      type == "mat4" ? longName + "Scale" : longName);
        }
    }
}

// Returns the first row matching both names. With no match it records a failure and hands back a
// static blank row, so the reference stays valid while the test carries on.
const CompoundRow& rowOf(const char* type, const char* compound) {
    for (const CompoundRow& row : kCompoundRows)
        if (std::string(row.type) == type && std::string(row.compound) == compound) return row;
    static const CompoundRow none{};
    ADD_FAILURE() << type << "." << compound;
    return none;
}

/// The recorded list of a child in the working registry, joined by commas.
std::string recorded(const char* type, const char* key, bool labels) {
    NodeInfo& record = nodeInfo(nodeInfos(), type);
    const auto* entry = (labels ? record.enumLabels : record.enumValues).find(key);
    std::string out;
    // A dash means the key has no entry at all, whereas an entry with no values gives an empty
    // string.
    if (!entry) return "-";
    for (uint64_t i = 0; i < entry->value.size(); ++i)
        out += std::string(i ? "," : "") + entry->value[i].buf();
    return out;
}

TEST_F(CompoundChildrenTest, EnumsStringsAndMessages) {
    build(rowOf("korvelColorBlend", "colors"));
    const std::string values = recorded("korvelColorBlend", "colors_blendMode", false);
    // Values are joined by commas, so 25 commas mean 26 values.
    EXPECT_EQ(std::count(values.begin(), values.end(), ',') + 1, 26);
    EXPECT_EQ(values.rfind("add,", 0), 0u);
    // The last value is 10 characters long, so the final 10 characters must spell it.
    EXPECT_EQ(values.substr(values.size() - 10), "vividLight");
    const std::string labels = recorded("korvelColorBlend", "colors_blendMode", true);
    EXPECT_NE(labels.find("Add,Average,Color Burn,"), std::string::npos);
    EXPECT_NE(labels.find(",Vivid Light"), std::string::npos);
    MFnDependencyNode node(rara_host::createNode("factoryTest", "n"));
    // Nothing has set element 0 of the new node, so its third child reads back the default.
    EXPECT_EQ(node.findPlug("colors", true).elementByLogicalIndex(0).child(2).asString(),
              "normal");

    build(rowOf("korvelThickLens", "aperture"));
    EXPECT_EQ(recorded("korvelThickLens", "aperture_shape", true), "Circular,Straight Blades");

    const CompoundRow& pbr = rowOf("korvelPbr", "overrides");
    MFnCompoundAttribute overrides(build(pbr));
    ASSERT_EQ(overrides.numChildren(), 14u);
    MFnDependencyNode pbrNode(rara_host::createNode("factoryTest", "p"));
    for (unsigned i = 0; i < 14; ++i) {
        MFnAttribute child(overrides.child(i));
        EXPECT_EQ(pbrNode.findPlug(child.name(), true).asString(), "") << child.name();
    }

    build(rowOf("korvelBeautyPassDev2", "guiding"));
    MFnDependencyNode pass(rara_host::createNode("factoryTest", "g"));
    for (const char* name :
         {"guiding_directLighting", "guiding_directionalLights", "guiding_russianRoulette"}) {
        EXPECT_EQ(pass.findPlug(name, true).asString(), "on") << name;
        // These strings have a default but no recorded list of values, hence the dash.
        EXPECT_EQ(recorded("korvelBeautyPassDev2", name, false), "-") << name;
    }

    const CompoundRow& live = rowOf("korvelLiveLights", "groups");
    build(live);
    MFnAttribute elements(live.table()["groups_elements"]);
    EXPECT_TRUE(elements.object().hasFn(MFn::kMessageAttribute));
    EXPECT_TRUE(elements.isArray());
    // An array inside an array: the message child holds many connections, and the compound above
    // it repeats as well.
    EXPECT_TRUE(MFnAttribute(elements.parent()).isArray());
}

TEST_F(CompoundChildrenTest, WholeBuildersMakeTheSameSchema) {
    using Whole = MObject (*)(MObject&, NodeInfo&, MString, MString, MObject, bool, bool);
    struct Case {
        const char* type;
        const char* compound;
        Whole whole;
    };
    const Case cases[] = {
        {"korvelFilmicHable", "shoulder", &korvelFilmicHable::createShoulderChildren},
        {"korvelHair", "steps", &korvelHair::createStepsChildren},
        {"korvelInstancer", "materials", &korvelInstancer::createMaterialsChildren},
        {"korvelScatter", "materials", &korvelScatter::createMaterialsChildren},
        {"korvelReference", "materials", &korvelReference::createMaterialsChildren},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        const CompoundRow& row = rowOf(c.type, c.compound);
        build(row);
        // The schema is captured before the reset below, since the second registration replaces
        // what the first one set up.
        const std::string expected = schema();
        // Guards against two empty schemas comparing equal.
        ASSERT_FALSE(expected.empty());
        rara_host::reset();
        MObject out, returned;
        ASSERT_EQ(registerWith([&] {
                      returned = c.whole(out, nodeInfo(buildNodeInfos(), c.type), c.compound,
                                         niceNameOf("", c.compound), MObject(), row.isArray,
                                         false);
                  }),
                  MS::kSuccess);
        EXPECT_EQ(schema(), expected);
        EXPECT_FALSE(out.isNull());
        // The whole builder delivers the compound through its first parameter and its return
        // value, and both must be the same object, also stored in the type's table.
        EXPECT_EQ(returned, out);
        EXPECT_EQ(row.table()[c.compound], out);
    }
}

TEST_F(CompoundChildrenTest, ValuesFromTheDefinitions) {
    struct Case {
        const char* type;
        const char* compound;
        const char* child;
        double value, min, max, softMin, softMax;
    };
    // Defaults lie within the hard limits but may fall outside the soft range: 0.43 is below the
    // soft minimum 1, and 32 is above the soft maximum 22.
    const Case cases[] = {
        {"korvelThickLens", "steps", "steps_focalLen", 85, 0.0001, 1e11, 14, 100},
        {"korvelThickLens", "steps", "steps_focusDist", 0.43, 0.0001, 1e11, 1, 10},
        {"korvelThickLens", "steps", "steps_fStop", 32, 0, 10000, 1, 22},
        {"korvelThickLens", "steps", "steps_time", 0, 0, 1, 0, 1},
        {"korvelThinLens", "steps", "steps_focalLen", 42, 0.0001, 1e11, 14, 100},
        {"korvelThinLens", "steps", "steps_focusDist", 8, 0.0001, 1e11, 1, 10},
        {"korvelThinLens", "steps", "steps_fStop", 5.6, 0, 10000, 1, 22},
        {"korvelHair", "steps", "steps_time", 0, 0, 1, 0, 1},
        {"korvelCarPaint", "orangePeel", "orangePeel_randomness", 1, 0, 1, 0, 1},
        {"korvelThickLens", "aperture", "aperture_blades", 6, 3, 16, 3, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.child);
        const CompoundRow& row = rowOf(c.type, c.compound);
        build(row);
        MFnNumericAttribute fn(row.table()[c.child]);
        // No expected value is -1, so a slot that a getter left unwritten can't pass by chance.
        double v[5] = {-1, -1, -1, -1, -1};
        ASSERT_TRUE(fn.getDefault(v[0]) && fn.getMin(v[1]) && fn.getMax(v[2]) &&
                    fn.getSoftMin(v[3]) && fn.getSoftMax(v[4]));
        const double expected[] = {c.value, c.min, c.max, c.softMin, c.softMax};
        // The tolerance is tight enough to catch a value rounded through float: 5.6 would be off
        // by about 1e-7. At 1e11 neighbouring doubles are about 1.5e-5 apart, so only the exact
        // number passes.
        for (int i = 0; i < 5; ++i) EXPECT_NEAR(v[i], expected[i], 1e-9) << i;
    }
}

}  // namespace
}  // namespace factory_test
