// Reading and importing a mesh of 1,000,000 triangles (501,501 points) stored as a binary USD
// (crate) layer and as a USD text layer. The crate is written here the way the reference tools
// write one: integer arrays delta-coded and LZ4-compressed, points as raw floats.
#include <benchmark/benchmark.h>
#include <lz4.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <unordered_map>
#include <vector>

#include "bench_usda_mesh.h"
#include "korvel_sdk/importers/import_dispatch.h"
#include "korvel_sdk/korvel_sdk.h"
#include "korvel_sdk/usd/stage.h"
#include "korvel_sdk/usd/usda_reader.h"
#include "korvel_sdk/usd/usdc_reader.h"

namespace {

using namespace hl::korvel_sdk;

// A generated triangle grid is encoded twice, by crateBytes as a binary crate and by usdaText as
// text, and each form is timed at three depths: reading the layer from memory, opening a stage
// from a file, and importing into a scene. The crate is built bottom up: codeIntegers packs an
// array, lz4Block compresses it, putIntegers adds the size, and crateBytes lays out values,
// sections and the table of contents. Its tables refer to each other by index and file offset, so
// their order matters. Before the crate timing starts, sameMesh checks that both forms decode to
// equal values.
constexpr int kColumns = 1000, kRows = 500;  // cells, two triangles each
constexpr int kTriangles = 2 * kColumns * kRows;

struct Mesh {
    std::vector<float> points;
    std::vector<int32_t> counts, indices;
};

const Mesh& mesh() {
    static const Mesh m = [] {
        Mesh r;
        const int row = kColumns + 1;
        for (int y = 0; y <= kRows; ++y)
            for (int x = 0; x <= kColumns; ++x)
                r.points.insert(r.points.end(), {x * 0.01f, y * 0.01f, ((x * 7) ^ y) * 0.001f});
        r.counts.assign(kTriangles, 3);
        for (int y = 0; y < kRows; ++y)
            for (int x = 0; x < kColumns; ++x) {
                // Both triangles share the diagonal a-c and turn the same way. With 1001 points
                // per row, the cell x = 0, y = 1 has a = 1001, b = 1002, c = 2003, d = 2002.
                const int a = y * row + x, b = a + 1, c = a + row + 1, d = a + row;
                r.indices.insert(r.indices.end(), {a, b, c, a, c, d});
            }
        return r;
    }();
    return m;
}

std::string usdaText() {
    // Nine significant digits bring a float back exactly, which the equality test in sameMesh
    // needs against the crate's raw floats.
    return korvel_bench::usdaGridMesh(mesh().points, mesh().indices, 3, "(%.9g, %.9g, %.9g)");
}

// ---- A crate writer for this one mesh ----

template <class T>
void put(std::string& out, T v) {
    // Copies the value in host byte order, which matches the crate's on a little-endian machine. T
    // sets the width written, hence the explicit casts at the calls.
    out.append(reinterpret_cast<const char*>(&v), sizeof v);
}

// A compressed block: no chunks, one LZ4 block.
std::string lz4Block(const std::string& raw) {
    // The extra byte in front is the chunk count, left at zero by the fill; the compressor writes
    // after it, and the resize below cuts the unused part of the bound.
    std::string out(size_t(LZ4_compressBound(int(raw.size()))) + 1, '\0');
    const int n =
        LZ4_compress_default(raw.data(), out.data() + 1, int(raw.size()), int(out.size() - 1));
    out.resize(size_t(n) + 1);
    return out;
}

// The integer coding: the most common delta, two bits per element, the other deltas.
std::string codeIntegers(const std::vector<int32_t>& values) {
    // Example: {0, 3, 7, 10, 13} has the deltas 0, 3, 4, 3, 3, so 3 is the common one. The codes
    // 1, 0, 1, 0, 0 fill two bytes, 0x11 and 0x00, and the deltas 0 and 4 take a byte each. With
    // the four bytes of the common delta that makes 8 bytes instead of 20.
    std::unordered_map<int32_t, size_t> seen;
    int32_t prev = 0;
    for (int32_t v : values) ++seen[v - prev], prev = v;
    int32_t common = 0;
    size_t best = 0;
    for (const auto& [d, n] : seen)
        if (n > best) best = n, common = d;
    std::string codes((values.size() * 2 + 7) / 8, '\0'), deltas;
    prev = 0;
    for (size_t i = 0; i < values.size(); ++i) {
        const int32_t d = values[i] - prev;
        prev = values[i];
        int code = 0;
        if (d != common) {
            // A delta fits a width if narrowing leaves it unchanged: int8_t(1001) is -23, so 1001
            // goes on to the two-byte code. Codes 1, 2 and 3 mean one, two and four bytes; 0 means
            // the common delta and stores nothing more.
            code = d == int8_t(d) ? 1 : d == int16_t(d) ? 2 : 3;
            if (code == 1) put(deltas, int8_t(d));
            if (code == 2) put(deltas, int16_t(d));
            if (code == 3) put(deltas, d);
        }
        // Four codes share a byte, lowest bits first: element 5 lands in byte 1, bits 2 and 3.
        codes[i / 4] = char(codes[i / 4] | code << (2 * (i % 4)));
    }
    std::string out;
    put(out, common);
    return out + codes + deltas;
}

void putIntegers(std::string& out, const std::vector<int32_t>& values) {
    // Only the compressed size is stored here. The element count is the caller's to write first,
    // since a reader needs it to split codes from deltas.
    const std::string block = lz4Block(codeIntegers(values));
    put(out, uint64_t(block.size()));
    out += block;
}

uint64_t rep(int type, uint64_t payload, bool inlined, bool array = false,
             bool compressed = false) {
    // Flags sit in the top bits, the type from bit 48, and the payload must fit in the 48 bits
    // below. Inlined, the payload is the value itself, otherwise a file offset: rep(kToken, 5,
    // true) is 0x400B000000000005.
    return uint64_t(array) << 63 | uint64_t(inlined) << 62 | uint64_t(compressed) << 61 |
           uint64_t(type) << 48 | payload;
}

std::string crateBytes() {
    const Mesh& m = mesh();
    enum { kInt = 3, kToken = 11, kVec3f = 24, kTokenVector = 41, kSpecifier = 42 };
    // The numbers in the tables below are positions in this list, so a new token belongs at the
    // end; inserting one would shift the meaning of those after it.
    const std::vector<std::string> tokens = {
        "",        "Grid",       "primChildren", "specifier",        "typeName",
        "Mesh",    "properties", "points",       "faceVertexCounts", "faceVertexIndices",
        "default", "point3f[]",  "int[]",        "defaultPrim"};
    std::string out(88, '\0');
    std::memcpy(out.data(), "PXR-USDC", 8);
    out[9] = 9;  // version 0.9.0

    // Values.
    const uint64_t children = out.size();
    put(out, uint64_t(1));
    put(out, uint32_t(1));
    const uint64_t properties = out.size();
    put(out, uint64_t(3));
    // Token indices again: points, faceVertexCounts and faceVertexIndices.
    for (uint32_t t : {7u, 8u, 9u}) put(out, t);
    const uint64_t points = out.size();
    put(out, uint64_t(m.points.size() / 3));
    out.append(reinterpret_cast<const char*>(m.points.data()), m.points.size() * sizeof(float));
    const uint64_t counts = out.size();
    put(out, uint64_t(m.counts.size()));
    putIntegers(out, m.counts);
    const uint64_t indices = out.size();
    put(out, uint64_t(m.indices.size()));
    putIntegers(out, m.indices);

    std::vector<std::pair<std::string, std::pair<uint64_t, uint64_t>>> sections;
    auto section = [&](const char* name, auto write) {
        // The size is known only after write() has appended its bytes, so the entry for the table
        // of contents is recorded last.
        const uint64_t start = out.size();
        write();
        sections.push_back({name, {start, out.size() - start}});
    };
    section("TOKENS", [&] {
        std::string chars;
        for (const std::string& t : tokens) chars += t + '\0';
        const std::string block = lz4Block(chars);
        put(out, uint64_t(tokens.size()));
        // The unpacked size, terminators included, is stored as well, because a raw LZ4 block does
        // not carry it.
        put(out, uint64_t(chars.size()));
        put(out, uint64_t(block.size()));
        out += block;
    });
    section("STRINGS", [&] { put(out, uint64_t(0)); });
    section("FIELDS", [&] {
        // names[i] and reps[i] together form field i. Field 0 is defaultPrim = Grid, for example,
        // and field 7 is typeName = int[], which both integer attributes use.
        const std::vector<int32_t> names = {13, 2, 3, 4, 6, 4, 10, 4, 10, 10};
        const std::vector<uint64_t> reps = {rep(kToken, 1, true),
                                            rep(kTokenVector, children, false),
                                            rep(kSpecifier, 0, true),
                                            rep(kToken, 5, true),
                                            rep(kTokenVector, properties, false),
                                            rep(kToken, 11, true),
                                            rep(kVec3f, points, false, true),
                                            rep(kToken, 12, true),
                                            rep(kInt, counts, false, true, true),
                                            rep(kInt, indices, false, true, true)};
        put(out, uint64_t(names.size()));
        putIntegers(out, names);
        const std::string block =
            lz4Block(std::string(reinterpret_cast<const char*>(reps.data()), reps.size() * 8));
        put(out, uint64_t(block.size()));
        out += block;
    });
    section("FIELDSETS", [&] {
        const int32_t end = -1;
        // Runs of field indices, each closed by -1. The runs start at 0, 3, 7, 10 and 13, and
        // SPECS refers to them by those positions.
        const std::vector<int32_t> sets = {0, 1,   end, 2, 3,   4, end, 5,
                                           6, end, 7,   8, end, 7, 9,   end};
        put(out, uint64_t(sets.size()));
        putIntegers(out, sets);
    });
    section("PATHS", [&] {
        put(out, uint64_t(5));
        put(out, uint64_t(5));
        putIntegers(out, {0, 1, 2, 3, 4});
        // The tree in depth-first order: root, Grid, then its three properties, whose token
        // indices are negated to mark them as properties. In the next array -1 means a child
        // follows, 0 a sibling follows, and -2 the end of the branch.
        putIntegers(out, {0, 1, -7, -8, -9});
        putIntegers(out, {-1, -1, 0, 0, -2});
    });
    section("SPECS", [&] {
        put(out, uint64_t(5));
        // Three parallel columns: path, start of the field run, and kind of spec. Path 0 is the
        // pseudo-root (7), path 1 the prim Grid (6), and the rest are attributes (1).
        putIntegers(out, {0, 1, 2, 3, 4});
        putIntegers(out, {0, 3, 7, 10, 13});
        putIntegers(out, {7, 6, 1, 1, 1});
    });
    const uint64_t toc = out.size();
    put(out, uint64_t(sections.size()));
    for (const auto& [name, where] : sections) {
        // Names are padded with zeros to 16 bytes, so an entry takes 32 bytes with its start and
        // size. A name must stay shorter than the field.
        char field[16] = {};
        std::memcpy(field, name.data(), name.size());
        out.append(field, 16);
        put(out, where.first);
        put(out, where.second);
    }
    // The table's position is known only now, so it is patched into the header bytes kept free for
    // it.
    std::memcpy(out.data() + 16, &toc, 8);
    return out;
}

// The two forms must hold the same mesh, or the comparison means nothing.
bool sameMesh(const usd::Layer& a, const usd::Layer& b) {
    const usd::PrimSpec* pa = a.primAt(usd::SdfPath("/Grid"));
    const usd::PrimSpec* pb = b.primAt(usd::SdfPath("/Grid"));
    // Attributes are compared by position, so both layers must hold the same three in the same
    // order. Names and types are not compared.
    if (!pa || !pb || pa->attributes.size() != 3 || pb->attributes.size() != 3) return false;
    for (size_t i = 0; i < 3; ++i)
        if (!(pa->attributes[i].defaultValue == pb->attributes[i].defaultValue)) return false;
    return true;
}

void BM_ReadUsdcLayer(benchmark::State& state) {
    const std::string bytes = crateBytes();
    std::string error;
    const auto text = usd::readUsdaText(usdaText(), "grid.usda", nullptr, &error);
    const auto crate = usd::readUsdcCrate(bytes, "grid.usdc", nullptr, &error);
    if (!text || !crate || !sameMesh(*text, *crate)) {
        state.SkipWithError(("the crate differs from the text: " + error).c_str());
        return;
    }
    for (auto _ : state) {
        auto layer = usd::readUsdcCrate(bytes, "grid.usdc", nullptr, &error);
        benchmark::DoNotOptimize(layer);
    }
    // Each form's rate counts its own bytes, and the sizes differ for the same mesh, so compare
    // the times rather than the rates.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}
BENCHMARK(BM_ReadUsdcLayer)->Unit(benchmark::kMillisecond);

void BM_ReadUsdaLayer(benchmark::State& state) {
    const std::string text = usdaText();
    for (auto _ : state) {
        std::string error;
        auto layer = usd::readUsdaText(text, "grid.usda", nullptr, &error);
        benchmark::DoNotOptimize(layer);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_ReadUsdaLayer)->Unit(benchmark::kMillisecond);

// The part of an import that the file's form decides: opening the stage (the layer read and
// its composition).
void openStage(benchmark::State& state, const std::string& name, const std::string& bytes) {
    // The process id keeps parallel runs apart, and name comes last so that the file keeps its
    // extension.
    const std::string path = "/tmp/usdc_reader_bench_" + std::to_string(getpid()) + name;
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // loop opens it.
    std::ofstream(path, std::ios::binary) << bytes;
    for (auto _ : state) {
        auto stage = usd::Stage::open(path);
        if (!stage) {
            state.SkipWithError("the stage did not open");
            // Leaves the loop rather than the function, so the temporary file is still removed.
            break;
        }
        benchmark::DoNotOptimize(stage);
    }
    std::remove(path.c_str());
}

// The bytes are built as an argument, before openStage runs, and so are not timed.
void BM_OpenStageUsdc(benchmark::State& state) { openStage(state, "grid.usdc", crateBytes()); }
BENCHMARK(BM_OpenStageUsdc)->Unit(benchmark::kMillisecond);

void BM_OpenStageUsda(benchmark::State& state) { openStage(state, "grid.usda", usdaText()); }
BENCHMARK(BM_OpenStageUsda)->Unit(benchmark::kMillisecond);

// The whole import a user waits for: file to scene nodes, the engine's mesh optimisation (the
// same for both forms) included.
void importFile(benchmark::State& state, const std::string& name, const std::string& bytes) {
    const std::string path = "/tmp/usdc_reader_bench_" + std::to_string(getpid()) + name;
    std::ofstream(path, std::ios::binary) << bytes;
    for (auto _ : state) {
        // A new scene for each import; loading the node definitions therefore counts in the time
        // of both forms.
        Scene scene;
        if (!scene.loadDefs("")) {
            state.SkipWithError("no node definitions");
            break;
        }
        Node root;
        if (impl::importByExtension(path.c_str(), scene, &root, nullptr, false) != 0) {
            state.SkipWithError("the import failed");
            break;
        }
    }
    std::remove(path.c_str());
}

void BM_ImportUsdc(benchmark::State& state) { importFile(state, "grid.usdc", crateBytes()); }
BENCHMARK(BM_ImportUsdc)->Unit(benchmark::kMillisecond);

void BM_ImportUsda(benchmark::State& state) { importFile(state, "grid.usda", usdaText()); }
BENCHMARK(BM_ImportUsda)->Unit(benchmark::kMillisecond);

}  // namespace
