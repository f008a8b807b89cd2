// Binary (crate) layers read against the text they were written from: every X.usdc under
// tests/data/usd_crate beside an X.usda holds what the text holds, and the two open to the same
// layer, apart from what only one of the forms can say.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>

#include "korvel_sdk/usd/diagnostics.h"
#include "korvel_sdk/usd/layer_open.h"

namespace hl::korvel_sdk::usd {
namespace {

namespace fs = std::filesystem;

// Checks the crate reader from three sides. LayerDiff walks two opened layers from the layer
// fields down through prims, variants and properties, and gathers each mismatch as a line, so one
// run shows all the differences it found. The CrateLayers fixture keeps a sink attached while a
// test runs, which lets tests compare the exact error texts. The later tests open crates of
// particular versions, or take the bytes of a good crate, damage a copy at offsets found through
// its table of contents, write that to a temporary file and expect one error and no layer.
const std::string kCrateDir = std::string(KORVEL_TEST_DATA_DIR) + "/usd_crate";

// Collects the differences between two layers as "where: what" lines.
struct LayerDiff {
    // Stays empty when the layers agree. The comparing methods return nothing and go on after a
    // mismatch, so this list is the only result.
    std::vector<std::string> lines;

    void note(const std::string& where, const std::string& what) {
        lines.push_back(where + ": " + what);
    }

    // NaN equals NaN here: the two forms hold the same bits.
    template <class T>
    static bool same(const T& a, const T& b) {
        // Equal bits make a NaN match itself, which == would deny; the == after it lets 0.0 match
        // -0.0, whose bits differ. Two NaNs with different bits still count as different.
        if constexpr (std::is_floating_point_v<T>) {
            return std::memcmp(&a, &b, sizeof a) == 0 || a == b;
        } else if constexpr (std::is_same_v<T, Dictionary>) {
            // Dictionaries go through sameDict so that a NaN nested at any depth gets the same
            // treatment; a plain == on the dictionary would not come back to this method.
            return sameDict(a, b);
        } else {
            return a == b;
        }
    }
    static bool sameValue(const Value& a, const Value& b) {
        // The held types must match exactly: a float 1 and a double 1 differ even though the
        // numbers are equal. This check also makes the std::get below valid, since both values
        // then hold the same alternative.
        if (a.storage().index() != b.storage().index()) return false;
        return std::visit(
            [&](const auto& x) {
                using T = std::decay_t<decltype(x)>;
                const T& y = std::get<T>(b.storage());
                // Float and double arrays are compared element by element so that same() can
                // accept equal NaNs. Other types, arrays of vectors among them, rely on their own
                // ==.
                if constexpr (std::is_same_v<T, Array<float>> || std::is_same_v<T, Array<double>>) {
                    if (x.size() != y.size()) return false;
                    for (size_t i = 0; i < x.size(); ++i)
                        if (!same(x[i], y[i])) return false;
                    return true;
                } else {
                    return same(x, y);
                }
            },
            a.storage());
    }
    // Compares entries by position, which works because a Dictionary keeps its keys sorted
    // whatever order they were set in. With sameValue and same it forms a recursion that ends at
    // values that are not dictionaries.
    static bool sameDict(const Dictionary& a, const Dictionary& b) {
        if (a.size() != b.size()) return false;
        for (size_t i = 0; i < a.size(); ++i)
            if (a.keyAt(i) != b.keyAt(i) || !sameValue(a.valueAt(i), b.valueAt(i))) return false;
        return true;
    }

    // Reports only that the edits differ, not which item; the caller puts the name of the list
    // into where, as in "/World references".
    template <class T>
    void listOp(const std::string& where, const ListOp<T>& a, const ListOp<T>& b) {
        if (!(a == b)) note(where, "list edits differ");
    }

    // Metadata no reader uses: the text form keeps it untyped, so only the keys must agree.
    void otherMetadata(const std::string& where, const Dictionary& a, const Dictionary& b) {
        // Keys are gathered in stored order and compared as whole lists, so a missing, extra or
        // renamed key gives one line. A value that differs under the same key passes here; tests
        // that care about such a value must read it themselves.
        std::vector<std::string> ka, kb;
        for (size_t i = 0; i < a.size(); ++i) ka.push_back(a.keyAt(i));
        for (size_t i = 0; i < b.size(); ++i) kb.push_back(b.keyAt(i));
        if (ka != kb) note(where, "other metadata keys differ");
    }

