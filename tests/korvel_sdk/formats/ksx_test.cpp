/*
 * Checks the KSX byte layout from both sides: bytes the library writes are compared by offset, and
 * streams built by hand are fed to the reader. The append helpers encode little-endian integers,
 * length-prefixed strings and reserved bytes, while headerBytes takes the start of the file from
 * the real writer, and a test adds its records behind it. readBack stores such a stream in the
 * test's temporary folder, consumes the id and reads the rest into the fixture's scene. The
 * failure cases share one parameterized body and are told apart by the message they log.
 */
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "formats_fixture.h"
#include "korvel_sdk/formats/ksx_reader.h"
#include "korvel_sdk/formats/ksx_records.h"
#include "korvel_sdk/formats/ksx_writer.h"

namespace korvel_formats_test {
namespace {

namespace ksx = hl::korvel_sdk::impl::ksx;

std::string tempPath(const char* name) { return testing::TempDir() + "/" + name; }

// A file that cannot be opened gives an empty vector, which the size assertions of the layout test
// would catch.
std::vector<unsigned char> bytesOf(const std::string& path) {
    std::vector<unsigned char> out;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        // This has to be an int: in a char, a data byte of 0xFF could compare equal to EOF and end
        // the loop early, and the reserved blocks consist of such bytes.
        int c;
        while ((c = std::fgetc(f)) != EOF) out.push_back(static_cast<unsigned char>(c));
        std::fclose(f);
    }
    return out;
}

// ASSERT_NE needs a function returning void, and it leaves just this helper: the caller carries on
// after a failed open.
void writeBytes(const std::string& path, const std::vector<unsigned char>& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

/// A header with a 24-character time, as the layout example has it.
std::vector<unsigned char> headerBytes() {
    const std::string path = tempPath("ksx_header.ksx");
    hl::File f;
    EXPECT_TRUE(f.openWriteBinary(hl::String(path.c_str())));
    ksx::writeId(f);
    ksx::FileHeader h;
    h.time = hl::String("2026-04-24T13:05:00+0200");
    h.write(f);
    f.close();
    return bytesOf(path);
}

// Writes the low bytes of v, lowest first, whatever the byte order of the host: 255 in 4 bytes
// gives FF 00 00 00. The count must not exceed 8, since shifting a 64-bit value by 64 is
// undefined.
void append(std::vector<unsigned char>& out, uint64_t v, int bytes) {
    for (int k = 0; k < bytes; ++k) out.push_back(static_cast<unsigned char>(v >> (8 * k)));
}

// The length takes 8 bytes and no terminator follows, so "n" occupies 9 bytes.
void appendString(std::vector<unsigned char>& out, const std::string& s) {
    append(out, s.size(), 8);
    out.insert(out.end(), s.begin(), s.end());
}

void appendReserved(std::vector<unsigned char>& out) { out.insert(out.end(), 32, 0xFF); }

class Ksx : public FormatsTest {
public:
    // The id has to be consumed first, because ksx::read starts at the header behind it. A failed
    // open or id is recorded as a test failure, but the result returned is that of ksx::read.
    bool readBack(const std::vector<unsigned char>& bytes) {
        const std::string path = tempPath("ksx_read.ksx");
        writeBytes(path, bytes);
        hl::File f;
        EXPECT_TRUE(f.openReadBinary(hl::String(path.c_str())));
        EXPECT_TRUE(ksx::readId(f));
        return ksx::read(scene, f);
    }
};

TEST_F(Ksx, LayoutOfHeaderAndRecords) {
    std::vector<unsigned char> h = headerBytes();
    // The size depends on the 24 characters of the time. It is also the offset of the first
    // record, from which the positions in the error messages below follow.
    ASSERT_EQ(h.size(), 299u);
    EXPECT_EQ(h[0], 'K');
    EXPECT_EQ(h[3], 0x48);  // 20260424 = 0x01352648, little-endian
    EXPECT_EQ(h[298], 0xFF);

    const std::string path = tempPath("ksx_records.ksx");
    hl::File f;
    ASSERT_TRUE(f.openWriteBinary(hl::String(path.c_str())));
    ksx::CreateRecord c;
    c.type = hl::String("mesh");
    c.name = hl::String("node1");
    ASSERT_TRUE(c.write(f));
    ksx::AssignRecord a;
    a.type = AttrType::Real;
    a.path = hl::String("node1.x");
    ASSERT_TRUE(a.write(f));
    // The assign record ends with its reserved bytes; the value is written separately behind it,
    // here as an 8-byte double.
    f.write(0.5);
    f.close();
    const std::vector<unsigned char> b = bytesOf(path);
    // Create: 4 for the command, 8 + 4 for mesh, 8 + 5 for node1 and 32 reserved make 61. Assign:
    // 4 for the command, 4 for the type, 8 + 7 for node1.x, 32 reserved and 8 for the value make
    // 63.
    ASSERT_EQ(b.size(), 61u + 63u);
    EXPECT_EQ(b[0], 1);
    EXPECT_EQ(b[61], 2);
    EXPECT_EQ(b[65], 4);  // AttrType Real
}

TEST_F(Ksx, ValuesBuffersAndConnectionsReadBack) {
    std::vector<unsigned char> file = headerBytes();
    auto create = [&](const char* type, const char* name) {
        append(file, 1, 4);
        appendString(file, type);
        appendString(file, name);
        appendReserved(file);
    };
    auto assign = [&](AttrType t, const char* path) {
        append(file, 2, 4);
        append(file, static_cast<uint32_t>(t), 4);
        appendString(file, path);
        appendReserved(file);
    };
    create("thing", "n");
    // Command 255 has no payload: the next record starts right after its four bytes.
    append(file, 255, 4);
    assign(AttrType::Real, "n.list[*]");
    append(file, 0x3FF0000000000000ull, 8);  // 1.0
    // [*] appends, so the second assignment to the same path adds element 1 and leaves element 0
    // alone.
    assign(AttrType::Real, "n.list[*]");
    append(file, 0x4000000000000000ull, 8);  // 2.0
    // Missing levels are made on the way: index 2 gives grid three elements, and index 1 is then
    // looked up in the last of them.
    assign(AttrType::Real, "n.obj.grid[2][1]");
    append(file, 0x4008000000000000ull, 8);  // 3.0
    assign(AttrType::Buffer, "n.points");
    // A buffer value is the element type, the count, two 32-bit fields and the raw data: 2
    // elements of 3 floats make the 6 floats below.
    append(file, static_cast<uint32_t>(hl::DataType::Vec3f), 4);
    append(file, 2, 8);
    append(file, 0, 4);
    append(file, 0, 4);
    for (uint32_t k = 0; k < 6; ++k) append(file, 0x3F800000u, 4);  // 1.0f
    assign(AttrType::Node, "n.target");
    appendString(file, "later");
    append(file, 3, 4);
    // No record assigns n.x, so the connection itself has to bring that input into being.
    appendString(file, "n.x");
    appendString(file, "later.out");
    appendReserved(file);
    create("thing", "later");

    // The scene holds this node before the read, under another type. The stream has no record for
    // outputs, so the connection relies on this one, and the create record for the same name logs
    // a mismatch without failing the read.
    make("other", "later")->createOutput(hl::String("out"), AttrType::Real);
    FormatsLog log;
    const bool ok = readBack(file);
    const std::string text = log.text();
    ASSERT_TRUE(ok) << text;
    Node* n = scene->findNodeImpl(hl::String("n"));
    ASSERT_NE(n, nullptr);
    Input* list = in(n, "list");
    ASSERT_TRUE(list && list->isArray(AttrType::Real));
    ASSERT_EQ(list->inputCount(), 2u);
    EXPECT_DOUBLE_EQ(real(child(list, 1)), 2.0);
    Input* grid = child(in(n, "obj"), "grid");
    ASSERT_TRUE(grid && grid->isArray(AttrType::Array));
    EXPECT_EQ(grid->inputCount(), 3u);
    EXPECT_DOUBLE_EQ(real(child(child(grid, 2), 1)), 3.0);
    hl::BufRef points;
    ASSERT_TRUE(in(n, "points")->asBuffer(points, false, nullptr));
    EXPECT_EQ(points.count, 2u);
    EXPECT_EQ(static_cast<const float*>(points.ptr)[5], 1.0f);
    hl::korvel_sdk::interfaces::INode* target = nullptr;
    in(n, "target")->asNode(target, false, nullptr);
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(target->name(), "later");
    EXPECT_TRUE(in(n, "x")->connected());
    EXPECT_NE(text.find("Node type mismatch for 'later': expected 'thing', found 'other'."),
              std::string::npos);
    EXPECT_EQ(scene->fileVersion(), 20260424u);
    EXPECT_EQ(scene->fileTime(), "2026-04-24T13:05:00+0200");
}

struct BadFile {
    const char* name;
    // Placed right behind a good header, so its first byte is at offset 299.
    std::vector<unsigned char> tail;
    const char* message;
};
// Test names stay the same from build to build.
void PrintTo(const BadFile& c, std::ostream* os) { *os << c.name; }

class KsxBadFiles : public Ksx, public testing::WithParamInterface<BadFile> {};

TEST_P(KsxBadFiles, FailWithTheReadersError) {
    std::vector<unsigned char> file = headerBytes();
    file.insert(file.end(), GetParam().tail.begin(), GetParam().tail.end());
    FormatsLog log;
    EXPECT_FALSE(readBack(file));
    EXPECT_NE(log.text().find(GetParam().message), std::string::npos) << log.text();
}

// Creates node n first, so that a path such as n.b can resolve, and stops where the value would
// begin. The caller appends the broken value.
std::vector<unsigned char> assignHead(AttrType t, const std::string& path) {
    std::vector<unsigned char> out;
    append(out, 1, 4);
    appendString(out, "thing");
    appendString(out, "n");
    appendReserved(out);
    append(out, 2, 4);
    append(out, static_cast<uint32_t>(t), 4);
    appendString(out, path);
    appendReserved(out);
    return out;
}

std::vector<unsigned char> withBuffer(hl::DataType t, uint64_t count) {
    std::vector<unsigned char> out = assignHead(AttrType::Buffer, "n.b");
    append(out, static_cast<uint32_t>(t), 4);
    append(out, count, 8);
    append(out, 0, 8);
    // A single data byte stands against the claimed count, so the data runs out at once.
    out.push_back('.');
    return out;
}

std::vector<unsigned char> withHugeString() {
    std::vector<unsigned char> out = assignHead(AttrType::String, "n.s");
    append(out, ~0ull, 8);
    return out;
}

// An incomplete command is reported at its start, 299, and an unknown one after its four bytes,
// 303. The overflowing count is 2^62 - 1, where an element size above 4 bytes pushes the byte
// total past 64 bits. The missing_node case needs no value, as the lookup of zz fails first, and
// remove_missing ends after the name q, where its reserved bytes should start.
INSTANTIATE_TEST_SUITE_P(
    Ksx, KsxBadFiles,
    testing::Values(
        BadFile{"trailing_bytes", {1, 0}, "Failed to read value: KSX command (pos: 299"},
        BadFile{"unknown_command", {7, 0, 0, 0}, "Unrecognized KSX command '7' near file offset 303."},
        BadFile{"huge_string", withHugeString(), "Failed to read value: n.s (String)"},
        BadFile{"huge_buffer", withBuffer(hl::DataType::Double, 1ull << 40),
                "Failed to read value: n.b.buf"},
        BadFile{"overflowing_buffer", withBuffer(hl::DataType::Obbd, ~0ull >> 2),
                "Failed to read value: n.b.buf"},
        BadFile{"huge_compressed_buffer", withBuffer(hl::DataType::Byte, 1ull << 40),
                "Failed to read value: n.b.buf"},
        BadFile{"missing_node", std::vector<unsigned char>(assignHead(AttrType::Real, "zz.x")),
                "Failed to find node 'zz'."},
        BadFile{"remove_missing", {4, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 'q'},
                "Failed to read buffer: remove.reserved"}),
    [](const testing::TestParamInfo<BadFile>& info) { return std::string(info.param.name); });

// A file that ends exactly between records is complete, unlike one with the two stray bytes of
// trailing_bytes.
TEST_F(Ksx, HeaderOnlyIsAnEmptyScene) {
    FormatsLog log;
    EXPECT_TRUE(readBack(headerBytes()));
    EXPECT_EQ(scene->nodeCount(), 0u);
}

TEST_F(Ksx, TypeRulesOfTheWalk) {
    Node* n = make("thing", "n");
    n->createInput(hl::String("v"), AttrType::Vec3);
    n->createArray(hl::String("reals"), AttrType::Real);
    hl::File f;
    FormatsLog log;
    std::vector<ksx::PathElement> path;
    ASSERT_TRUE(ksx::splitInputPath(hl::String("v"), path));
    // A Real is accepted for an existing Vec3 input, while a Bool is refused with a null result.
    EXPECT_NE(ksx::resolveInput(f, n, Value::fromReal(2), path), nullptr);
    EXPECT_EQ(ksx::resolveInput(f, n, Value::fromBool(true), path), nullptr);
    ASSERT_TRUE(ksx::splitInputPath(hl::String("reals[0]"), path));
    const double c[3] = {1, 2, 3};
    EXPECT_EQ(ksx::resolveInput(f, n, Value::fromDoubles(AttrType::Vec3, c), path), nullptr);
    EXPECT_FALSE(ksx::splitInputPath(hl::String("n.a[x]"), path));
    const std::string text = log.text();
    EXPECT_NE(text.find("Attempting to change n.v from Vec3 to Bool."), std::string::npos);
    // In this message the expected type is that of the value, and the found type is that of the
    // array's elements.
    EXPECT_NE(text.find("Expected Vec3 for n.reals, found Real."), std::string::npos);
}

}  // namespace
}  // namespace korvel_formats_test
