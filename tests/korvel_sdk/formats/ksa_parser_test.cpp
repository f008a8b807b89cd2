/*
 * Parses small KSA texts into the fixture's scene and checks the nodes, inputs and log messages
 * that result. Two kinds of failure are kept apart: errors that make parseString return false, and
 * refused values or connections that are logged while parsing goes on. References and connections
 * are looked up once the whole text has been read, so several tests name nodes before they exist.
 * Further tests pin the limits on buffer counts and array gaps, and how comments set the scene's
 * file version, which differs between reading a file and parsing a fragment.
 */
#include <cmath>
#include <ostream>

#include "formats_fixture.h"
#include "korvel_sdk/formats/ksa_parser.h"

namespace korvel_formats_test {
namespace {

namespace ksa = hl::korvel_sdk::impl::ksa;

// The message is searched for within the log, so it may be a part of the logged line, but its line
// and column must match exactly.
struct ErrorCase {
    const char* name;
    const char* text;
    const char* message;
};
// Test names stay the same from build to build.
void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.name; }

class KsaParserErrors : public FormatsTest, public testing::WithParamInterface<ErrorCase> {};

TEST_P(KsaParserErrors, StopWithTheMessage) {
    const ErrorCase& c = GetParam();
    // Most rows assign to "a", so it has to exist for them to get past the node lookup. Making it
    // here does not select it: a row starting with ".x" still finds no current node.
    make("thing", "a")->createOutput(hl::String("out"), AttrType::Real);
    FormatsLog log;
    EXPECT_FALSE(ksa::parseString(scene, hl::String(c.text)));
    EXPECT_NE(log.text().find(c.message), std::string::npos) << c.name << "\n" << log.text();
}

// Positions are those of the last token read, not of the faulty one. An unknown node is reported
// once its statement is complete, so "zz.x = 1f;" fails at column 10, the semicolon. Buffer
// contents are checked as soon as the list closes: "a.b = float[2]{1 2 3};" fails at column 21,
// the brace, before the semicolon is read. A value that cannot be used is reported through the
// token after it, which is why "1e5" and the short vec3 both say they found ';'.
INSTANTIATE_TEST_SUITE_P(
    Ksa, KsaParserErrors,
    testing::Values(
        ErrorCase{"missing_semicolon", "thing b:\n.x = 1f\n",
                  "BAD TOKEN (2,8): expected ';', found 'EOF'."},
        ErrorCase{"relative_without_node", ".x = 1f;",
                  "PARSE ERROR (1,8): 'with' node not set (input: .x)."},
        ErrorCase{"unknown_node", "zz.x = 1f;", "PARSE ERROR (1,10): node 'zz.x' not found ."},
        ErrorCase{"unrecognized_start", "= 1;", "PARSE ERROR (1,0): unrecognized token '='.."},
        ErrorCase{"unrecognized_after_path", "a.x 1f;",
                  "PARSE ERROR (1,3): unrecognized token '1f'.."},
        ErrorCase{"exponent_integer", "a.x = 1e5;",
                  "BAD TOKEN (1,10): expected '(scalar|buffer|reference)', found ';'."},
        ErrorCase{"connection_needs_equals", "a.x | 5;",
                  "BAD TOKEN (1,7): expected '=', found '5'."},
        ErrorCase{"connection_target", "a.x |= 5;",
                  "BAD TOKEN (1,8): expected '(null|path)', found '5'."},
        ErrorCase{"vector_too_short", "a.v = vec3(1 2);",
                  "BAD TOKEN (1,16): expected '(scalar|buffer|reference)', found ';'."},
        ErrorCase{"buffer_too_many", "a.b = float[2]{1 2 3};",
                  "BUFFER ERROR (1,21): Cannot add 3 @ index 2 of float[2].."},
        ErrorCase{"buffer_count", "a.b = float[*]{};",
                  "PARSE ERROR (1,16): invalid buffer element count: [*]."},
        ErrorCase{"buffer_component", "a.b = float[2]{1 -};",
                  "PARSE ERROR (1,19): Failed to read 'float' buffer.."},
        ErrorCase{"buffer_compressed", "a.b = byte[3]{.1.3.4.00ff};",
                  "PARSE ERROR (1,26): decompressed length mismatch, expected 3, found 0."},
        ErrorCase{"array_index", "a.l[ 3] = 1f;",
                  "PARSE ERROR (1,13): invalid input array index: [ 3]."},
        ErrorCase{"array_index_far", "a.arr[999999999] = 1;",
                  "PARSE ERROR (1,21): array index [999999999] lies more than 1024 elements past "
                  "the end of a.arr (0 elements)."},
        ErrorCase{"member_of_real", "a.r = 1f;\na.r.b = 1f;",
                  "TYPE ERROR (2,11): cannot assign Object to Real @ a.r."},
        ErrorCase{"lexical_in_list", "a.x = {1 x};", "INVALID BRACE LIST TOKEN (1,9): 'x'"}),
    [](const testing::TestParamInfo<ErrorCase>& info) { return std::string(info.param.name); });

class KsaParser : public FormatsTest {};

TEST_F(KsaParser, NodesValuesAndConversions) {
    Node* a = make("thing", "a");
    // Declaring these inputs first fixes their types, so the values assigned under "with a" have
    // to be converted. The inputs of "m" do not exist yet and are created by the assignments.
    a->createInput(hl::String("count"), AttrType::Int);
    a->createInput(hl::String("tint"), AttrType::Rgba);
    FormatsLog log;
    ASSERT_TRUE(ksa::parseString(scene, hl::String(R"(
mesh m:
  .x = 0.5f;
  .n = 42u;
  .s = "say \"hi\" \\ ok";
  .v = vec2(1 2 3);
  .c = rgba(1 0 0);
  .big = -inf;
with a:
  .count = 2.5;
  .tint = vec3(1 2 3);
)")));
    Node* m = scene->findNodeImpl(hl::String("m"));
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->type(), "mesh");
    EXPECT_DOUBLE_EQ(real(in(m, "x")), 0.5);
    uint64_t n = 0;
    in(m, "n")->asUInt(n, false, nullptr);
    EXPECT_EQ(n, 42u);
    hl::String s;
    in(m, "s")->asString(s, false, nullptr);
    EXPECT_EQ(std::string(s.buf()), "say \"hi\" \\ ok");
    hl::korvel_sdk::Vec2 v;
    in(m, "v")->asVec2(v, false, nullptr);
    EXPECT_EQ(v[0], 1);
    // The literal has three numbers for a Vec2; the third is dropped without failing the parse.
    EXPECT_EQ(v[1], 2);
    hl::korvel_sdk::Rgba c;
    in(m, "c")->asRgba(c, false, nullptr);
    // An rgba literal with three numbers gets alpha 1, unlike the converted vec3 further down.
    EXPECT_EQ(c[3], 1);
    EXPECT_TRUE(std::isinf(real(in(m, "big"))));
    int64_t count = 0;
    in(a, "count")->asInt(count, false, nullptr);
    // Real to Int rounds here: 2.5 becomes 3, where truncation would give 2. The loss is logged as
    // a narrowing warning, not refused.
    EXPECT_EQ(count, 3);
    hl::korvel_sdk::Rgba tint;
    in(a, "tint")->asRgba(tint, false, nullptr);
    EXPECT_EQ(tint[2], 3);
    // Converting a Vec3 to Rgba fills alpha with 0, not with the 1 of a short rgba literal.
    EXPECT_EQ(tint[3], 0);
    EXPECT_NE(log.text().find("TYPE WARNING"), std::string::npos);
    EXPECT_NE(log.text().find("narrowing Real to Int @ a.count"), std::string::npos);
}

TEST_F(KsaParser, RefusedValuesAreLoggedAndTheRunGoesOn) {
    Node* a = make("thing", "a");
    a->createInput(hl::String("r"), AttrType::Real);
    FormatsLog log;
    // The parse succeeds although two of the four statements are refused. The first is a Vec3 for
    // a Real input; the third is a bare list for an input that the second statement made an array
    // of Real.
    EXPECT_TRUE(ksa::parseString(scene, hl::String("a.r = vec3(1 2 3);\na.list[0] = 1f;\n"
                                                   "a.list = {1 2 3 4 5 6 7 8 9 10 11 12};\n"
                                                   "a.after = 1f;")));
    EXPECT_NE(log.text().find("TYPE ERROR (1,18): expected Real @ a.r but found Vec3."),
              std::string::npos)
        << log.text();
    EXPECT_NE(log.text().find("Cannot assign Vec3"), std::string::npos);
    // The quoted value is cut after 20 characters and "..." is added, so a long list does not
    // flood the log.
    EXPECT_NE(log.text().find("expected Real[] @ a.list but found {1 2 3 4 5 6 7 8 9 1..."),
              std::string::npos)
        << log.text();
    // A refused value leaves the input as it was, and "after" shows that the statement behind the
    // refusals still ran.
    EXPECT_DOUBLE_EQ(real(in(a, "r")), 0);
    EXPECT_NE(in(a, "after"), nullptr);
}

TEST_F(KsaParser, ArraysGrowAndNodeReferencesResolveAfterTheText) {
    FormatsLog log;
    // "b" and "c" are declared after the group that refers to them, so the references can only be
    // resolved at the end of the text.
    ASSERT_TRUE(ksa::parseString(scene, hl::String(R"(
group g:
  .items[*] = b;
  .items[*] = c;
  .grid[3] = 1f;
  .obj.inner.deep = 2f;
thing b;
thing c;
)")));
    Node* g = scene->findNodeImpl(hl::String("g"));
    Input* items = in(g, "items");
    ASSERT_NE(items, nullptr);
    ASSERT_EQ(items->inputCount(), 2u);
    hl::korvel_sdk::interfaces::INode* target = nullptr;
    child(items, 1)->asNode(target, false, nullptr);
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(target->name(), "c");
    // Writing index 3 of an empty array first adds elements 0 to 2 as fillers, which makes four in
    // all.
    EXPECT_EQ(in(g, "grid")->inputCount(), 4u);
    Input* obj = in(g, "obj");
    ASSERT_TRUE(obj && obj->isObject());
    EXPECT_DOUBLE_EQ(real(child(child(obj, "inner"), "deep")), 2);
}

TEST_F(KsaParser, ConnectionsResolveAfterTheText) {
    FormatsLog log;
    // "b" does not exist yet, and a connection without its source does not fail the parse. The
    // statement is repeated below once "b" and its output are there.
    ASSERT_TRUE(ksa::parseString(scene, hl::String("thing a:\n  .x |= b.out;\n")));
    Node* b = make("other", "b");
    b->createOutput(hl::String("out"), AttrType::Real);
    ASSERT_TRUE(ksa::parseString(scene, hl::String("a.x |= b.out;\na.y |= nobody.out;\n"
                                                   "a.z |= b.none;\n")));
    Node* a = scene->findNodeImpl(hl::String("a"));
    EXPECT_TRUE(in(a, "x")->connected());
    EXPECT_NE(log.text().find("Cannot connect nonexistent node nobody to a.y."), std::string::npos);
    EXPECT_NE(log.text().find("Cannot connect nonexistent output b.none to a.z."),
              std::string::npos);
    // Assigning null with "|=" removes the connection made by the previous text.
    ASSERT_TRUE(ksa::parseString(scene, hl::String("a.x |= null;")));
    EXPECT_FALSE(in(a, "x")->connected());
}

TEST_F(KsaParser, StatementKeywordsAndDefinitions) {
    FormatsLog log;
    // Keywords are matched without regard to case. After DEFINE, "WITH foo:" selects the
    // definition as the target of ".x".
    ASSERT_TRUE(ksa::parseString(scene, hl::String(R"(
DEFINE foo;
WITH foo:
  .x = 1f;
thing t;
with u;
REMOVE t;
)")));
    Node* def = scene->findDef(hl::String("foo"));
    ASSERT_NE(def, nullptr);
    EXPECT_NE(def->findInputByName(hl::String("x")), nullptr);
    EXPECT_EQ(scene->findNodeImpl(hl::String("t")), nullptr);
    Node* u = scene->findNodeImpl(hl::String("u"));
    ASSERT_NE(u, nullptr);
    // "with" selects a node only when a colon follows the name. In "with u;" it is read as a node
    // type, so a new node of type "with" appears.
    EXPECT_EQ(u->type(), "with");
}

TEST_F(KsaParser, ShortBufferIsPaddedAndWarned) {
    make("thing", "a");
    FormatsLog log;
    ASSERT_TRUE(ksa::parseString(scene, hl::String("a.b = vec3f[2]{1 2 3 4};\n"
                                                   "a.c = byte[3]{.1.3.22.789c6364620600000d0007};")));
    // Four floats make one whole vec3f and a third of the next. The warning counts whole elements,
    // hence 1, yet the fourth float is kept and just the rest becomes zero.
    EXPECT_NE(log.text().find("Too few elements (1) for vec3f[2] buffer, remainder set to zero."),
              std::string::npos);
    hl::BufRef b;
    ASSERT_TRUE(in(scene->findNodeImpl(hl::String("a")), "b")->asBuffer(b, false, nullptr));
    EXPECT_EQ(b.count, 2u);
    EXPECT_EQ(static_cast<const float*>(b.ptr)[3], 4.0f);
    EXPECT_EQ(static_cast<const float*>(b.ptr)[5], 0.0f);
}

TEST_F(KsaParser, HugeBufferCountIsRefusedBeforeAllocation) {
    make("thing", "a");
    FormatsLog log;
    // The count is plain text, so a very short statement can ask for 99999999999999 doubles of 8
    // bytes, about 800 TB.
    EXPECT_FALSE(ksa::parseString(scene, hl::String("a.b = double[99999999999999]{1};")));
    // Here the declared count and the length inside the compressed block agree, so comparing the
    // two would not catch it; the count itself has to be refused.
    EXPECT_FALSE(ksa::parseString(scene, hl::String("a.b = byte[4000000000]{.1.4000000000.2.00};")));
    EXPECT_NE(log.text().find("invalid buffer element count"), std::string::npos);
}

// An index far past an array's end is refused before anything is appended; near ones fill the
// gap, within a bound on such fillers per text. Dense arrays of any length read as before.
TEST_F(KsaParser, FarArrayIndicesAreRefusedBeforeAppending) {
    Node* a = make("thing", "a");
    {
        FormatsLog log;
        EXPECT_FALSE(ksa::parseString(scene, hl::String("a.arr[999999999] = 1;")));
        EXPECT_NE(log.text().find("PARSE ERROR (1,21): array index [999999999] lies more than "
                                  "1024 elements past the end of a.arr (0 elements)."),
                  std::string::npos)
            << log.text();
    }
    // The path creates the input before the index is checked, so "arr" exists after the failure
    // but has no elements.
    ASSERT_NE(in(a, "arr"), nullptr);
    EXPECT_EQ(in(a, "arr")->inputCount(), 0u);

    FormatsLog log;
    // Exactly at the bound: 1024 fillers plus the element itself give 1025.
    ASSERT_TRUE(ksa::parseString(scene, hl::String("a.near[1024] = 1;"))) << log.text();
    EXPECT_EQ(in(a, "near")->inputCount(), 1025u);
    std::string dense;
    // Each index equals the current length, so no fillers are needed. Going to 3000 shows that the
    // bound applies to the gap, not to the length of the array.
    for (int k = 0; k < 3000; ++k)
        dense += "a.dense[" + std::to_string(k) + "] = 1;\na.more[*] = 2;\n";
    ASSERT_TRUE(ksa::parseString(scene, hl::String(dense.c_str()))) << log.text();
    EXPECT_EQ(in(a, "dense")->inputCount(), 3000u);
    EXPECT_EQ(in(a, "more")->inputCount(), 3000u);

    // Fillers are bounded per text: 64 gaps of 1024 fill the budget, the next one is refused.
    std::string gaps;
    for (int k = 0; k < 65; ++k) gaps += "a.g" + std::to_string(k) + "[1024] = 1;\n";
    EXPECT_FALSE(ksa::parseString(scene, hl::String(gaps.c_str())));
    EXPECT_NE(log.text().find("PARSE ERROR (65,16): array index [1024] would make more than 65536 "
                              "empty array elements in one file."),
              std::string::npos)
        << log.text();
    EXPECT_EQ(in(a, "g63")->inputCount(), 1025u);
    EXPECT_EQ(in(a, "g64")->inputCount(), 0u);
}

struct VersionCase {
    const char* text;
    uint64_t version;
};
// Test names stay the same from build to build.
void PrintTo(const VersionCase& c, std::ostream* os) { *os << c.version; }

class KsaVersions : public FormatsTest, public testing::WithParamInterface<VersionCase> {};

// Goes through a real file and ksa::read, because parseString leaves the version alone when the
// text does not name one.
TEST_P(KsaVersions, HeaderCommentsSetTheFileVersion) {
    FormatsLog log;
    const std::string path = testing::TempDir() + "/ksa_version.ksa";
    {
        hl::File f;
        ASSERT_TRUE(f.openWriteText(hl::String(path.c_str())));
        f.write(GetParam().text, std::strlen(GetParam().text), hl::Compression::None);
        // The file is closed before it is opened again below, so that all of the text is there to
        // be read.
        f.close();
    }
    hl::File f;
    ASSERT_TRUE(f.openReadBinary(hl::String(path.c_str())));
    EXPECT_TRUE(ksa::read(scene, f));
    EXPECT_EQ(scene->fileVersion(), GetParam().version) << GetParam().text;
    // A time is set for every row, even those whose text holds none.
    EXPECT_FALSE(scene->fileTime().isEmpty());
}

// An explicit version line wins over the scene comment after it. The two rows with only a scene
// comment lie one day apart, on either side of the point from which the comment's date itself
// becomes the version; before it, an older fixed version is used. A text with no usable header, or
// a version that is not a number, gets 20260424.
INSTANTIATE_TEST_SUITE_P(
    Ksa, KsaVersions,
    testing::Values(VersionCase{"# version: 20200101\n# korvel scene - 2019-11-22T10:00\n", 20200101},
                    VersionCase{"# korvel scene - 2019-11-21T10:00\n", 20181004},
                    VersionCase{"# korvel scene - 2019-11-22T10:00\n", 20191122},
                    VersionCase{"# 24-11-2019 12:00\n", 20191124},
                    VersionCase{"# sketchup 2017\n", 20181004},
                    VersionCase{"thing a;\n", 20260424},
                    VersionCase{"# version: soon\n", 20260424}));

TEST_F(KsaParser, FragmentsKeepTheFileVersionAndTime) {
    scene->setFileVersion(20200101);
    scene->setFileTime(hl::String("then"));
    // "# note" is an ordinary comment, so the values set beforehand must survive. The second text
    // shows that named fields in a fragment do replace them.
    ASSERT_TRUE(ksa::parseString(scene, hl::String("thing a;\n# note\n")));
    EXPECT_EQ(scene->fileVersion(), 20200101u);
    EXPECT_EQ(scene->fileTime(), "then");
    ASSERT_TRUE(ksa::parseString(scene, hl::String("# time: 2020\n# version: 20210101\n")));
    EXPECT_EQ(scene->fileVersion(), 20210101u);
    EXPECT_EQ(scene->fileTime(), "2020");
}

}  // namespace
}  // namespace korvel_formats_test