    // Does not compare the names of the two attributes; prim() does that before calling this.
    void attribute(const std::string& where, const AttributeSpec& a, const AttributeSpec& b) {
        if (!(a.typeName == b.typeName))
            note(where, "type " + a.typeName.text + " vs " + b.typeName.text);
        if (a.custom != b.custom) note(where, "custom differs");
        if (a.variability != b.variability) note(where, "variability differs");
        if (!sameValue(a.defaultValue, b.defaultValue)) note(where, "default differs");
        // Samples are paired by index, so unequal counts are noted once and the loop is skipped,
        // which also keeps the index inside both lists. Times must be exactly equal, with no
        // tolerance.
        if (a.timeSamples.size() != b.timeSamples.size()) {
            note(where, "time sample counts differ");
        } else {
            for (size_t i = 0; i < a.timeSamples.size(); ++i)
                if (a.timeSamples[i].time != b.timeSamples[i].time ||
                    !sameValue(a.timeSamples[i].value, b.timeSamples[i].value))
                    note(where, "time sample " + std::to_string(i) + " differs");
        }
        listOp(where + " connections", a.connections, b.connections);
        if (!(a.interpolation == b.interpolation)) note(where, "interpolation differs");
        if (a.elementSize != b.elementSize) note(where, "elementSize differs");
        if (!sameDict(a.customData, b.customData)) note(where, "customData differs");
        if (!(a.colorSpace == b.colorSpace)) note(where, "colorSpace differs");
        if (a.doc != b.doc) note(where, "doc differs");
        otherMetadata(where, a.otherMetadata, b.otherMetadata);
    }

    void relationship(const std::string& where, const RelationshipSpec& a,
                      const RelationshipSpec& b) {
        if (a.custom != b.custom) note(where, "custom differs");
        if (a.variability != b.variability) note(where, "variability differs");
        listOp(where + " targets", a.targets, b.targets);
        if (!sameDict(a.customData, b.customData)) note(where, "customData differs");
        if (a.doc != b.doc) note(where, "doc differs");
    }

