/*
 * Calls the attribute builders inside a node type's initialiser and reads the result back from the
 * returned object, the host's schema dump, the log and the enum registry. The builders run in the
 * body given to registerWith, because an attribute can join a node type only while that type
 * initialises; extension attributes name a node class instead and are also made outside it.
 * Injected host failures show which steps stop a builder and which are merely reported. The enum
 * builders have a second effect, the value and label lists kept under the current type name, which
 * outlive a reset of the host.
 */
#include "node/attribute_factory.h"

#include <string>

#include "factory_fixture.h"
#include "rara/MFnAttribute.h"
#include "rara/MFnDependencyNode.h"
#include "rara/MNodeClass.h"
#include "rara/MPlug.h"

namespace factory_test {
namespace {

using namespace hl::korvel_rara::nodes;

// The quotes around the name make this an exact match: a search for gain does not find gainScale.
// It looks at the whole dump, so a match may be at any depth.
bool hasAttr(const std::string& schema, const std::string& name) {
    return schema.find("\"" + name + "\"") != std::string::npos;
}

// Joins the children's nice names in index order, so a colour gives "RGB" and a four-component
// vector "XYZW".
std::string childNiceNames(const MObject& attr) {
    MFnNumericAttribute fn(attr);
    std::string out;
    for (unsigned i = 0;; ++i) {
        MStatus s;
        const MObject c = fn.child(i, &s);
        // The child count is not asked for; the first index with a failed status or a null object
        // ends the walk.
        if (!s || c.isNull()) break;
        out += MFnAttribute(c).niceNameOverride().str();
    }
    return out;
}

TEST_F(FactoryTest, VectorShortAndChildNames) {
    struct Case {
        const char* name;
        int count;
        const char* shortName;
        const char* children;
    };
    // The expected names depend on both the name and the count: uvCoord with two components gets
    // the short name uv and the children U and V, while uvScale with three keeps its long name and
    // gets X, Y and Z.
    const Case cases[] = {
        {"uvCoord", 2, "uv", "UV"},     {"offset", 2, "offset", "XY"},
        {"scale", 3, "scale", "XYZ"},   {"uvScale", 3, "uvScale", "XYZ"},
        {"UVWCoord", 3, "UVWCoord", "UVW"}, {"pos4", 4, "pos4", "XYZW"},
    };
    std::vector<MObject> made;
    ASSERT_EQ(registerWith([&] {
                  for (const Case& c : cases) {
                      if (c.count == 2)
                          made.push_back(createVec2Attr(info, c.name, "N", MObject(), true,
                                                        false, nullptr, 1, 2));
                      else if (c.count == 3)
                          made.push_back(createVec3Attr(info, c.name, "N", MObject(), true,
                                                        false, nullptr, 1, 2, 3));
                      else
                          made.push_back(createVec4Attr(info, c.name, "N", MObject(), true,
                                                        false, nullptr, 1, 2, 3, 4));
                  }
              }),
              MS::kSuccess);
    // The objects were pushed in table order, so index i pairs each one with its row.
    for (size_t i = 0; i < made.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        MFnNumericAttribute fn(made[i]);
        EXPECT_EQ(fn.shortName(), cases[i].shortName);
        EXPECT_EQ(childNiceNames(made[i]), cases[i].children);
        for (unsigned k = 0; k < static_cast<unsigned>(cases[i].count); ++k) {
            MFnAttribute child(fn.child(k));
            EXPECT_TRUE(child.isHidden());
            EXPECT_FALSE(child.isConnectable());
        }
        EXPECT_TRUE(hasAttr(schema(), cases[i].name));
    }
    EXPECT_EQ(apiErrors(), 0);
}

TEST_F(FactoryTest, ColourFlagsAndDefaults) {
    MObject colour, outFloat, outBool, outString, array, filter, uv;
    ASSERT_EQ(registerWith([&] {
                  // The two flags after the parent select input and array. Here both are true; the
                  // three outputs below pass false for both, and their flags are checked further
                  // down.
                  colour = createColorAttr(info, "tint", "Tint", MObject(), true, true, nullptr,
                                           0.1, 0.2, 0.3);
                  outFloat = createFloatAttr(info, "outValue", "Out Value", MObject(), false,
                                             false, nullptr, 0.75, 0, 10, 0, 1);
                  outBool = createBoolAttr(info, "outFlag", "Out Flag", MObject(), false, false,
                                           nullptr, true);
                  outString = createStringAttr(info, "outText", "Out Text", MObject(), false,
                                               false, nullptr, "abc");
                  array = createMessageAttr(info, "inputs", "Inputs", MObject(), true, true,
                                            nullptr);
                  filter = createFloatAttr(info, "uvFilterSize", "Uv Filter Size", MObject(),
                                           true, false, nullptr, 1, 0, 2, 0, 1);
                  // The upper limit of 4000000000 does not fit a signed 32-bit integer, whose
                  // largest value is 2147483647. Reading back 4e9 shows that the limit was not cut
                  // down on its way to the host.
                  uv = createIntAttr(info, "seed", "Seed", MObject(), true, false, nullptr,
                                     int64_t{7}, int64_t{0}, int64_t{4000000000}, int64_t{0},
                                     int64_t{100});
              }),
              MS::kSuccess);

    MFnNumericAttribute c(colour);
    EXPECT_EQ(c.shortName(), "tint");
    EXPECT_TRUE(c.isUsedAsColor());
    EXPECT_TRUE(c.isArray());
    EXPECT_TRUE(c.indexMatters());
    EXPECT_EQ(c.disconnectBehavior(), MFnAttribute::kDelete);
    EXPECT_EQ(childNiceNames(colour), "RGB");
    // The array flag belongs to the colour as a whole; its three channels must stay single values.
    for (unsigned i = 0; i < 3; ++i) EXPECT_FALSE(MFnAttribute(c.child(i)).isArray());
    double r, g, b;
    ASSERT_TRUE(c.getDefault(r, g, b));
    EXPECT_DOUBLE_EQ(g, 0.2);

    MFnNumericAttribute o(outFloat);
    double d = 0;
    ASSERT_TRUE(o.getDefault(d));
    EXPECT_DOUBLE_EQ(d, 0.75);
    // The builder was given 0 to 10 and 0 to 1, yet an output carries no limits, so these
    // arguments have no effect for it.
    EXPECT_FALSE(o.hasMin() || o.hasMax() || o.hasSoftMin() || o.hasSoftMax());
    EXPECT_TRUE(o.isReadable());
    EXPECT_FALSE(o.isKeyable() || o.isStorable() || o.isWritable());
    EXPECT_EQ(o.disconnectBehavior(), MFnAttribute::kReset);
    EXPECT_FALSE(o.isHidden());

    // A bool default is read back through the numeric getter, where true is 1.0.
    ASSERT_TRUE(MFnNumericAttribute(outBool).getDefault(d));
    EXPECT_EQ(d, 1.0);
    MFnDependencyNode node(rara_host::createNode("factoryTest", "n"));
    // The string default is read from a plug on a real node, so this also covers the path from the
    // attribute to a new instance.
    EXPECT_EQ(node.findPlug("outText", true).asString(), "abc");

    MFnAttribute a(array);
    EXPECT_TRUE(a.isArray() && a.indexMatters());
    EXPECT_EQ(a.disconnectBehavior(), MFnAttribute::kDelete);
    // This input is hidden and shortened to fs although its arguments ask for neither; the builder
    // derives both from the name uvFilterSize.
    EXPECT_TRUE(MFnAttribute(filter).isHidden());
    EXPECT_EQ(MFnAttribute(filter).shortName(), "fs");

    MFnNumericAttribute seed(uv);
    double lo = -1, hi = 0;
    ASSERT_TRUE(seed.getMin(lo) && seed.getMax(hi));
    EXPECT_EQ(lo, 0.0);
    EXPECT_EQ(hi, 4e9);
    EXPECT_EQ(apiErrors(), 0);
}

TEST_F(FactoryTest, XformMakesThreeSiblingsUnderTheCompound) {
    MObject parent, last;
    ASSERT_EQ(registerWith([&] {
                  MFnCompoundAttribute fn;
                  parent = fn.create("steps", "steps");
                  // One call adds three attributes to the parent but returns a single object, the
                  // last one. A caller that needs the position or the rotation has to get it by
                  // name or child index.
                  last = createXformAttr(info, "xform", "Xform", parent, true, false, nullptr);
                  MPxNode::addAttribute(parent);
              }),
              MS::kSuccess);
    MFnCompoundAttribute compound(parent);
    ASSERT_EQ(compound.numChildren(), 3u);
    const char* names[] = {"xformPosition", "xformRotation", "xformScale"};
    for (unsigned i = 0; i < 3; ++i)
        EXPECT_EQ(MFnAttribute(compound.child(i)).name(), names[i]);
    EXPECT_EQ(MFnAttribute(last).name(), "xformScale");
    EXPECT_EQ(MFnAttribute(last).niceNameOverride(), "Xform Scale");
    double x, y, z;
    ASSERT_TRUE(MFnNumericAttribute(last).getDefault(x, y, z));
    // The sum is 3 when the scale defaults to 1 on each axis; defaults of 0, as for an unset
    // vector, would give 0.
    EXPECT_EQ(x + y + z, 3.0);
}

// In each row, created tells whether the builder returns an object, added whether the attribute
// reached the node, and log which message is expected. The two differ: a float whose default fails
// is returned but not added, whereas a colour with the same failure is logged and still added.
TEST_F(FactoryTest, FailuresStopOrReport) {
    struct Case {
        const char* call;
        std::function<MObject(NodeInfo&)> make;
        bool created, added;
        const char* log;
    };
    auto floatAttr = [](NodeInfo& i) {
        return createFloatAttr(i, "gain", "Gain", MObject(), true, false, nullptr, 1, 0, 2, 0, 1);
    };
    auto colour = [](NodeInfo& i) {
        return createColorAttr(i, "gain", "Gain", MObject(), true, false, nullptr, 1, 1, 1);
    };
    const Case cases[] = {
        {"MFnNumericAttribute::create", floatAttr, false, false, nullptr},
        {"MFnNumericAttribute::setDefault", floatAttr, true, false, nullptr},
        {"MFnNumericAttribute::setMin", floatAttr, true, false, nullptr},
        {"MFnNumericAttribute::setDefault", colour, true, true,
         "Failed to set default for 'gain': "},
        {"MFnNumericAttribute::createColor", colour, false, false,
         "Failed to create attribute 'gain': "},
        {"MPxNode::addAttribute", floatAttr, true, false,
         "MPxNode::addAttribute failed: could not add attr 'gain'."},
        {"MFnAttribute::setKeyable", floatAttr, true, true, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.call));
        // Each row registers the type afresh, so the host and the collected messages are emptied
        // first; a gain left by the previous row would satisfy the schema check.
        rara_host::reset();
        errors.clear();
        MObject made;
        ASSERT_EQ(registerWith([&] {
                      // The failure is armed inside the body, so host calls made before it cannot
                      // use it up, and cleared straight after, so that one left unused cannot hit
                      // the rest of the registration.
                      rara_host::failNext(c.call, 1);
                      made = c.make(info);
                      rara_host::clearFailures();
                  }),
                  MS::kSuccess);
        EXPECT_EQ(!made.isNull(), c.created);
        EXPECT_EQ(hasAttr(schema(), "gain"), c.added);
        if (c.log) {
            EXPECT_TRUE(logged(c.log));
        }
        if (c.created && c.added) {
            // A failing flag setter is reported and the later setters still ran.
            MFnNumericAttribute fn(made);
            EXPECT_TRUE(fn.isWritable());
            EXPECT_FALSE(fn.isReadable());
        }
        // Rows without a message must show up as API errors instead. The addAttribute row must do
        // both, and the two colour rows have to do no more than log.
        if (!c.log || std::string(c.call) == "MPxNode::addAttribute") {
            EXPECT_GE(apiErrors(), 1);
        }
    }
}

TEST_F(FactoryTest, ChildAndExtensionFailuresNameBoth) {
    MObject parent;
    ASSERT_EQ(registerWith([&] {
                  MFnCompoundAttribute fn;
                  parent = fn.create("materials", "materials");
                  // Armed after the parent has been created, so the failure meets the link between
                  // child and parent. The message has to name both of them.
                  rara_host::failNext("MFnCompoundAttribute::addChild", 1);
                  createMessageAttr(info, "materials_material", "Material", parent, true, false,
                                    nullptr);
                  MPxNode::addAttribute(parent);
              }),
              MS::kSuccess);
    EXPECT_TRUE(logged("MFnCompoundAttribute::addChild failed: could not add child "
                       "'materials_material' to parent 'materials'."));
    EXPECT_GE(apiErrors(), 1);

    // With a node class given, the attribute goes to that existing class and not to the type being
    // initialised, so no registerWith is needed here.
    MNodeClass camera("camera");
    rara_host::clearJournal();
    rara_host::failNext("MNodeClass::addExtensionAttribute", 1);
    createBoolAttr(info, "korvelFlag", "Flag", MObject(), true, false, &camera, false);
    EXPECT_TRUE(logged("MNodeClass::addExtensionAttribute failed: could not add attr "
                       "'korvelFlag' to node class 'camera'."));
    EXPECT_GE(apiErrors(), 1);
    // The armed failure covered one call, so the same request now goes through and the flag
    // appears in the schema of camera.
    createBoolAttr(info, "korvelFlag", "Flag", MObject(), true, false, &camera, false);
    EXPECT_TRUE(hasAttr(rara_host::schemaJson("camera"), "korvelFlag"));
}

}  // namespace
}  // namespace factory_test

