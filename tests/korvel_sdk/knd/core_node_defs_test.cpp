/*
 * Checks the built-in node definition document as JSON, as a loaded library and as definitions
 * parsed into a scene. The tests wrap the cached bytes in a string, load a LibInfo from it and,
 * where they need definitions, hand that library to parseKnd, so load has to succeed first. The
 * JSON form serves as the reference that the loaded definitions are compared with. Counts, labels
 * and help texts are written out as fixed values, so a change to the document needs a matching
 * change here.
 */
#include <map>

#include "../../../korvel_sdk/src/korvel_sdk/impl/output.h"
#include "knd_test_util.h"

namespace korvel_test {
namespace {

TEST(CoreNodeDefs, LoadsIntoTheTypesOfTheBuiltInLibrary) {
    const auto& bytes = impl::coreNodeDefsText();
    // Comparing addresses, not contents, shows that both calls return the same object.
    EXPECT_EQ(&bytes, &impl::coreNodeDefsText());  // one cache, inflated once
    // The address check above holds for an empty cache too; what follows needs the document's
    // contents.
    if (bytes.empty()) GTEST_SKIP() << "this build embeds no built-in document";
    // The length is passed along with the pointer, so the bytes need no terminating zero.
    const hl::String text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    auto* lib = new impl::LibInfo();
    // The library is reference counted: the test takes a reference here and gives it back with
    // decRef at the end instead of deleting the object.
    lib->incRef();
    ASSERT_TRUE(lib->load(hl::String("korvel_nodes.knd"), text)) << lib->status().buf();
    EXPECT_STREQ(lib->name().buf(), "Korvel Core Nodes");
    EXPECT_STREQ(lib->author().buf(), "Harrow Labs");
    EXPECT_STREQ(lib->version().buf(), "26.4.0.0");
    EXPECT_TRUE(lib->prefix().isEmpty());
    // The library does not hand the text back, although load was given it.
    EXPECT_TRUE(lib->kndText().isEmpty());
    EXPECT_FALSE(lib->svgIcon().isEmpty());
    // A library without a prefix leaves that entry out of its summary.
    EXPECT_EQ(std::string(lib->summary(nullptr).buf()).find("Prefix:"), std::string::npos);
    // The document level: 168 types besides "libInfo", 25 abstract and 29 internal.
    impl::Json doc;
    hl::String error;
    ASSERT_TRUE(impl::parseKndJson(text, doc, error)) << error.buf();
    int types = 0, abstracts = 0, internals = 0;
    for (auto it = doc.begin(); it != doc.end(); ++it) {
        // This key describes the library and is no node type.
        if (it.key() == "libInfo") continue;
        ++types;
        // The flags are added as 0 or 1, and a type that does not state one counts as false.
        abstracts += it.value().value("abstract", false);
        internals += it.value().value("internal", false);
    }
    EXPECT_EQ(types, 168);
    EXPECT_EQ(abstracts, 25);
    EXPECT_EQ(internals, 29);
    lib->decRef();
}

TEST(CoreNodeDefs, ReadsIntoDefinitions) {
    const auto& bytes = impl::coreNodeDefsText();
    const hl::String text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    auto* lib = new impl::LibInfo();
    lib->incRef();
    ASSERT_TRUE(lib->load(hl::String("korvel_nodes.knd"), text)) << lib->status().buf();
    SceneHolder scene;
    // Starts after the load, so the check for an empty log covers parseKnd's messages only.
    LogCapture log;
    ASSERT_TRUE(impl::parseKnd(scene.scene, hl::String(), lib)) << log.text();
    EXPECT_EQ(log.text(), "");  // not a single warning
    int abstractCount = 0, internalCount = 0;
    for (impl::Node* def : scene->defList()) {
        abstractCount += def->isAbstract();
        internalCount += def->isInternal();
    }
    // The same three numbers as counted in the JSON: no type is lost or added by the parse, and
    // both flags survive it.
    EXPECT_EQ(scene->defList().size(), 168u);
    EXPECT_EQ(abstractCount, 25);
    EXPECT_EQ(internalCount, 29);
    impl::Node* sun = scene->findDef(hl::String("sun"));
    ASSERT_NE(sun, nullptr);
    // sun has to count as both types at once, so the check covers more than one line of ancestors.
    EXPECT_TRUE(sun->isTypeOf(hl::String("light")));
    EXPECT_TRUE(sun->isTypeOf(hl::String("solarContext")));

    // Every input and output the document gives a type or one of its ancestors is there, and
    // every type that declares a layout has one.
    impl::Json doc;
    hl::String error;
    ASSERT_TRUE(impl::parseKndJson(text, doc, error)) << error.buf();
    std::string missing;
    for (impl::Node* def : scene->defList()) {
        // The type's own name joins its ancestors, so inherited attributes are looked up on the
        // derived definition as well as its own.
        hl::StringVector sources = def->bases();
        sources.push_back(def->type());
        for (uint64_t k = 0; k < sources.size(); ++k) {
            const impl::Json& object = doc[sources[k].buf()];
            for (const char* kind : {"inputs", "outputs"}) {
                if (!object.contains(kind)) continue;
                for (auto it = object[kind].begin(); it != object[kind].end(); ++it) {
                    const hl::String name(it.key().c_str());
                    // The first letter is enough to tell the two kinds apart and choose the
                    // lookup.
                    const bool found = kind[0] == 'i' ? def->findInputByName(name) != nullptr
                                                      : def->findOutputByName(name) != nullptr;
                    // Gaps are gathered as "type.name" so that one run reports them together.
                    if (!found) missing += def->type().buf() + std::string(".") + it.key() + " ";
                }
            }
        }
        // Only the type's own entry is asked for a layout here, not those of its ancestors.
        if (doc[def->type().buf()].contains("layout") && !def->layout())
            missing += def->type().buf() + std::string(" (layout) ");
    }
    EXPECT_EQ(missing, "");
    lib->decRef();
}

// Every colour input of every type, members of objects and arrays included.
void collectColours(impl::Input* in, std::vector<impl::Input*>& out) {
    // An input is tested before its children, so a parent comes ahead of its members in the
    // result.
    if (in->type() == hl::korvel_sdk::AttrType::Rgba) out.push_back(in);
    // The cast to const selects the const overload of input(); its result is cast back so that the
    // recursion can go on.
    for (uint64_t k = 0; k < in->inputCount(); ++k)
        collectColours(static_cast<impl::Input*>(static_cast<const impl::Input*>(in)->input(k)),
                       out);
}

// The colour defaults whose alpha the node types give themselves, with the types built on
// them; every other colour default has alpha 1.
const std::map<std::string, double> kGivenAlphas = {{"fileTexture.borderColor", 0},
                                                    {"bumpMap.borderColor", 0},
                                                    {"displacementMap.borderColor", 0},
                                                    {"checker.color1", 0},
                                                    {"grid.background", 0}};

// Whether the document gives an alpha ("a" or "w") for any colour value but the listed ones.
bool givesAlpha(const std::string& type, const impl::Json& inputs) {
    // The type argument grows by one name per level, so a nested value is looked up by its full
    // dotted path, the same form the table's keys have.
    for (auto it = inputs.begin(); it != inputs.end(); ++it) {
        const impl::Json& d = it.value();
        if (!d.is_object()) continue;
        if (kGivenAlphas.count(type + "." + it.key())) continue;
        if (d.value("type", "") == "rgba" && d.contains("value") && d["value"].is_object() &&
            (d["value"].contains("a") || d["value"].contains("w")))
            return true;
        // An object keeps its members under its own "inputs", so they are searched in the same
        // way, and the first hit ends the search.
        if (d.contains("inputs") && givesAlpha(type + "." + it.key(), d["inputs"])) return true;
    }
    return false;
}

// Works in two halves. The JSON is first shown to give no alpha outside the listed inputs, so any
// other alpha found on a loaded definition afterwards was not given by the document.
TEST(CoreNodeDefs, ColourDefaultsKeepAlphaOneUnlessGiven) {
    const auto& bytes = impl::coreNodeDefsText();
    const hl::String text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    impl::Json doc;
    hl::String error;
    ASSERT_TRUE(impl::parseKndJson(text, doc, error)) << error.buf();
    for (auto it = doc.begin(); it != doc.end(); ++it) {
        if (it.value().contains("inputs")) {
            ASSERT_FALSE(givesAlpha(it.key(), it.value()["inputs"])) << it.key();
        }
    }

    auto* lib = new impl::LibInfo();
    lib->incRef();
    ASSERT_TRUE(lib->load(hl::String("korvel_nodes.knd"), text)) << lib->status().buf();
    SceneHolder scene;
    ASSERT_TRUE(impl::parseKnd(scene.scene, hl::String(), lib));
    std::string wrong;
    int colours = 0;
    for (impl::Node* def : scene->defList()) {
        std::vector<impl::Input*> found;
        for (uint64_t k = 0; k < def->inputCount(); ++k)
            collectColours(static_cast<impl::Input*>(static_cast<const impl::Node*>(def)->input(k)),
                           found);
        for (impl::Input* in : found) {
            ++colours;
            // The current value and the stored default are read through separate calls, and both
            // must have the expected alpha.
            hl::korvel_sdk::Rgba value, fallback;
            in->asRgba(value, false, nullptr);
            in->defaultValue(fallback);
            const std::string key = in->path().buf();  // "<type>.<input path>"
            // A path starts with the type holding the input, which is why a derived type needs its
            // own row in the table. For "checker.color1" the row gives 0; a key that is not listed
            // falls back to 1.
            const auto given = kGivenAlphas.find(key);
            const double alpha = given == kGivenAlphas.end() ? 1.0 : given->second;
            // Exact comparison works here because 0 and 1 have exact floating-point forms.
            if (value.a != alpha || fallback.a != alpha) wrong += key + " ";
        }
    }
    // Without this, a walk that found no colours at all would leave the list of wrong ones empty
    // and pass.
    EXPECT_GT(colours, 50);
    EXPECT_EQ(wrong, "");
    lib->decRef();
}

// Spot checks on chosen types, to show that labels, help texts, accepted types and number settings
// arrive on the definitions as the document gives them.
TEST(CoreNodeDefs, CarriesTheTextsAndKeysOfTheTypesOwnDefinitions) {
    const auto& bytes = impl::coreNodeDefsText();
    const hl::String text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    auto* lib = new impl::LibInfo();
    lib->incRef();
    ASSERT_TRUE(lib->load(hl::String("korvel_nodes.knd"), text)) << lib->status().buf();
    SceneHolder scene;
    ASSERT_TRUE(impl::parseKnd(scene.scene, hl::String(), lib));
    auto def = [&](const char* type) { return scene->findDef(hl::String(type)); };
    const hl::String en("en");

    // Type labels and help texts; a derived type's own help replaces its base's.
    struct TypeText {
        const char *type, *label, *helpStart;
    };
    for (const TypeText& row : {
             TypeText{"spd", "SPD", "Specifies an SPD (Spectral Power Distribution)"},
             TypeText{"pbr", "PBR", ""},
             TypeText{"dateTime", "Date & Time", ""},
             TypeText{"path", "Path", "Represents a file path, split into directory"},
             TypeText{"refNode", "Ref Node", "A node that can reference another node"},
             TypeText{"refMaterial", "Ref Material", "A material node that can reference"},
             TypeText{"solarContext", "Solar Context", "This represents a particular solar state"},
             TypeText{"gratingFilter", "Grating Filter", "This lens filter, which is only used"},
         }) {
        impl::Node* d = def(row.type);
        ASSERT_NE(d, nullptr) << row.type;
        EXPECT_STREQ(d->label(en).buf(), row.label) << row.type;
        // rfind from position 0 can match only at the start, so this is a prefix test: 0 on a
        // match, npos otherwise. The same form is used for the other help texts below.
        EXPECT_EQ(std::string(d->help(en).buf()).rfind(row.helpStart, 0), 0u) << row.type;
    }

    // refMaterial declares its node input again, taking materials only; refNode takes any node.
    auto* refNode = infoOf(defInput(scene.scene, "refNode", "node"));
    auto* refMaterial = infoOf(defInput(scene.scene, "refMaterial", "node"));
    // Both records are dereferenced below, so the test stops here if either is missing.
    ASSERT_TRUE(refNode && refMaterial);
    EXPECT_TRUE(refNode->accepts(hl::String("xform")));
    EXPECT_FALSE(refMaterial->accepts(hl::String("xform")));
    EXPECT_TRUE(refMaterial->accepts(hl::String("material")));
    EXPECT_EQ(std::string(refMaterial->help(en).buf()).rfind("A material node to reference", 0),
              0u);

    // Accepted node types: a derived type is accepted through the named base, and an input
    // declared again without "accepts" keeps its base's list (pbr's own normal).
    struct Accepts {
        const char *type, *input, *source;
        bool accepted;
    };
    // Most inputs are tried with a type they take and one they refuse, so neither an input open to
    // everything nor one closed to everything would pass. For example, pbr.normal takes normalMap
    // but not checker.
    for (const Accepts& row : {
             Accepts{"camera", "lens", "thinLens", true},
             Accepts{"camera", "lens", "sensor", false},
             Accepts{"xform", "children", "sphere", true},
             Accepts{"xform", "children", "camera", true},
             Accepts{"xform", "children", "glass", false},
             Accepts{"material", "normal", "bumpMap", true},
             Accepts{"pbr", "normal", "normalMap", true},
             Accepts{"pbr", "normal", "checker", false},
             Accepts{"sphere", "modifiers", "subdivision", true},
             Accepts{"sphere", "modifiers", "sphere", false},
         }) {
        auto* info = infoOf(defInput(scene.scene, row.type, row.input));
        ASSERT_NE(info, nullptr) << row.type << "." << row.input;
        // The source is passed as a definition here, while the checks above pass a type name, so
        // both forms of accepts are covered.
        EXPECT_EQ(info->accepts(def(row.source)), row.accepted)
            << row.type << "." << row.input << " from " << row.source;
    }

    // randomNumber's inputs are its own; the abstract random declares none.
    EXPECT_EQ(defInput(scene.scene, "random", "seed"), nullptr);
    auto* seed = infoOf(defInput(scene.scene, "randomNumber", "seed"));
    ASSERT_NE(seed, nullptr);
    EXPECT_EQ(std::string(seed->help(en).buf()).rfind("Seed for the pseudorandom generator.", 0),
              0u);

    // Precision, step, realtime flag, value type and a Spanish label as the types give them.
    auto* latitude = infoOf(defInput(scene.scene, "location", "latitude"));
    ASSERT_NE(latitude, nullptr);
    // The precision is a count compared as an unsigned number, the step a floating-point value.
    EXPECT_EQ(latitude->precision(), 2u);
    EXPECT_DOUBLE_EQ(latitude->step(), 1.0);
    auto* spacing = infoOf(defInput(scene.scene, "gratingFilter", "lineSpacing"));
    ASSERT_NE(spacing, nullptr);
    EXPECT_EQ(spacing->value.type, hl::korvel_sdk::AttrType::UInt);
    EXPECT_FALSE(spacing->realtime());
    EXPECT_STREQ(spacing->label(en).buf(), "Spacing");
    auto* kelvin = infoOf(defInput(scene.scene, "temperature", "value"));
    ASSERT_NE(kelvin, nullptr);
    // One input answers by language: "Temperatura" for es and "Value" for en.
    EXPECT_STREQ(kelvin->label(hl::String("es")).buf(), "Temperatura");
    EXPECT_STREQ(kelvin->label(en).buf(), "Value");
    auto* month = infoOf(defInput(scene.scene, "solarContext", "month"));
    ASSERT_NE(month, nullptr);
    // The item is checked before use, because the Spanish label is read from the entry of the
    // enumeration and not from the input.
    ASSERT_NE(month->enumItem(0), nullptr);
    EXPECT_STREQ(month->enumItem(0)->label(hl::String("es")).buf(), "Enero");
    // Outputs carry their help in an attribute record of their own, reached through the output.
    auto* angles = def("solarContext")->findOutputByName(hl::String("outAngles"));
    ASSERT_NE(angles, nullptr);
    EXPECT_EQ(std::string(angles->attrInfo()->help(en).buf()).rfind("Returns sun {", 0), 0u);
    lib->decRef();
}

}  // namespace
}  // namespace korvel_test