    // Recursive: it calls itself for each variant and each child. Lists of unequal length are
    // noted and not entered, so a missing child gives one line instead of a mismatch for each
    // sibling after it.
    void prim(const std::string& where, const PrimSpec& a, const PrimSpec& b) {
        if (a.specifier != b.specifier) note(where, "specifier differs");
        if (!(a.typeName == b.typeName))
            note(where, "type " + a.typeName.text + " vs " + b.typeName.text);
        if (a.name != b.name || !(a.path == b.path)) note(where, "name or path differs");
        if (a.active != b.active || a.instanceable != b.instanceable || a.hidden != b.hidden)
            note(where, "active, instanceable or hidden differs");
        if (!(a.kind == b.kind)) note(where, "kind differs");
        if (a.doc != b.doc) note(where, "doc '" + a.doc + "' vs '" + b.doc + "'");
        listOp(where + " apiSchemas", a.apiSchemas, b.apiSchemas);
        listOp(where + " references", a.references, b.references);
        listOp(where + " payloads", a.payloads, b.payloads);
        listOp(where + " inherits", a.inherits, b.inherits);
        listOp(where + " specializes", a.specializes, b.specializes);
        listOp(where + " variantSets", a.variantSetNames, b.variantSetNames);
        // Reference customData gets its own pass through sameDict, which accepts equal NaNs. The
        // loop stops at the shorter list, so it stays in range when the two layers hold different
        // numbers of references.
        for (size_t i = 0;
             i < a.references.explicitItems.size() && i < b.references.explicitItems.size(); ++i)
            if (!sameDict(a.references.explicitItems[i].customData,
                          b.references.explicitItems[i].customData))
                note(where, "reference customData differs");
        using Selections = std::map<std::string, std::string>;
        // Both sides are copied into sorted maps first, so the order in which selections were
        // stored does not count as a difference.
        if (Selections(a.variantSelections.begin(), a.variantSelections.end()) !=
            Selections(b.variantSelections.begin(), b.variantSelections.end()))
            note(where, "variant selections differ");
        if (!sameDict(a.customData, b.customData)) note(where, "customData differs");
        if (!sameDict(a.assetInfo, b.assetInfo)) note(where, "assetInfo differs");
        otherMetadata(where, a.otherMetadata, b.otherMetadata);

        if (a.attributes.size() != b.attributes.size()) {
            note(where, "attribute counts differ");
        } else {
            for (size_t i = 0; i < a.attributes.size(); ++i) {
                // A differing name is noted, yet the pair is still compared, under the name from
                // the first layer. Attributes are matched by position, so a changed order shows up
                // here as well.
                if (a.attributes[i].name != b.attributes[i].name)
                    note(where,
                         "attribute " + a.attributes[i].name + " vs " + b.attributes[i].name);
                attribute(where + "." + a.attributes[i].name, a.attributes[i], b.attributes[i]);
            }
        }
        if (a.relationships.size() != b.relationships.size()) {
            note(where, "relationship counts differ");
        } else {
            for (size_t i = 0; i < a.relationships.size(); ++i) {
                if (a.relationships[i].name != b.relationships[i].name)
                    note(where, "relationship order differs");
                relationship(where + "." + a.relationships[i].name, a.relationships[i],
                             b.relationships[i]);
            }
        }
        if (a.variantSets.size() != b.variantSets.size()) {
            note(where, "variant set counts differ");
        } else {
            for (size_t i = 0; i < a.variantSets.size(); ++i) {
                const VariantSetSpec& sa = a.variantSets[i];
                const VariantSetSpec& sb = b.variantSets[i];
                if (sa.name != sb.name || sa.variants.size() != sb.variants.size()) {
                    note(where, "variant set " + sa.name + " differs");
                    // Skips the pair before the loop below, which indexes both variant lists by
                    // the size of the first.
                    continue;
                }
                // A variant is itself a PrimSpec, so prim() handles it whole. Its lines are marked
                // like "/World{look=red}" to tell them from those of the prim that owns the set.
                for (size_t v = 0; v < sa.variants.size(); ++v)
                    prim(where + "{" + sa.name + "=" + sa.variants[v].name + "}", sa.variants[v],
                         sb.variants[v]);
            }
        }
        if (a.children.size() != b.children.size()) {
            note(where, "child counts differ");
        } else {
            // The place is taken from the child's own path instead of being built up from where,
            // so inside a variant the lines for children start again from that path.
            for (size_t i = 0; i < a.children.size(); ++i)
                prim(a.children[i].path.text(), a.children[i], b.children[i]);
        }
    }