namespace factory_test {
namespace {

// Puts a comma before each entry except the first, so {8, 16, 32} becomes "8,16,32" and an empty
// list becomes an empty string.
std::string joined(const hl::StringVector& list) {
    std::string out;
    for (uint64_t i = 0; i < list.size(); ++i) out += std::string(i ? "," : "") + list[i].buf();
    return out;
}

/// What the working registry holds for the type and key ("-" when the key is absent).
std::string recorded(const char* type, const char* key, bool labels) {
    NodeInfo& record = nodeInfo(nodeInfos(), type);
    StringTable& table = labels ? record.enumLabels : record.enumValues;
    // Looking the key up with find keeps two cases apart: an absent key gives "-", a key with an
    // empty list gives an empty string.
    const auto* entry = table.find(key);
    return entry ? joined(entry->value) : "-";
}

TEST_F(FactoryTest, EnumRangesAndRecordedLists) {
    // The lists are filed under this name, while the host registers the type as factoryTest. It
    // must be a name the registry knows, or nothing is recorded.
    info.typeName = "korvelChecker";
    MObject ints, zero, floats, text;
    auto body = [&] {
        ints = createEnumIntAttr(info, "testBits", "Bits", MObject(), true, false, nullptr, 16,
                                 {8, 16, 32}, {"Eight", "Sixteen", "Thirty-two"});
        zero = createEnumIntAttr(info, "testZero", "Zero", MObject(), true, false, nullptr, 0,
                                 {0}, {"None"});
        floats = createEnumFloatAttr(info, "testScale", "Scale", MObject(), true, false,
                                     nullptr, 0.5, {0.5, 2}, {"Half", "Double"});
        text = createEnumStringAttr(info, "testBlend", "Blend", MObject(), true, false, nullptr,
                                    "normal", {"colorBurn", "normal"}, {"Color Burn", "Normal"});
    };
    ASSERT_EQ(registerWith(body), MS::kSuccess);
    struct Range {
        MObject* attr;
        double min, max, softMin, softMax;
    };
    // The hard range runs from 0 to the largest value, so 8, 16, 32 gives 0 to 32. A list holding
    // just 0 gives 0 to 1 and not an empty range. The soft range is 0 to 1 in all three cases.
    for (const Range& r : {Range{&ints, 0, 32, 0, 1}, Range{&zero, 0, 1, 0, 1},
                           Range{&floats, 0, 2, 0, 1}}) {
        MFnNumericAttribute fn(*r.attr);
        SCOPED_TRACE(fn.name().str());
        // No expected limit is -9, so a getter that reports success without writing its result is
        // caught.
        double v[4] = {-9, -9, -9, -9};
        ASSERT_TRUE(fn.getMin(v[0]) && fn.getMax(v[1]) && fn.getSoftMin(v[2]) &&
                    fn.getSoftMax(v[3]));
        EXPECT_EQ(v[0], r.min);
        EXPECT_EQ(v[1], r.max);
        EXPECT_EQ(v[2], r.softMin);
        EXPECT_EQ(v[3], r.softMax);
    }
    MFnDependencyNode node(rara_host::createNode("factoryTest", "n"));
    EXPECT_EQ(node.findPlug("testBlend", true).asString(), "normal");

    // A second initialisation in one module life records each list once.
    rara_host::reset();
    // The host was reset but the registry was not. If the lists were appended to, testBits would
    // now read 8,16,32,8,16,32.
    ASSERT_EQ(registerWith(body), MS::kSuccess);
    EXPECT_EQ(recorded("korvelChecker", "testBits", false), "8,16,32");
    EXPECT_EQ(recorded("korvelChecker", "testBits", true), "Eight,Sixteen,Thirty-two");
    EXPECT_EQ(recorded("korvelChecker", "testScale", false), "0.5,2");
    EXPECT_EQ(recorded("korvelChecker", "testBlend", false), "colorBurn,normal");
    EXPECT_EQ(recorded("korvelChecker", "testBlend", true), "Color Burn,Normal");
    // The primary registry is left alone.
    NodeInfoRegistry::Entry* primary = findNodeInfo(buildNodeInfos(), "korvelChecker");
    ASSERT_NE(primary, nullptr);
    EXPECT_FALSE(primary->record.enumValues.contains("testBits"));
}

TEST_F(FactoryTest, EnumsRecordOnlyRegisteredTypesAndDespiteFailures) {
    ASSERT_EQ(registerWith([&] {
                  info.typeName = "korvelChecker";
                  // The first builder gets a null attribute, yet its lists are expected below:
                  // recording does not depend on the host accepting the attribute.
                  rara_host::failNext("MFnNumericAttribute::create", 1);
                  EXPECT_TRUE(createEnumIntAttr(info, "testFailed", "Failed", MObject(), true,
                                                false, nullptr, 1, {1, 2}, {"One", "Two"})
                                  .isNull());
                  info.typeName = "notAKorvelType";
                  createEnumIntAttr(info, "testMissing", "Missing", MObject(), true, false,
                                    nullptr, 1, {1, 2}, {"One", "Two"});
              }),
              MS::kSuccess);
    EXPECT_EQ(recorded("korvelChecker", "testFailed", false), "1,2");
    EXPECT_EQ(recorded("korvelChecker", "testFailed", true), "One,Two");
    EXPECT_FALSE(findNodeInfo(nodeInfos(), "notAKorvelType"));
    // The lists of the unknown type must not end up under the name that was set before it either.
    EXPECT_EQ(recorded("korvelChecker", "testMissing", false), "-");
}

}  // namespace
}  // namespace factory_test
