/*
 * Reads small documents and checks the inputs they produce: storage form, order, limits, steps,
 * defaults, enumeration items and labels. Each test parses into a SceneHolder, fetches an input by
 * type and input name through defInput, and reads either its value or the AttrInfo behind it. The
 * step rule is also called directly with a table of spans. Many expected values are derived by the
 * reader instead of being written in the document, so a change to a default or a rounding rule
 * shows up here.
 */
#include "knd_test_util.h"

namespace korvel_test {
namespace {

using hl::korvel_sdk::Vec3;

// The element type decides the storage: "float[]" and "vec3f[]" become buffers, while "real[]" and
// "vec3[]" become arrays of attributes. The document lists b before a on purpose, to show that its
// own order is not kept.
TEST(KndInputs, TypeFormsAndCreationOrder) {
    SceneHolder scene;
    ASSERT_TRUE(parseDoc(scene.scene, R"({"node": {}, "a": {"inputs": {
        "b": {"type": "real[]"}, "a": {"type": "float[]"}, "c": {"type": "vec3f[]"},
        "d": {"type": "vec3[]"}, "e": {"type": "object[]", "label": {"en": "Coat"},
              "inputs": {"w": {"type": "real"}}}}}})"));
    impl::Node* def = scene->findDef(hl::String("a"));
    ASSERT_NE(def, nullptr);
    // "name" first (from the definition), then a, b, c, d, e in name order.
    std::string names;
    // The cast to a const node selects the const form of input(). Each name is followed by a
    // space, hence the one at the end of the expected text.
    for (uint64_t k = 0; k < def->inputCount(); ++k)
        names += std::string(static_cast<impl::Input*>(static_cast<const impl::Node*>(def)->input(k))->name().buf()) + " ";
    EXPECT_EQ(names, "name a b c d e ");
    EXPECT_TRUE(defInput(scene.scene, "a", "a")->isBuffer(hl::DataType::Float));
    EXPECT_TRUE(defInput(scene.scene, "a", "b")->isArray(AttrType::Real));
    EXPECT_TRUE(defInput(scene.scene, "a", "c")->isBuffer(hl::DataType::Vec3f));
    EXPECT_TRUE(defInput(scene.scene, "a", "d")->isArray(AttrType::Vec3));
    impl::Input* e = defInput(scene.scene, "a", "e");
    ASSERT_TRUE(e->isObjectArray());
    // An object array holds one element straight after reading, which carries the inputs given for
    // the object.
    ASSERT_EQ(e->inputCount(), 1u);
    auto* element = static_cast<impl::Input*>(static_cast<const impl::Input*>(e)->input(uint64_t{0}));
    // The object's keys describe the element, not the array.
    EXPECT_STREQ(infoOf(element)->label(hl::String("en")).buf(), "Coat");
    EXPECT_TRUE(element->hasInput(hl::String("w"), AttrType::Real));
}

// Each input covers one rule for limits that are missing, exclusive or at odds with the default.
// The default wins over a limit, so "i" with min 10 and value 3 ends with a minimum of 3.
TEST(KndInputs, LimitsWidenToTheDefaultAndStepsFollowTheSpan) {
    SceneHolder scene;
    ASSERT_TRUE(parseDoc(scene.scene, R"({"node": {}, "a": {"inputs": {
        "i": {"type": "int", "min": 10, "value": 3},
        "z": {"type": "int"},
        "ex": {"type": "int", "minex": 3, "maxex": 10, "value": 5},
        "r": {"type": "real", "maxex": 1},
        "s1": {"type": "real", "smin": 0, "smax": 1},
        "s2": {"type": "real", "max": 1000},
        "s3": {"type": "real", "max": 1000000},
        "v": {"type": "vec3", "value": {"x": -2, "y": 0.5, "z": 4}},
        "p": {"type": "real", "prec": 2.7, "step": 0.5}}}})"));
    // The getters write through a reference, and integer limits are read into int64_t, those of
    // real and vector inputs into double.
    int64_t n = 0;
    impl::AttrInfo* i = infoOf(defInput(scene.scene, "a", "i"));
    i->getMin(n);
    EXPECT_EQ(n, 3);
    // With no limits given, an int gets 0 to 1 for both the hard and the soft range, a step of 1
    // and no decimals.
    impl::AttrInfo* z = infoOf(defInput(scene.scene, "a", "z"));
    int64_t lo, hi, slo, shi;
    z->getMin(lo), z->getMax(hi), z->getSoftMin(slo), z->getSoftMax(shi);
    EXPECT_EQ(lo, 0);
    EXPECT_EQ(hi, 1);
    EXPECT_EQ(slo, 0);
    EXPECT_EQ(shi, 1);
    EXPECT_EQ(z->step(), 1.0);
    EXPECT_EQ(z->precision(), 0u);
    // Exclusive integer limits move inwards by one: above 3 means from 4, and below 10 means up to
    // 9.
    impl::AttrInfo* ex = infoOf(defInput(scene.scene, "a", "ex"));
    ex->getMin(lo), ex->getMax(hi);
    EXPECT_EQ(lo, 4);
    EXPECT_EQ(hi, 9);
    double r = 0;
    infoOf(defInput(scene.scene, "a", "r"))->getMax(r);
    // A real limit moves by the smallest possible amount, to the double just below 1. The
    // comparison has to be exact, as a tolerant one would accept 1 itself.
    EXPECT_EQ(r, std::nextafter(1.0, 0.0));
    // The step follows the soft range here and the hard maximum in the next two: spans of 1, 1000
    // and 1000000 give 0.01, 10 and 10000.
    EXPECT_DOUBLE_EQ(infoOf(defInput(scene.scene, "a", "s1"))->step(), 0.01);
    EXPECT_DOUBLE_EQ(infoOf(defInput(scene.scene, "a", "s2"))->step(), 10);
    EXPECT_DOUBLE_EQ(infoOf(defInput(scene.scene, "a", "s3"))->step(), 10000);
    double vlo, vhi;
    // A vector has one pair of limits for all components, so it must reach from the smallest, -2,
    // to the largest, 4.
    infoOf(defInput(scene.scene, "a", "v"))->getMin(vlo);
    infoOf(defInput(scene.scene, "a", "v"))->getMax(vhi);
    EXPECT_EQ(vlo, -2);
    EXPECT_EQ(vhi, 4);
    impl::AttrInfo* p = infoOf(defInput(scene.scene, "a", "p"));
    // The fraction of a precision is cut off and not rounded, so 2.7 gives 2.
    EXPECT_EQ(p->precision(), 2u);
    EXPECT_EQ(p->step(), 0.5);
}