    // Entry point of the comparison. The identifiers are left out on purpose of the check, because
    // the two layers come from files with different names.
    void layer(const Layer& a, const Layer& b) {
        if (!(a.defaultPrim == b.defaultPrim)) note("layer", "defaultPrim differs");
        if (!(a.upAxis == b.upAxis)) note("layer", "upAxis differs");
        if (a.metersPerUnit != b.metersPerUnit) note("layer", "metersPerUnit differs");
        if (a.subLayers != b.subLayers) note("layer", "subLayers differ");
        if (a.renderSettingsPrimPath != b.renderSettingsPrimPath)
            note("layer", "renderSettingsPrimPath differs");
        if (!sameDict(a.customLayerData, b.customLayerData))
            note("layer", "customLayerData differs");
        if (a.doc != b.doc) note("layer", "doc differs");
        if (a.startTimeCode != b.startTimeCode || a.endTimeCode != b.endTimeCode ||
            a.timeCodesPerSecond != b.timeCodesPerSecond || a.framesPerSecond != b.framesPerSecond)
            note("layer", "time metadata differs");
        otherMetadata("layer", a.otherMetadata, b.otherMetadata);
        // The pseudo-root is an ordinary PrimSpec that holds the top-level prims as children, so
        // this one call covers the whole prim tree.
        prim("/", a.pseudoRoot, b.pseudoRoot);
    }
};

// Keeps errors and fatal errors in one list, in the order they arrive, and drops statuses and
// warnings, so a test that compares the list is not upset by them.
struct QuietErrors : DiagnosticSink {
    std::vector<std::string> errors;
    void issueError(const std::string& t) override { errors.push_back(t); }
    void issueFatalError(const std::string& t) override { errors.push_back(t); }
    void issueStatus(const std::string&) override {}
    void issueWarning(const std::string&) override {}
};

struct CrateLayers : ::testing::Test {
    QuietErrors sink;
    void SetUp() override {
        // The quiet switch belongs to Diagnostics, not to this fixture, and TearDown does not turn
        // it back; the sink below still receives the texts.
        Diagnostics::setQuiet(true);
        Diagnostics::addSink(&sink);
    }
    // The sink was registered by address and is a member of the fixture, so it has to be taken out
    // before the fixture is destroyed. GoogleTest runs this even after a failed ASSERT in the test
    // body.
    void TearDown() override { Diagnostics::removeSink(&sink); }
};

// Every pair, in both directions: the writers/ texts were printed from their crates.
TEST_F(CrateLayers, EveryCrateReadsAsTheTextBesideIt) {
    size_t pairs = 0;
    for (const auto& entry : fs::recursive_directory_iterator(kCrateDir)) {
        const fs::path crate = entry.path();
        if (crate.extension() != ".usdc") continue;
        const fs::path text = fs::path(crate).replace_extension(".usda");
        // A crate without a text twin has nothing to be compared with, and it does not count
        // towards the total below.
        if (!fs::exists(text)) continue;
        SCOPED_TRACE(crate.string());
        auto a = openLayer(crate.string());
        auto b = openLayer(text.string());
        EXPECT_TRUE(a && b) << (sink.errors.empty() ? "" : sink.errors.back());
        // The failure is already recorded by the EXPECT above; moving on lets the remaining pairs
        // still be checked in the same run.
        if (!a || !b) continue;
        LayerDiff diff;
        diff.layer(*a, *b);
        std::string all;
        for (const std::string& line : diff.lines) all += line + "\n";
        EXPECT_TRUE(diff.lines.empty()) << all;
        ++pairs;
    }
    // Guards against a run that passes because it compared too little. Pairs that failed to open
    // are not counted, and adding or removing a pair under the directory means changing this
    // number.
    EXPECT_EQ(pairs, 28u);
}

}  // namespace
}  // namespace hl::korvel_sdk::usd

