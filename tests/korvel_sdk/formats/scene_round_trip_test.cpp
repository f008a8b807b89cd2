/*
 * Writes one scene in the binary KSX and the text KSA format, reads it into a second scene and
 * compares the two. buildScene fills the source scene, and describe flattens a scene into text, so
 * that one string comparison covers nodes, inputs, values and connections. The receiving scene
 * needs defineTypes before the read, as the connection in the sample ends at an output that comes
 * from the node type. Two further tests fix the exact KSA text for block spacing and for written
 * defaults.
 */
#include <cmath>
#include <functional>
#include <string>

#include "formats_fixture.h"
#include "korvel_sdk/formats/ksa_parser.h"
#include "korvel_sdk/formats/ksa_writer.h"
#include "korvel_sdk/formats/ksx_reader.h"
#include "korvel_sdk/formats/ksx_records.h"
#include "korvel_sdk/formats/ksx_writer.h"

namespace korvel_formats_test {
namespace {

namespace ksa = hl::korvel_sdk::impl::ksa;
namespace ksx = hl::korvel_sdk::impl::ksx;

/// A scene with every value type, nested objects, arrays of objects and nodes, buffers,
/// references and connections.
void defineTypes(Scene* s) {
    // The output belongs to the type, so creating a source node is enough to have src.out. Both
    // scenes of a round trip need this definition.
    s->defineNode(hl::String("source"))->createOutput(hl::String("out"), AttrType::Real);
}

// Builds nodes src, a, b and c. Most values sit on a; c holds an object inside which a Vec2 is
// nested.
void buildScene(Scene* s) {
    defineTypes(s);
    auto node = [&](const char* type, const char* name) {
        return s->createNode(hl::String(type), hl::String(name), hl::String());
    };
    Node* src = node("source", "src");
    Node* a = node("thing", "a");
    auto input = [&](Node* n, const char* name, AttrType t) {
        return static_cast<Input*>(n->createInput(hl::String(name), t));
    };
    input(a, "flag", AttrType::Bool)->setBool(true);
    input(a, "count", AttrType::Int)->setInt(-7);
    // The largest 64-bit value, which would be damaged by a detour through a signed integer or a
    // double.
    input(a, "big", AttrType::UInt)->setUInt(~0ull);
    // 0.1 has no exact binary form, so the text format must write enough digits to get the same
    // double back.
    input(a, "x", AttrType::Real)->setReal(0.1);
    input(a, "inf", AttrType::Real)->setReal(INFINITY);
    input(a, "ninf", AttrType::Real)->setReal(-INFINITY);
    input(a, "pos", AttrType::Pos3)->setPos3(hl::korvel_sdk::Pos3{1.5, -2, 1e-7});
    input(a, "tint", AttrType::Rgba)->setRgba(hl::korvel_sdk::Rgba{1, 0.5, 0.25, 1});
    hl::korvel_sdk::Mat4 m{};
    // Treats the matrix as 16 consecutive doubles. The values run from 0 to 7.5 and are all
    // different, so a swapped row or column would show.
    for (int k = 0; k < 16; ++k) reinterpret_cast<double*>(&m)[k] = k * 0.5;
    input(a, "xform", AttrType::Mat4)->setMat4(m);
    // Quotes and backslashes have to be escaped in text. The final backslash would otherwise
    // swallow the closing quote.
    input(a, "label", AttrType::String)->setString(hl::String("say \"hi\" \\"));
    input(a, "link", AttrType::Node)->setNode(src);
    Input* wired = input(a, "wired", AttrType::Real);
    // This input carries a value as well as a connection, and both have to survive the trip.
    wired->setReal(0.5);
    wired->connect(src->findOutputByName(hl::String("out")));
    // Six floats are two Vec3f elements, which is the count given to the buffer.
    float pts[6] = {0.5f, 1, 2, 3, 4, 5.25f};
    input(a, "points", AttrType::Buffer)
        ->setBuffer(hl::BufRef{pts, hl::DataType::Vec3f, 2, 0, 0, false});
    unsigned char bytes[5] = {1, 2, 3, 250, 0};
    input(a, "bytes", AttrType::Buffer)
        ->setBuffer(hl::BufRef{bytes, hl::DataType::Byte, 5, 0, 0, false});
    auto* layers = static_cast<Input*>(a->createArray(hl::String("layers"), AttrType::Object));
    // Elements 0 and 2 hold 0, the value a new Real input has. Losing either would change the
    // element count or move the 0.75 away from index 1.
    for (int k = 0; k < 3; ++k) {
        auto* layer = static_cast<Input*>(layers->appendElement());
        static_cast<Input*>(layer->createInput(hl::String("weight"), AttrType::Real))
            ->setReal(k == 1 ? 0.75 : 0.0);
    }
    auto* refs = static_cast<Input*>(a->createArray(hl::String("refs"), AttrType::Node));
    static_cast<Input*>(refs->appendElement())->setNode(src);
    // b is created here, after a, so this reference points forward in creation order.
    static_cast<Input*>(refs->appendElement())->setNode(node("thing", "b"));
    Node* c = node("thing", "c");
    static_cast<Input*>(c->createInput(hl::String("nested"), AttrType::Object))
        ->createInput(hl::String("deep"), AttrType::Vec2);
    static_cast<Input*>(static_cast<Input*>(c->findInputByName(hl::String("nested")))
                            ->input(hl::String("deep")))
        ->setVec2(hl::korvel_sdk::Vec2{3, 4});
}

/// Every input of every node, with its value text and connection, in order.
std::string describe(Scene* s) {
    // Visits the inputs depth first, a parent before its children, with one line for each. Order
    // is part of the text, so two scenes with the same content in another order compare as
    // different.
    std::string out;
    // A std::function, because the lambda has to call itself for nested inputs.
    std::function<void(Input*)> walk = [&](Input* in) {
        out += std::string(in->path().buf()) + ":" + attrTypeName(in->type()) + "=";
        // Buffers go through StringIO, which prints the buffer reference, while other types use
        // their own value text.
        if (in->type() == AttrType::Buffer) {
            hl::BufRef b;
            in->asBuffer(b, false, nullptr);
            out += hl::StringIO(b, false).buf();
        } else {
            out += in->valueToString().buf();
        }
        if (in->connectedOutput()) out += std::string(" |= ") + in->connectedOutput()->path().buf();
        out += "\n";
        for (uint64_t k = 0; k < in->inputCount(); ++k)
            walk(static_cast<Input*>(static_cast<const Input*>(in)->input(k)));
    };
    for (auto& ref : s->nodes(hl::StringVector())) {
        Node* n = ref.impl();
        out += std::string(n->type().buf()) + " " + n->name().buf() + "\n";
        for (uint64_t k = 0; k < n->inputCount(); ++k)
            walk(static_cast<Input*>(static_cast<const Node*>(n)->input(k)));
    }
    return out;
}

// Cuts the time line together with its line break, as it can differ between two writes: "a\n#
// time: t\nb" becomes "a\nb". Text without such a line comes back unchanged.
std::string withoutTime(const std::string& text) {
    const size_t at = text.find("# time:");
    if (at == std::string::npos) return text;
    return text.substr(0, at) + text.substr(text.find('\n', at) + 1);
}

class RoundTrip : public FormatsTest {};

TEST_F(RoundTrip, KsxGivesTheSameNodesAndInputs) {
    buildScene(scene);
    const std::string path = testing::TempDir() + "/round_trip.ksx";
    hl::File out;
    ASSERT_TRUE(out.openWriteBinary(hl::String(path.c_str())));
    ASSERT_TRUE(ksx::write(scene, out, false));

    Scene* back = newScene();
    defineTypes(back);
    hl::File in;
    ASSERT_TRUE(in.openReadBinary(hl::String(path.c_str())));
    ASSERT_TRUE(ksx::readId(in));
    // Declared outside the block so that the result outlives the log, which exists just for the
    // read.
    bool ok = false;
    {
        FormatsLog log;
        ok = ksx::read(back, in);
    }
    ASSERT_TRUE(ok);
    EXPECT_EQ(describe(back), describe(scene));
    // The second scene belongs to this test and is released here; the first one comes from the
    // fixture.
    back->decRef();
}

TEST_F(RoundTrip, KsaTextIsStableAcrossARead) {
    buildScene(scene);
    hl::StringIO first;
    ASSERT_TRUE(ksa::writeString(scene, first, false));

    Scene* back = newScene();
    defineTypes(back);
    bool ok = false;
    {
        FormatsLog log;
        ok = ksa::parseString(back, first.str());
    }
    ASSERT_TRUE(ok) << first.buf();
    hl::StringIO second;
    ASSERT_TRUE(ksa::writeString(back, second, false));
    // Equal text alone would miss a value that is dropped on the first write, since the second
    // write would lack it too. Comparing the descriptions as well covers that.
    EXPECT_EQ(withoutTime(second.buf()), withoutTime(first.buf()));
    EXPECT_EQ(describe(back), describe(scene));
    back->decRef();
}

TEST_F(RoundTrip, KsaFileBlocksKeepTheirLineBreak) {
    make("thing", "empty");
    make("thing", "full")->createInput(hl::String("x"), AttrType::Real);
    static_cast<Input*>(scene->findNodeImpl(hl::String("full"))->findInputByName(hl::String("x")))
        ->setReal(2);
    const std::string path = testing::TempDir() + "/blocks.ksa";
    hl::File f;
    ASSERT_TRUE(f.openWriteText(hl::String(path.c_str())));
    ASSERT_TRUE(ksa::writeFile(scene, f, false));
    hl::File r;
    ASSERT_TRUE(r.openReadText(hl::String(path.c_str())));
    const std::string text = withoutTime(r.read().buf());
    // In a file, a blank line follows every node, with or without inputs.
    EXPECT_EQ(text,
              "# korvel scene\n# version: 20260424\n\n"
              "thing empty;\n\n"
              "thing full:\n  .x                       = 2f;\n\n");
    hl::StringIO s;
    ksa::writeString(scene, s, false);
    // In a string, the next node starts on the very next line, with no blank line between.
    EXPECT_NE(std::string(s.buf()).find("thing empty;\nthing full:\n"), std::string::npos);
}

TEST_F(RoundTrip, WriteDefaultsWritesEveryLeafAndNullConnections) {
    make("thing", "n")->createInput(hl::String("x"), AttrType::Real);
    hl::StringIO s;
    ksa::writeString(scene, s, true);
    // An input without a connection gets a second line with null. Its |= starts one column
    // earlier, which keeps the equal signs aligned.
    EXPECT_NE(std::string(s.buf()).find("  .x                       = 0f;\n"
                                        "  .x                      |= null;\n"),
              std::string::npos)
        << s.buf();
}

}  // namespace
}  // namespace korvel_formats_test