// Most spans give a hundredth of themselves, such as 500 to 5. The rows for 0.05, 25 and 250 do
// not: they give 0.001, 0.1 and 1.
TEST(KndInputs, DefaultStepTable) {
    struct Case {
        double span, step;
    } cases[] = {{0.01, 0.0001}, {0.05, 0.001}, {1, 0.01},    {25, 0.1},     {250, 1},
                 {500, 5},       {1000, 10},    {10000, 100}, {100000, 1000}, {1e6, 1e4}};
    for (const Case& c : cases) {
        // Zero stands for a step that is not set yet, which is what makes defaultStep fill it in.
        double step = 0;
        impl::defaultStep(step, 0, c.span);
        EXPECT_DOUBLE_EQ(step, c.step) << c.span;
    }
    // A step that is already set stays, although a span of 1e6 would give 1e4.
    double kept = 0.25;
    impl::defaultStep(kept, 0, 1e6);
    EXPECT_EQ(kept, 0.25);
}

// A single number fills every component of a vector, while an object sets the components it names
// and leaves the rest at zero.
TEST(KndInputs, ValuesOfVectorsAndColours) {
    SceneHolder scene;
    ASSERT_TRUE(parseDoc(scene.scene, R"({"node": {}, "a": {"inputs": {
        "v": {"type": "vec3", "value": 2}, "w": {"type": "vec3", "value": {"x": 1}},
        "c": {"type": "rgba", "value": {"r": 255, "g": 128, "b": 0}},
        "s": {"type": "string", "value": "Tama\u00f1o"}}}})"));
    Vec3 v;
    defInput(scene.scene, "a", "v")->asVec3(v, false, nullptr);
    EXPECT_EQ(v.x, 2);
    EXPECT_EQ(v.z, 2);
    // The variable still holds 2 in each component from the read above, so the zero in y shows
    // that it was written and not just left alone.
    defInput(scene.scene, "a", "w")->asVec3(v, false, nullptr);
    EXPECT_EQ(v.x, 1);
    EXPECT_EQ(v.y, 0);
    hl::korvel_sdk::Rgba c;
    defInput(scene.scene, "a", "c")->asRgba(c, false, nullptr);
    EXPECT_DOUBLE_EQ(c.r, 1.0);
    // The 255 in red marks the colour as 0-255, so green becomes 128 / 255, about 0.50196.
    EXPECT_NEAR(c.g, 0.502, 1e-3);
    EXPECT_EQ(c.a, 1.0);  // an alpha the document does not give is not scaled
    hl::String s;
    defInput(scene.scene, "a", "s")->asString(s, false, nullptr);
    // The JSON escape is stored as two UTF-8 bytes. In the expected text the hex escape ends at
    // "o" because that is no hex digit; a letter from a to f there would be read as part of it.
    EXPECT_STREQ(s.buf(), "Tama\xc3\xb1o");
}

