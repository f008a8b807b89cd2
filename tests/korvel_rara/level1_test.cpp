/*
 * Checks the plug-in API of the rara_host host from the caller's side: status codes and strings,
 * attribute and data function sets, node type registration, extension attributes and draw registry
 * calls. The tests share one host state, which the HostTest fixture resets before each test and
 * searches for thread violations afterwards. Most of them drive a call through its API class, then
 * read the outcome back through a second route, such as another function set, the journal or the
 * JSON schema. TestType supplies a ready node type where one is needed, and rara_host::failNext
 * makes a chosen call fail.
 */
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>

#include "host_fixture.h"
#include "rara/MFnAttribute.h"
#include "rara/MFnDependencyNode.h"
#include "rara/MFnPlugin.h"
#include "rara/MHWRender.h"
#include "rara/MNodeClass.h"
#include "rara/MTypeId.h"
#include "test_type.h"

namespace {

using ValuesTest = HostTest;
using AttributeTest = HostTest;
using RegistrationTest = HostTest;

// Pins the numeric values of three codes, then checks that both reporting calls end up in the
// journal.
TEST_F(ValuesTest, StatusCodesTextsAndReports) {
    EXPECT_EQ(static_cast<int>(MS::kSuccess), 0);
    EXPECT_EQ(static_cast<int>(MS::kFailure), 1);
    EXPECT_EQ(static_cast<int>(MS::kInvalidParameter), 3);
    EXPECT_EQ(MStatus(MS::kUnknownParameter).errorString(), "Unknown parameter");
    // A status converts to true only on success, which is what the "if (!s)" style of check relies
    // on.
    EXPECT_FALSE(MStatus(MS::kFailure));
    MStatus(MS::kInvalidParameter).pAPIerror("node.cpp", 42);
    MStatus(MS::kFailure).perror("could not");
    const auto journal = rara_host::journal();
    // Exactly two entries: making, comparing and converting statuses leaves no trace, only the two
    // reports do.
    ASSERT_EQ(journal.size(), 2u);
    EXPECT_EQ(journal[0].call, "MStatus::pAPIerror");
    // pAPIerror writes file, line and the code's text; perror puts the caller's message before the
    // text.
    EXPECT_EQ(journal[0].text, "node.cpp:42: Invalid parameter");
    EXPECT_EQ(journal[1].text, "could not: Failure");
    EXPECT_TRUE(journal[1].mainThread);
}

TEST_F(ValuesTest, StringsFromUtf16AndNumbers) {
    // "é", a G clef (a surrogate pair) and "x".
    const uint16_t wide[] = {0x00E9, 0xD834, 0xDD1E, 'x', 0};
    // The surrogates D834 DD1E combine to U+1D11E. In UTF-8 the three characters take 2, 4 and 1
    // bytes, hence length 7 but numChars 3.
    const MString s(wide);
    // The escape \x9E ends before the "x" because x is not a hex digit, so the last character is a
    // literal one.
    EXPECT_EQ(s, "\xC3\xA9\xF0\x9D\x84\x9Ex");
    EXPECT_EQ(s.length(), 7u);
    EXPECT_EQ(s.numChars(), 3u);
    // Holds just the terminator, so the conversion must stop at once and read nothing beyond it.
    const uint16_t empty[] = {0};
    EXPECT_EQ(MString(empty).length(), 0u);
    EXPECT_EQ(MString("20200620").asInt(), 20200620);
    // Text that is no number gives 0 and not an error, so a caller cannot tell it from "0".
    EXPECT_EQ(MString("abc").asInt(), 0);
    EXPECT_EQ(MString("a") + MString("b"), "ab");
    MStringArray list;
    list.append("one");
    EXPECT_EQ(list.length(), 1u);
    // The two parts of a type id are added: 0x12F800 + 122 is 0x12F87A.
    EXPECT_EQ(MTypeId(0x12F800, 122).id(), 0x12F800u + 122u);
    const MUuid id = MUuid::generate();
    EXPECT_TRUE(id.valid());
    // Generated ids differ from run to run, so the test checks the round trip through text and the
    // length, 32 hex digits plus 4 hyphens, instead of a fixed value.
    EXPECT_EQ(MUuid(id.asString()), id);
    EXPECT_EQ(id.asString().length(), 36u);
}

// One table row per numeric type: the kind of attribute that create makes, the number of its
// children and the name of the first one.
TEST_F(AttributeTest, NumericCreateByType) {
    struct Case {
        MFnNumericData::Type type;
        MFn::Type apiType;
        unsigned children;
        // Child names are the parent's name plus a letter, so "a" gives "aX". Scalars have no
        // children and leave this empty.
        const char* firstChild;
    };
    const Case cases[] = {
        {MFnNumericData::kFloat, MFn::kNumericAttribute, 0, ""},
        {MFnNumericData::kInt, MFn::kNumericAttribute, 0, ""},
        {MFnNumericData::kBoolean, MFn::kNumericAttribute, 0, ""},
        {MFnNumericData::k2Float, MFn::kAttribute2Float, 2, "aX"},
        {MFnNumericData::k3Float, MFn::kAttribute3Float, 3, "aX"},
        {MFnNumericData::k3Double, MFn::kAttribute3Double, 3, "aX"},
        {MFnNumericData::k4Double, MFn::kAttribute4Double, 4, "aX"},
    };
    for (const Case& c : cases) {
        // Names the row in any failure message, since all rows share the same checks.
        SCOPED_TRACE(static_cast<int>(c.type));
        MFnNumericAttribute fn;
        MStatus status;
        MObject a = fn.create("a", "a", c.type, 2.0, &status);
        ASSERT_EQ(status, MS::kSuccess);
        EXPECT_EQ(a.apiType(), c.apiType);
        EXPECT_TRUE(a.hasFn(MFn::kAttribute));
        EXPECT_TRUE(a.hasFn(MFn::kNumericAttribute));
        // Only the multi-component types count as compounds, though every row is a numeric
        // attribute.
        EXPECT_EQ(a.hasFn(MFn::kCompoundAttribute), c.children > 0);
        EXPECT_EQ(fn.unitType(), c.type);
        // The index one past the last child gives a null object. For a scalar that is index 0,
        // which also proves that it has no children.
        EXPECT_EQ(fn.child(c.children).isNull(), true);
        if (c.children) {
            EXPECT_EQ(MFnAttribute(fn.child(0)).name(), c.firstChild);
        }
        // A default needs as many components as the attribute has.
        EXPECT_EQ(fn.setDefault(1.0), c.children ? MS::kInvalidParameter : MS::kSuccess);
        // Only the three-component rows accept this. The k4Double row refuses both the single
        // value and the three.
        const MStatus three = fn.setDefault(1.0, 2.0, 3.0);
        EXPECT_EQ(three, c.children == 3 ? MS::kSuccess : MS::kInvalidParameter);
    }
    MFnNumericAttribute fn;
    MStatus status;
    // Addresses have their own call, createAddr, and are refused here; the next create is refused
    // for its empty long name.
    fn.create("bad", "b", MFnNumericData::kAddr, 0.0, &status);
    EXPECT_EQ(status, MS::kInvalidParameter);
    fn.create("", "b", MFnNumericData::kFloat, 0.0, &status);
    EXPECT_EQ(status, MS::kInvalidParameter);
}

// Limits start out unset, and each flag has to read back what was written.
TEST_F(AttributeTest, FlagsRangesAndDefaults) {
    MFnNumericAttribute fn;
    MObject a = fn.create("gain", "g", MFnNumericData::kFloat, 0.5);
    EXPECT_FALSE(fn.hasMin());
    double v = 0;
    // Without a minimum getMin reports failure, so v says nothing until hasMin is true.
    EXPECT_EQ(fn.getMin(v), MS::kFailure);
    ASSERT_EQ(fn.setMin(-1.0), MS::kSuccess);
    ASSERT_EQ(fn.setSoftMax(4.0), MS::kSuccess);
    EXPECT_TRUE(fn.hasMin());
    // A soft maximum does not count as a maximum; the two are kept apart.
    EXPECT_FALSE(fn.hasMax());
    EXPECT_EQ(fn.getMin(v), MS::kSuccess);
    EXPECT_EQ(v, -1.0);
    EXPECT_EQ(fn.getSoftMax(v), MS::kSuccess);
    EXPECT_EQ(v, 4.0);
    EXPECT_EQ(fn.getDefault(v), MS::kSuccess);
    EXPECT_EQ(v, 0.5);

    // A second function set on the same attribute, so what it changes belongs to the attribute and
    // not to fn.
    MFnAttribute attr(a);
    using Setter = MStatus (MFnAttribute::*)(bool);
    using Getter = bool (MFnAttribute::*)(MStatus*) const;
    // Pairs of member function pointers let one loop cover all the flags. A new flag needs only a
    // new row, provided its setter and getter have these signatures.
    const std::pair<Setter, Getter> flags[] = {
        {&MFnAttribute::setKeyable, &MFnAttribute::isKeyable},
        {&MFnAttribute::setHidden, &MFnAttribute::isHidden},
        {&MFnAttribute::setConnectable, &MFnAttribute::isConnectable},
        {&MFnAttribute::setStorable, &MFnAttribute::isStorable},
        {&MFnAttribute::setWritable, &MFnAttribute::isWritable},
        {&MFnAttribute::setReadable, &MFnAttribute::isReadable},
        {&MFnAttribute::setUsedAsColor, &MFnAttribute::isUsedAsColor},
        {&MFnAttribute::setAffectsAppearance, &MFnAttribute::isAffectsAppearance},
        {&MFnAttribute::setArray, &MFnAttribute::isArray},
        {&MFnAttribute::setIndexMatters, &MFnAttribute::indexMatters},
    };
    // Both values are written, so whatever a flag starts as, one of the two writes has to change
    // it.
    for (bool value : {true, false})
        for (auto [set, get] : flags) {
            // The pointer to member has to be applied to an object first, which is why the inner
            // parentheses are needed.
            ASSERT_EQ((attr.*set)(value), MS::kSuccess);
            EXPECT_EQ((attr.*get)(nullptr), value);
        }
    EXPECT_EQ(attr.setDisconnectBehavior(MFnAttribute::kReset), MS::kSuccess);
    EXPECT_EQ(attr.disconnectBehavior(), MFnAttribute::kReset);
    EXPECT_EQ(attr.setNiceNameOverride("Gain"), MS::kSuccess);
    EXPECT_EQ(attr.niceNameOverride(), "Gain");
    EXPECT_EQ(attr.shortName(), "g");
}

// Follows the compound kinds from plain colour to light data. num is reused throughout and
// attaches to whatever it created last, so each attribute is kept in its own MObject.
TEST_F(AttributeTest, ColorsCompoundsLightDataAndAddresses) {
    MFnNumericAttribute num;
    MObject color = num.createColor("tint", "t");
    EXPECT_TRUE(num.isUsedAsColor());
    // Setting the colour's default on the parent must reach the children: child i holds 0.1 * (i +
    // 1), so tintB holds 0.3.
    ASSERT_EQ(num.setDefault(0.1f, 0.2f, 0.3f), MS::kSuccess);
    const char* names[] = {"tintR", "tintG", "tintB"};
    for (unsigned i = 0; i < 3; ++i) {
        MFnNumericAttribute child(num.child(i));
        EXPECT_EQ(child.name(), names[i]);
        EXPECT_EQ(child.unitType(), MFnNumericData::kFloat);
        EXPECT_EQ(child.parent(), color);
        double v = 0;
        child.getDefault(v);
        // Compared as float because the default was given in float; read back as double, 0.1f is
        // not equal to 0.1.
        EXPECT_FLOAT_EQ(static_cast<float>(v), 0.1f * static_cast<float>(i + 1));
    }

    // Three children of one type make a numeric compound; mixed types do not.
    MObject x = num.create("x", "x", MFnNumericData::kFloat);
    MObject y = num.create("y", "y", MFnNumericData::kFloat);
    MObject z = num.create("z", "z", MFnNumericData::kInt);
    MStatus status;
    num.create("xyz", "xyz", x, y, z, &status);
    EXPECT_EQ(status, MS::kInvalidParameter);
    // A new float z takes the place of the integer one; x and y can be used again because the
    // refused create did not claim them.
    MObject z2 = num.create("z", "z", MFnNumericData::kFloat);
    MObject xyz = num.create("xyz", "xyz", x, y, z2, &status);
    ASSERT_EQ(status, MS::kSuccess);
    EXPECT_EQ(xyz.apiType(), MFn::kAttribute3Float);

    // Attaching a compound set to a message attribute fails; a numeric compound takes no
    // further child.
    MFnMessageAttribute msg;
    MObject m = msg.create("link", "lk");
    // The constructor reports the mismatch through status and the set stays unattached, so the
    // addChild below has to fail as well.
    MFnCompoundAttribute notCompound(m, &status);
    EXPECT_EQ(status, MS::kInvalidParameter);
    EXPECT_EQ(notCompound.addChild(color), MS::kInvalidParameter);
    // Attaching works here, since a three-float attribute is a compound too; only adding to it is
    // refused.
    MFnCompoundAttribute onNumeric(xyz, &status);
    EXPECT_EQ(status, MS::kSuccess);
    EXPECT_EQ(onNumeric.addChild(m), MS::kInvalidParameter);

    MFnCompoundAttribute comp;
    comp.create("group", "grp");
    EXPECT_EQ(comp.addChild(m), MS::kSuccess);
    EXPECT_EQ(comp.addChild(m), MS::kInvalidParameter);  // already a child
    // Still one child: the refused second add changed nothing.
    EXPECT_EQ(comp.numChildren(), 1u);

    MObject blind = num.createAddr("blind", "bl");
    EXPECT_EQ(num.unitType(), MFnNumericData::kAddr);
    MObject dir = num.create("dir", "d", MFnNumericData::k3Float);
    MObject in = num.createColor("intensity", "i");
    MObject amb = num.create("amb", "a", MFnNumericData::kBoolean);
    MObject dif = num.create("dif", "df", MFnNumericData::kBoolean);
    MObject spe = num.create("spe", "s", MFnNumericData::kBoolean);
    MObject sf = num.create("sf", "sf", MFnNumericData::kFloat);
    MObject psi = num.create("psi", "psi", MFnNumericData::kFloat);
    MFnLightDataAttribute light;
    // The children are passed by position: direction, colour, three booleans, two floats and the
    // address. That makes eight, so the address is child 7.
    MObject data = light.create("lights", "lt", dir, in, amb, dif, spe, sf, psi, blind, &status);
    ASSERT_EQ(status, MS::kSuccess);
    EXPECT_TRUE(data.hasFn(MFn::kCompoundAttribute));
    EXPECT_EQ(light.child(7), blind);
    // The arguments follow the children: three for the direction, three for the colour, three
    // flags, two floats and a pointer.
    EXPECT_EQ(light.setDefault(0, 0, 1, 1, 1, 1, true, true, false, 1, 1, nullptr), MS::kSuccess);
    double v = 0;
    // Reads the default through the child itself, which shows that the light data call wrote to
    // the first flag: true comes back as 1.0.
    MFnNumericAttribute(amb).getDefault(v);
    EXPECT_EQ(v, 1.0);
}

// Writes each kind of numeric data and reads it back, then checks string data as the default of a
// typed attribute.
TEST_F(AttributeTest, NumericAndStringData) {
    MFnNumericData fn;
    MObject f3 = fn.create(MFnNumericData::k3Float);
    EXPECT_EQ(fn.setData(1.0f, 2.0f, 3.0f), MS::kSuccess);
    float a = 0, b = 0, c = 0;
    EXPECT_EQ(fn.getData(a, b, c), MS::kSuccess);
    EXPECT_EQ(c, 3.0f);
    double d1 = 0, d2 = 0;
    EXPECT_EQ(fn.getData(d1, d2), MS::kInvalidParameter);  // wrong count and type
    struct Case {
        MFnNumericData::Type type;
        // setData and getData are overloaded on the argument type, so each row wraps its own
        // overload to fit one common signature.
        std::function<MStatus(MFnNumericData&)> set, get;
    };
    const Case cases[] = {
        {MFnNumericData::k2Short, [](MFnNumericData& f) { return f.setData(short(1), short(2)); },
         [](MFnNumericData& f) {
             short x, y;
             MStatus s = f.getData(x, y);
             // A successful call that returned the wrong number is turned into a failure, so the
             // loop needs to check only the status. The same holds for the other getters.
             return s && y == 2 ? s : MStatus(MS::kFailure);
         }},
        {MFnNumericData::k3Int, [](MFnNumericData& f) { return f.setData(1, 2, 3); },
         [](MFnNumericData& f) {
             int x, y, z;
             MStatus s = f.getData(x, y, z);
             return s && z == 3 ? s : MStatus(MS::kFailure);
         }},
        {MFnNumericData::k2Double, [](MFnNumericData& f) { return f.setData(0.5, 1.5); },
         [](MFnNumericData& f) {
             double x, y;
             MStatus s = f.getData(x, y);
             return s && y == 1.5 ? s : MStatus(MS::kFailure);
         }},
        {MFnNumericData::k2Float, [](MFnNumericData& f) { return f.setData(0.5f, 1.5f); },
         [](MFnNumericData& f) {
             float x, y;
             MStatus s = f.getData(x, y);
             return s && x == 0.5f ? s : MStatus(MS::kFailure);
         }},
    };
    for (const Case& k : cases) {
        MFnNumericData data;
        data.create(k.type);
        EXPECT_EQ(k.set(data), MS::kSuccess);
        EXPECT_EQ(k.get(data), MS::kSuccess);
    }
    EXPECT_TRUE(f3.hasFn(MFn::kNumericData));

    MFnStringData text;
    // The bytes C3 A9 are "é" in UTF-8; the text has to come back unchanged, both from the data
    // object and from the attribute's default.
    MObject s = text.create("caf\xC3\xA9");
    EXPECT_EQ(MFnStringData(s).string(), "caf\xC3\xA9");
    MFnTypedAttribute typed;
    MStatus status;
    MObject t = typed.create("path", "p", MFnData::kString, s, &status);
    ASSERT_EQ(status, MS::kSuccess);
    EXPECT_EQ(typed.attrType(), MFnData::kString);
    EXPECT_EQ(typed.setDefault(f3), MS::kInvalidParameter);  // numeric data on a string
    MObject back;
    // Read after the refused setDefault, so this also shows that a refusal leaves the earlier
    // default in place.
    typed.getDefault(back);
    EXPECT_EQ(MFnStringData(back).string(), "caf\xC3\xA9");
    EXPECT_TRUE(t.hasFn(MFn::kTypedAttribute));
}

/// A light data attribute with fresh children; fn (when given) stays attached to it.
MStatus makeLightData(MFnLightDataAttribute* fn) {
    // One function set makes all the children in turn; the MObjects keep them after it has moved
    // on.
    MFnNumericAttribute num;
    MObject dir = num.create("dir", "d", MFnNumericData::k3Float);
    MObject in = num.createColor("intensity", "i");
    MObject flags[3], floats[2];
    for (int i = 0; i < 3; ++i)
        flags[i] = num.create("flag" + std::to_string(i), "f" + std::to_string(i),
                              MFnNumericData::kBoolean);
    for (int i = 0; i < 2; ++i)
        floats[i] = num.create("float" + std::to_string(i), "r" + std::to_string(i),
                               MFnNumericData::kFloat);
    MObject blind = num.createAddr("blind", "bl");
    MFnLightDataAttribute own;
    // Without a caller's set the attribute is made through the local one, and only the status
    // leaves the function.
    MFnLightDataAttribute& light = fn ? *fn : own;
    MStatus s;
    // Only the status of this call is returned; the children's own creates are not checked.
    light.create("lights", "lt", dir, in, flags[0], flags[1], flags[2], floats[0], floats[1], blind,
                 &s);
    return s;
}

// Makes each named call fail once and checks that its status reaches the caller, then that the
// same code works on a second run.
TEST_F(AttributeTest, InjectedFailuresReachEveryCaller) {
    struct Case {
        const char* call;
        // Returns the status of the call named in the row. Any other calls in it only prepare for
        // that one and must have different names, or they would take the injected failure.
        std::function<MStatus()> run;
    };
    const Case cases[] = {
        {"MFnNumericAttribute::create",
         [] {
             MStatus s;
             MFnNumericAttribute().create("a", "a", MFnNumericData::kFloat, 0, &s);
             return s;
         }},
        {"MFnNumericAttribute::createColor",
         [] {
             MStatus s;
             MFnNumericAttribute().createColor("c", "c", &s);
             return s;
         }},
        {"MFnNumericAttribute::setDefault",
         [] {
             MFnNumericAttribute f;
             // The preparing create is a different call from the one told to fail, so it goes
             // through and leaves f attached. The rows below that create before they set work
             // alike.
             f.create("a", "a", MFnNumericData::kFloat);
             return f.setDefault(1.0);
         }},
        {"MFnNumericAttribute::setMin",
         [] {
             MFnNumericAttribute f;
             f.create("a", "a", MFnNumericData::kFloat);
             return f.setMin(1.0);
         }},
        {"MFnAttribute::setKeyable",
         [] {
             MFnNumericAttribute f;
             f.create("a", "a", MFnNumericData::kFloat);
             return f.setKeyable(true);
         }},
        {"MFnAttribute::setNiceNameOverride",
         [] {
             MFnNumericAttribute f;
             f.create("a", "a", MFnNumericData::kFloat);
             return f.setNiceNameOverride("A");
         }},
        {"MFnTypedAttribute::create",
         [] {
             MStatus s;
             MFnTypedAttribute().create("t", "t", MFnData::kString, MObject::kNullObj, &s);
             return s;
         }},
        {"MFnMessageAttribute::create",
         [] {
             MStatus s;
             MFnMessageAttribute().create("m", "m", &s);
             return s;
         }},
        {"MFnCompoundAttribute::addChild",
         [] {
             MFnCompoundAttribute c;
             c.create("c", "c");
             // The child is created inside the argument, so it exists before addChild runs and
             // fails.
             return c.addChild(MFnMessageAttribute().create("m", "m"));
         }},
        {"MFnStringData::create",
         [] {
             MStatus s;
             MFnStringData().create("x", &s);
             return s;
         }},
        {"MFnNumericData::getData",
         [] {
             MFnNumericData d;
             d.create(MFnNumericData::k2Float);
             float a, b;
             return d.getData(a, b);
         }},
        {"MFnCompoundAttribute::create",
         [] {
             MStatus s;
             MFnCompoundAttribute().create("c", "c", &s);
             return s;
         }},
        {"MFnNumericAttribute::createAddr",
         [] {
             MStatus s;
             MFnNumericAttribute().createAddr("b", "b", nullptr, &s);
             return s;
         }},
        {"MFnNumericAttribute::child",
         [] {
             MStatus s;
             // A colour supplies the children; index 0 is valid, so the only reason left to fail
             // is the injected one.
             MFnNumericAttribute f;
             f.createColor("c", "c");
             f.child(0, &s);
             return s;
         }},
        {"MFnLightDataAttribute::create", [] { return makeLightData(nullptr); }},
        {"MFnLightDataAttribute::setDefault",
         [] {
             MFnLightDataAttribute f;
             // Passing f leaves it attached to the new attribute, which setDefault needs.
             makeLightData(&f);
             return f.setDefault(0, 0, 1, 1, 1, 1, true, true, false, 1, 1, nullptr);
         }},
        {"MFnTypedAttribute::setDefault",
         [] {
             MFnTypedAttribute f;
             f.create("t", "t", MFnData::kString);
             // The string data is made first and succeeds; the injected failure hits only the
             // attribute's own call.
             return f.setDefault(MFnStringData().create("x"));
         }},
        {"MFnNumericData::setData",
         [] {
             MFnNumericData d;
             d.create(MFnNumericData::k3Double);
             return d.setData(1.0, 2.0, 3.0);
         }},
        {"MNodeClass::addExtensionAttribute",
         [] {
             // The first run must add nothing, or the class might refuse the second attribute with
             // the same names.
             return MNodeClass("mesh").addExtensionAttribute(
                 MFnMessageAttribute().create("link", "lk"));
         }},
        {"MFnPlugin::registerNode", [] { return TestType::registerType(); }},
        {"MPxNode::addAttribute", [] { return TestType::registerType(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        // Clears what the row before registered. Two rows register TestType, and a name that is
        // already registered is refused.
        rara_host::reset();
        // Fails the next single call of that name. No other test here expects kInsufficientMemory,
        // so this code cannot be mistaken for an ordinary refusal.
        rara_host::failNext(c.call, 1, MS::kInsufficientMemory);
        EXPECT_EQ(c.run(), MS::kInsufficientMemory);
        // For the registerType rows this also shows that the failed attempt left no
        // half-registered type behind, since a repeat would be refused.
        EXPECT_EQ(c.run(), MS::kSuccess);  // only the next call failed
    }
}

// Adds clashing attributes from inside a type's initialize function, the place where addAttribute
// has a type to work on.
TEST_F(RegistrationTest, AddAttributeRefusesRepeats) {
    // Static so that the lambda can reach it without a capture; a lambda with captures would not
    // convert to a plain function pointer.
    static MStatus results[3];
    auto initialize = []() -> MStatus {
        MFnNumericAttribute fn;
        // The twins each share one name with this attribute, the long one or the short one, so
        // each refusal has a single cause.
        MObject a = fn.create("speed", "sp", MFnNumericData::kFloat);
        MObject longTwin = fn.create("speed", "sq", MFnNumericData::kFloat);
        MObject shortTwin = fn.create("pace", "sp", MFnNumericData::kFloat);
        // If the first add fails the registration fails too, and the assertion below stops the
        // test before results is read.
        if (MStatus s = MPxNode::addAttribute(a); !s) return s;
        results[0] = MPxNode::addAttribute(longTwin);
        results[1] = MPxNode::addAttribute(shortTwin);
        // The third repeat is the very same object, so both names clash at once.
        results[2] = MPxNode::addAttribute(a);
        // Success is returned despite the three refusals, so they are judged after the
        // registration and not by it.
        return MS::kSuccess;
    };
    MObject plugin = rara_host::pluginObject("/p");
    MFnPlugin fn(plugin);
    ASSERT_EQ(fn.registerNode("repeats", MTypeId(1, 1), TestNode::creator, initialize),
              MS::kSuccess);
    for (const MStatus& s : results) EXPECT_EQ(s, MS::kInvalidParameter);
    // Outside a registration there is no type to add to.
    EXPECT_EQ(MPxNode::addAttribute(MFnMessageAttribute().create("late", "lt")), MS::kFailure);
}

// Covers the ways a registration is refused, and that a type whose initialize fails leaves neither
// its name, its id nor its attributes taken.
TEST_F(RegistrationTest, RegisterNodeRefusesRepeatsAndKeepsNoFailedType) {
    // Has to come first: two of the refusals below clash with this type.
    ASSERT_EQ(TestType::registerType(), MS::kSuccess);
    MObject plugin = rara_host::pluginObject("/p");
    MFnPlugin fn(plugin);
    auto ok = []() -> MStatus { return MS::kSuccess; };
    // Here the name is the one in use, with a fresh id. The next call has a fresh name, so only
    // its id can clash, and the one after that takes the name of a built-in class.
    EXPECT_EQ(fn.registerNode("testShader", MTypeId(2, 2), TestNode::creator, ok), MS::kFailure);
    EXPECT_EQ(fn.registerNode("other", MTypeId(0x1000, 7), TestNode::creator, ok), MS::kFailure);
    EXPECT_EQ(fn.registerNode("camera", MTypeId(3, 3), TestNode::creator, ok), MS::kFailure);

    // Shared by two captureless lambdas, so it is static. It carries the attribute from the failed
    // attempt to the retry.
    static MObject kept;
    auto failing = []() -> MStatus {
        kept = MFnMessageAttribute().create("kept", "kp");
        // The attribute is added before the failure is returned, so there is something for the
        // host to undo.
        MPxNode::addAttribute(kept);
        return MS::kFailure;
    };
    EXPECT_EQ(fn.registerNode("broken", MTypeId(4, 4), TestNode::creator, failing), MS::kFailure);
    // The type has to be absent by every route: the name query, an empty class name and a refused
    // createNode.
    EXPECT_FALSE(rara_host::hasNodeType("broken"));
    EXPECT_EQ(MNodeClass("broken").typeName(), "");
    MStatus status;
    rara_host::createNode("broken", "", &status);
    EXPECT_EQ(status, MS::kInvalidParameter);
    // The failed type let its attribute go: a retry may add it again.
    auto retry = []() -> MStatus { return MPxNode::addAttribute(kept); };
    // Uses the same name and id as the failed attempt, so both must be free again.
    EXPECT_EQ(fn.registerNode("broken", MTypeId(4, 4), TestNode::creator, retry), MS::kSuccess);

    // An id that was never registered is refused; the next line removes the retried type by its id
    // alone.
    EXPECT_EQ(fn.deregisterNode(MTypeId(9, 9)), MS::kFailure);
    EXPECT_EQ(fn.deregisterNode(MTypeId(4, 4)), MS::kSuccess);
    EXPECT_FALSE(rara_host::hasNodeType("broken"));
}

// Looks up built-in classes by name, then adds an attribute to one of them and checks which nodes
// have it.
TEST_F(RegistrationTest, NodeClassesAndExtensionAttributes) {
    // An unknown class is not an error at construction; its empty type name is how a caller
    // detects it.
    EXPECT_EQ(MNodeClass("noSuchClass").typeName(), "");
    EXPECT_EQ(MNodeClass("camera").typeName(), "camera");
    EXPECT_EQ(MNodeClass("aiPhotometricLight").typeName(), "");
    // This class is missing until it is enabled, so code that uses it has to cope with both
    // states.
    rara_host::enablePhotometricLight();
    EXPECT_EQ(MNodeClass("aiPhotometricLight").typeName(), "aiPhotometricLight");
    for (const char* cls :
         {"transform", "mesh", "polyCube", "polySphere", "polyCylinder", "polyPlane", "polyDisc",
          "pointLight", "spotLight", "areaLight", "directionalLight"})
        EXPECT_EQ(MNodeClass(cls).typeName(), cls);

    // Created before the extension attribute exists, so the loop below can show that existing
    // nodes gain it as well as new ones.
    MObject before = rara_host::createNode("transform", "t#");
    MFnNumericAttribute fn;
    MObject ext = fn.create("korvelVisible", "kv", MFnNumericData::kBoolean, 1.0);
    MNodeClass transform("transform");
    ASSERT_EQ(transform.addExtensionAttribute(ext), MS::kSuccess);
    // A repeat on a known class is an invalid parameter, while an unknown class gives a plain
    // failure; callers can tell the two apart.
    EXPECT_EQ(transform.addExtensionAttribute(ext), MS::kInvalidParameter);
    EXPECT_EQ(MNodeClass("noSuchClass")
                  .addExtensionAttribute(fn.create("x", "x", MFnNumericData::kFloat)),
              MS::kFailure);
    // Both the long and the short name have to find it.
    EXPECT_TRUE(transform.hasAttribute("korvelVisible"));
    EXPECT_TRUE(transform.hasAttribute("kv"));
    MObject after = rara_host::createNode("transform", "t#");
    for (const MObject& node : {before, after}) {
        MStatus status;
        MPlug plug = MFnDependencyNode(node).findPlug("korvelVisible", true, &status);
        ASSERT_EQ(status, MS::kSuccess);
        // Neither node was given a value, so true comes from the default of 1.0.
        EXPECT_TRUE(plug.asBool());
    }
    MObject camera = rara_host::createNode("camera", "cam");
    // The extension belongs to the transform class only, so a camera node must not have it.
    EXPECT_FALSE(MFnDependencyNode(camera).hasAttribute("korvelVisible"));
    EXPECT_TRUE(camera.hasFn(MFn::kCamera));
    EXPECT_EQ(camera.apiType(), MFn::kCamera);
    // The schema of a class includes its extension attributes, not just the built-in ones.
    EXPECT_NE(rara_host::schemaJson("transform").find("korvelVisible"), std::string::npos);
}

// Compares the whole schema text exactly, so a change to TestType's attributes or to the JSON
// layout, even in white space, needs a new golden file.
TEST_F(RegistrationTest, SchemaDumpMatchesGoldenFile) {
    ASSERT_EQ(TestType::registerType(), MS::kSuccess);
    // KORVEL_RARA_TEST_DATA is a string literal that the compiler joins with the file name, so it
    // must be defined as a quoted path without a trailing slash.
    std::ifstream in(KORVEL_RARA_TEST_DATA "/test_shader_schema.json");
    // Without this check a missing file would read as empty text and show up as a confusing
    // mismatch.
    ASSERT_TRUE(in) << "golden file missing";
    std::stringstream golden;
    golden << in.rdbuf();
    EXPECT_EQ(rara_host::schemaJson("testShader"), golden.str());
    EXPECT_EQ(rara_host::schemaJson("noSuchClass"), "");
}

// Registers and removes each kind of entry twice; the second attempt must fail both times. The
// journal is then compared as a whole, so an extra journalled call anywhere above it breaks the
// test.
TEST_F(RegistrationTest, DrawOverridesBehavioursAndTheJournal) {
    using namespace MHWRender;
    // Returning null is enough, since this test registers the creator but never asks for an
    // override.
    auto creator = [](const MObject&) -> MPxSurfaceShadingNodeOverride* { return nullptr; };
    EXPECT_EQ(static_cast<int>(kAllDevices), 7);
    EXPECT_EQ(MDrawRegistry::registerSurfaceShadingNodeOverrideCreator("drawdb/shader/surface/x",
                                                                       "xShader", creator),
              MS::kSuccess);
    // The same classification and name as before, so this one is refused.
    EXPECT_EQ(MDrawRegistry::registerSurfaceShadingNodeOverrideCreator("drawdb/shader/surface/x",
                                                                       "xShader", creator),
              MS::kFailure);
    EXPECT_TRUE(rara_host::hasDrawOverride("drawdb/shader/surface/x", "xShader"));
    EXPECT_EQ(MDrawRegistry::deregisterSurfaceShadingNodeOverrideCreator("drawdb/shader/surface/x",
                                                                         "xShader"),
              MS::kSuccess);
    // The entry has already gone, so removing it again fails instead of passing silently.
    EXPECT_EQ(MDrawRegistry::deregisterSurfaceShadingNodeOverrideCreator("drawdb/shader/surface/x",
                                                                         "xShader"),
              MS::kFailure);

    MObject plugin = rara_host::pluginObject("/p");
    MFnPlugin fn(plugin, "V", "1.0", "Any");
    EXPECT_EQ(fn.vendor(), "V");
    // The load path comes from the plugin object and not from the constructor's arguments.
    EXPECT_EQ(fn.loadPath(), "/p");
    auto behavior = []() -> void* { return new MPxDragAndDropBehavior; };
    EXPECT_EQ(fn.registerDragAndDropBehavior("drop", behavior), MS::kSuccess);
    EXPECT_EQ(fn.registerDragAndDropBehavior("drop", behavior), MS::kFailure);
    // The caller owns the behaviour it gets back; the unique_ptr deletes it at the end of the
    // test.
    std::unique_ptr<MPxDragAndDropBehavior> made(rara_host::createBehavior("drop"));
    ASSERT_TRUE(made);
    MObject none;
    MPlug p;
    // The base class declines every connection unless a derived class overrides this.
    EXPECT_FALSE(made->shouldBeUsedFor(none, none, p, p));
    EXPECT_EQ(fn.deregisterDragAndDropBehavior("drop"), MS::kSuccess);
    EXPECT_EQ(fn.deregisterDragAndDropBehavior("drop"), MS::kFailure);

    std::vector<std::string> order;
    for (auto& e : rara_host::journal()) order.push_back(e.call);
    // Eight entries, two for each call: the refused ones are recorded as well, while
    // hasDrawOverride, createBehavior and the MFnPlugin constructor leave none.
    const std::vector<std::string> expected = {
        "MHWRender::MDrawRegistry::registerSurfaceShadingNodeOverrideCreator",
        "MHWRender::MDrawRegistry::registerSurfaceShadingNodeOverrideCreator",
        "MHWRender::MDrawRegistry::deregisterSurfaceShadingNodeOverrideCreator",
        "MHWRender::MDrawRegistry::deregisterSurfaceShadingNodeOverrideCreator",
        "MFnPlugin::registerDragAndDropBehavior",
        "MFnPlugin::registerDragAndDropBehavior",
        "MFnPlugin::deregisterDragAndDropBehavior",
        "MFnPlugin::deregisterDragAndDropBehavior"};
    EXPECT_EQ(order, expected);

    MAttributeParameterMappingList list;
    list.append(MAttributeParameterMapping("color", "reflectance", true, true));
    list.append(MAttributeParameterMapping("alpha", "opacity", false, true));
    // Stops the test before the next line would dereference a null pointer.
    ASSERT_NE(list.findByParameterName("alpha"), nullptr);
    // The search goes by the first name and returns the second, so "alpha" leads to the attribute
    // "opacity".
    EXPECT_EQ(list.findByParameterName("alpha")->attributeName(), "opacity");
    EXPECT_EQ(list.findByParameterName("missing"), nullptr);
}

}  // namespace