namespace hl::korvel_sdk::usd {
namespace {

// Binary mode keeps the bytes as they are on platforms that translate line ends. A file that
// cannot be opened gives an empty string, which the caller catches by checking the size.
std::string readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The type given at the call decides how many bytes are overwritten: poke<uint8_t> changes one,
// poke<uint64_t> eight, in the host's byte order. memcpy allows any alignment. Nothing checks the
// range, so at + sizeof value must lie within the string.
template <class T>
void poke(std::string& bytes, size_t at, T value) {
    std::memcpy(bytes.data() + at, &value, sizeof value);
}

// The counterpart of poke, under the same conditions: the bytes must lie inside the string, and T
// must be a plain type that can be filled by memcpy.
template <class T>
T peek(const std::string& bytes, size_t at) {
    T v;
    std::memcpy(&v, bytes.data() + at, sizeof v);
    return v;
}

// The start of a named section of a crate file.
uint64_t sectionStart(const std::string& bytes, const std::string& name) {
    // The header holds the offset of the table of contents at byte 16. The table starts with an
    // 8-byte count, followed by entries of 32 bytes: the name, ended by a zero byte, and at 16
    // bytes into the entry the section's start. Entry 2 therefore begins at toc + 8 + 64 = toc +
    // 72 and its start is read from toc + 88.
    const uint64_t toc = peek<uint64_t>(bytes, 16);
    const uint64_t n = peek<uint64_t>(bytes, toc);
    for (uint64_t i = 0; i < n; ++i)
        if (name == bytes.c_str() + toc + 8 + i * 32)
            return peek<uint64_t>(bytes, toc + 8 + i * 32 + 16);
    // Zero can stand for "not found" because the file's header lies at offset 0, so no section
    // starts there. Callers must check for it before poking.
    return 0;
}

// Crate files of older and newer writers, alone and in packages.
TEST_F(CrateLayers, OtherWriterVersionsOpen) {
    const std::string dir = kCrateDir + "/writers/";
    // 0.11: layer relocates beside a reference to a 0.9 layer.
    auto relocates = openLayer(dir + "root_with_relocates.usdc");
    ASSERT_TRUE(relocates);
    // The relocates themselves, source and target in turn, as the text beside it reads them.
    for (const auto& layer : {relocates, openLayer(dir + "root_with_relocates.usda")}) {
        ASSERT_TRUE(layer);
        // The relocates are kept under otherMetadata, where LayerDiff compares only keys, so their
        // values are checked here for both forms.
        const Value* pairs = layer->otherMetadata.find("relocates");
        ASSERT_TRUE(pairs && pairs->get<Array<SdfPath>>());
        std::vector<std::string> texts;
        for (const SdfPath& p : *pairs->get<Array<SdfPath>>()) texts.push_back(p.text());
        // One flat array holds the pairs: even positions are sources, odd ones targets. These four
        // paths are two relocates.
        EXPECT_EQ(texts, (std::vector<std::string>{"/World/Char/Rig/Body/Anim",
                                                   "/World/Char/Anim/Body",
                                                   "/World/Char/Rig/Head/Anim",
                                                   "/World/Char/Anim/Head"}));
    }
    const PrimSpec* character = relocates->primAt(SdfPath("/World/Char"));
    ASSERT_TRUE(character);
    ASSERT_EQ(character->references.explicitItems.size(), 1u);
    // The reference resolves to a full path in the folder of the layer that authored it, which is
    // why dir, with its closing slash, can simply be put in front.
    EXPECT_EQ(character->references.explicitItems[0].asset.resolved, dir + "model.usdc");
    EXPECT_EQ(character->references.explicitItems[0].primPath.text(), "/Model");
    EXPECT_EQ(character->children.at(0).typeName.text, "Scope");

    // 0.8 crates in a package: a crate sublayer and a text reference beside them.
    auto clean = openLayer(dir + "clean_usdc.usdz");
    ASSERT_TRUE(clean) << (sink.errors.empty() ? "" : sink.errors.back());
    ASSERT_EQ(clean->subLayers.size(), 1u);
    EXPECT_EQ(clean->subLayers[0].resolved, dir + "clean_usdc.usdz[geom.usdc]");
    // A resolved path of the form package[entry] can be handed straight back to openLayer, which
    // is how a sublayer inside a package is reached.
    EXPECT_TRUE(openLayer(clean->subLayers[0].resolved));
    const ListOp<Reference>& shading = clean->primAt(SdfPath("/World"))->references;
    ASSERT_EQ(shading.prependedItems.size(), 1u);
    EXPECT_EQ(shading.prependedItems[0].asset.resolved, dir + "clean_usdc.usdz[shading.usda]");
    EXPECT_EQ(clean->primAt(SdfPath("/World/camera"))->typeName.text, "Camera");

    // 0.7 crates in a package, one in a subfolder.
    auto third = openLayer(dir + "test.usdz[subdir/file_3.usdc]");
    ASSERT_TRUE(third);
    EXPECT_TRUE(third->primAt(SdfPath("/File/C")));
    EXPECT_TRUE(openLayer(dir + "test.usdz"));
}

TEST_F(CrateLayers, ValuesOnlyOneFormCanSayAreKeptAsTheCrateHoldsThem) {
    auto layer = openLayer(kCrateDir + "/tests-data/usd/layers/structure.usdc");
    ASSERT_TRUE(layer);
    // Untyped metadata is an unregistered value holding its text.
    const Value* unknown = layer->primAt(SdfPath("/World"))->otherMetadata.find("unknownKey");
    ASSERT_TRUE(unknown);
    ASSERT_TRUE(unknown->get<std::string>());
    // The value comes back as one string with the brackets and comma in it, not as an array of
    // numbers. The pairwise comparison would not notice a change here, since it looks only at the
    // key.
    EXPECT_EQ(*unknown->get<std::string>(), "[1, 2.5]");
}

// Damaged files: each gives the one invalid-file line, or the version line, and no layer.
TEST_F(CrateLayers, DamagedFilesGiveOneLineAndNoLayer) {
    const std::string source = readBytes(kCrateDir + "/format/value_types.usdc");
    // Makes the fixed offsets used below, up to the eight bytes written at 108, fall inside the
    // file; an unreadable file, which gives an empty string, stops here too.
    ASSERT_GT(source.size(), 1000u);
    const uint64_t tokens = sectionStart(source, "TOKENS");
    const uint64_t strings = sectionStart(source, "STRINGS");
    const uint64_t paths = sectionStart(source, "PATHS");
    ASSERT_TRUE(tokens && strings && paths);
    struct Case {
        const char* what;
        // Edits a fresh copy of the good file in place. The cases that need a section offset
        // capture it by reference from the test body.
        std::function<void(std::string&)> damage;
        std::string expected;  // after "Invalid USD crate file '<path>': "
    };
    // The expected texts show which byte each message names. For a bad offset it is the offset
    // itself: 1 << 40 gives 1099511627776, and -8 stays negative. For a bad count it is the place
    // of the count, the first bytes of the section. For a short file it is the file's length, 40.
    // The number 7035 belongs to this particular value_types.usdc and has to follow if that file
    // is written anew. In the last case the low bits of the poked value hold 88, the dictionary's
    // own offset, so the reader must stop at a depth limit.
    const Case cases[] = {
        {"truncated", [](std::string& b) { b.resize(b.size() / 2); },
         "offset past the end of the file at byte 7035."},
        {"header only", [](std::string& b) { b.resize(40); },
         "file shorter than its header at byte 40."},
        {"table of contents past the end",
         [](std::string& b) { poke<uint64_t>(b, 16, uint64_t(1) << 40); },
         "offset past the end of the file at byte 1099511627776."},
        {"table of contents before the start",
         [](std::string& b) { poke<int64_t>(b, 16, -8); },
         "offset past the end of the file at byte -8."},
        {"2^40 tokens", [&](std::string& b) { poke<uint64_t>(b, tokens, uint64_t(1) << 40); },
         "count of 1099511627776 tokens past the end at byte " + std::to_string(tokens) + "."},
        {"2^40 strings", [&](std::string& b) { poke<uint64_t>(b, strings, uint64_t(1) << 40); },
         "count of 1099511627776 elements past the end at byte " + std::to_string(strings) + "."},
        {"2^40 paths", [&](std::string& b) { poke<uint64_t>(b, paths, uint64_t(1) << 40); },
         "count of 1099511627776 paths past the end at byte " + std::to_string(paths) + "."},
        {"damaged token data", [&](std::string& b) { poke<uint8_t>(b, tokens + 24, 7); },
         "compressed chunk past its block at byte " + std::to_string(tokens + 24) + "."},
        // The layer's customLayerData dictionary (at 88) made to hold itself.
        {"recursion bomb",
         [](std::string& b) { poke<uint64_t>(b, 108, (uint64_t(31) << 48) | 88); },
         "values nested too deep at byte 88."},
    };
    const std::string path = fs::path(testing::TempDir()) / "damaged.usdc";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string bytes = source;
        c.damage(bytes);
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before openLayer reads the file. Opening it also empties the file left by the previous
        // case.
        std::ofstream(path, std::ios::binary) << bytes;
        // Without this the comparison below would also see the errors of earlier cases.
        sink.errors.clear();
        EXPECT_FALSE(openLayer(path));
        // Compares the whole list, so a second error line fails the case as surely as a wrong text
        // does.
        EXPECT_EQ(sink.errors,
                  std::vector<std::string>{"Invalid USD crate file '" + path + "': " + c.expected});
    }
    // A newer version than this reader knows is named, not called damaged.
    std::string newer = source;
    // Byte 9 holds the middle number of the version, so 12 turns the file into 0.12.0, one past
    // the 0.11.0 that is still read. The rest of the file stays intact, so the version alone is
    // the cause of the refusal.
    newer[9] = 12;
    std::ofstream(path, std::ios::binary) << newer;
    sink.errors.clear();
    EXPECT_FALSE(openLayer(path));
    EXPECT_EQ(sink.errors,
              std::vector<std::string>{path + " is a USD crate file of version 0.12.0, "
                                              "newer than this build reads (up to "
                                              "0.11.0)."});
}

}  // namespace
}  // namespace hl::korvel_sdk::usd