TEST(KndInputs, ColourAlphaIsScaledOnlyWhenGiven) {
    struct Case {
        const char* value;
        double r, a;
    };
    const Case cases[] = {
        {"0.25", 0.25, 1.0},                          // a grey keeps alpha 1
        {"255", 1.0, 1.0},                            // a 0-255 grey as well
        {R"({"r": 0.5, "a": 0.25})", 0.5, 0.25},      // a given alpha below 1 stays
        {R"({"r": 255, "a": 0.5})", 1.0, 0.5},        // not scaled with the components
        {R"({"r": 255, "a": 51})", 1.0, 0.2},         // a given alpha above 1 is
        {R"({"r": 0.5, "a": 255})", 0.5 / 255, 1.0},  // and marks the colour as 0-255
        {R"({"x": 0.5})", 0.5, 1.0},                  // components by axis: no w, alpha 1
    };
    // One component above 1, alpha included, has the colour divided by 255, but alpha itself is
    // divided only if it is above 1. So 51 becomes 0.2 and 0.5 stays.
    for (const Case& c : cases) {
        SceneHolder scene;
        // The value is pasted in as raw JSON, and the four braces after it close the input,
        // "inputs", the type and the document.
        ASSERT_TRUE(parseDoc(scene.scene, std::string(R"({"node": {}, "a": {"inputs": {
            "c": {"type": "rgba", "value": )") +
                                              c.value + "}}}}"))
            << c.value;
        hl::korvel_sdk::Rgba got;
        defInput(scene.scene, "a", "c")->asRgba(got, false, nullptr);
        EXPECT_NEAR(got.r, c.r, 1e-12) << c.value;
        EXPECT_NEAR(got.a, c.a, 1e-12) << c.value;
    }
}

// Items are built from strings, from numbers and from a provider name. A missing provider is
// logged but does not fail the read, and leaves the enumeration empty.
TEST(KndInputs, EnumerationItemsAndLabels) {
    SceneHolder scene;
    std::string log;
    ASSERT_TRUE(parseDoc(scene.scene, R"({"node": {}, "a": {"inputs": {
        "lh": {"type": "int", "enum": {"values": ["low", "high"]}},
        "n": {"type": "int", "enum": {"values": [1, 5, 2.5]}},
        "m": {"type": "string", "enum": {"values": ["january"], "labels": {"es": ["enero"]}}},
        "f": {"type": "int", "enum": {"values": "someProvider"}}}}})", &log));
    impl::AttrInfo* lh = infoOf(defInput(scene.scene, "a", "lh"));
    ASSERT_EQ(lh->enumItemCount(), 2u);
    EXPECT_STREQ(lh->enumItem(1)->strValue().buf(), "high");
    // A string item takes its position as its integer value, so "high" is 1.
    EXPECT_EQ(lh->enumItem(1)->intValue(), 1);
    EXPECT_STREQ(lh->enumItem(0)->label(hl::String("en")).buf(), "Low");
    impl::AttrInfo* n = infoOf(defInput(scene.scene, "a", "n"));
    ASSERT_EQ(n->enumItemCount(), 3u);
    // A number keeps its own value instead of its position, and its text is made from it. For 2.5
    // the integer form drops the fraction while the real form keeps it.
    EXPECT_EQ(n->enumItem(1)->intValue(), 5);
    EXPECT_STREQ(n->enumItem(1)->strValue().buf(), "5");
    EXPECT_EQ(n->enumItem(2)->intValue(), 2);
    EXPECT_EQ(n->enumItem(2)->realValue(), 2.5);
    impl::AttrInfo* m = infoOf(defInput(scene.scene, "a", "m"));
    EXPECT_STREQ(m->enumItem(0)->label(hl::String("en")).buf(), "January");
    // A label from the document gets a capital as well, just like the English one made from the
    // value.
    EXPECT_STREQ(m->enumItem(0)->label(hl::String("es")).buf(), "Enero");
    EXPECT_NE(log.find("no nodelib module found, cannot use 'someProvider' to define a.f.enum.values"),
              std::string::npos);
    EXPECT_EQ(infoOf(defInput(scene.scene, "a", "f"))->enumItemCount(), 0u);
}

TEST(KndInputs, LabelsFromNamesAndAcceptsKeepsTheGoodOnes) {
    SceneHolder scene;
    ASSERT_TRUE(parseDoc(scene.scene, R"({"node": {}, "a": {"inputs": {
        "fileTexture": {"type": "real", "label": {"es": "Textura"}},
        "target": {"type": "node", "accepts": ["mesh", "xform"]}}}})"));
    impl::AttrInfo* f = infoOf(defInput(scene.scene, "a", "fileTexture"));
    // The English label is made from the name by splitting it at the capital, even though the
    // document gives a label in another language.
    EXPECT_STREQ(f->label(hl::String("en")).buf(), "File Texture");
    EXPECT_STREQ(f->label(hl::String("es")).buf(), "Textura");
    EXPECT_EQ(infoOf(defInput(scene.scene, "a", "target"))->accepted().size(), 2u);

    // A separate scene is needed because "a" is already defined in the first one.
    SceneHolder other;
    EXPECT_FALSE(parseDoc(other.scene,
        R"({"node": {}, "a": {"inputs": {"t": {"type": "node", "accepts": ["a", 3]}}}})"));
    // The failed read leaves the type and its input in the scene. Of ["a", 3] the string is kept
    // and the number dropped, so a false result does not mean that the scene is unchanged.
    hl::StringVector kept = infoOf(defInput(other.scene, "a", "t"))->accepted();
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_STREQ(kept[0].buf(), "a");
}

}  // namespace
}  // namespace korvel_test
