#include "node/compound_children.h"

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "factory_fixture.h"
#include "rara_node_types.h"

namespace factory_test {
namespace {

using namespace hl::korvel_rara::nodes;

struct DataRow {
    std::string type, compound;
    bool isArray;
    std::vector<std::pair<std::string, std::string>> children;  // name, definition type
};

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
        row.isArray = array == "yes";
        std::istringstream list(children);
        while (std::getline(list, child, ','))
            row.children.emplace_back(child.substr(0, child.find(':')),
                                      child.substr(child.find(':') + 1));
        out.push_back(row);
    }
    return out;
}

/// The kind a child attribute shows in the host, in the data table's words.
std::string kindOf(const MObject& a) {
    if (a.hasFn(MFn::kTypedAttribute)) return "string";
    if (a.hasFn(MFn::kMessageAttribute)) return MFnAttribute(a).isArray() ? "node[]" : "node";
    MFnNumericAttribute fn(a);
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
        rara_host::reset();
        EXPECT_EQ(registerWith([&] {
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
            if (type == "mat4") {
                for (const char* part : {"Position", "Rotation", "Scale"})
                    expected.emplace_back(longName + part, "vec3");
            } else {
                expected.emplace_back(longName, type == "stringenum" ? "string" : type);
            }
        }
        MFnCompoundAttribute fn(build(row));
        EXPECT_EQ(apiErrors(), 0);
        EXPECT_TRUE(errors.empty());
        EXPECT_EQ(fn.isArray(), d.isArray);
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

}  // namespace
}  // namespace factory_test
