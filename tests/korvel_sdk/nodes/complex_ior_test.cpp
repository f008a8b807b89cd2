// The complexIor presets and node: the built-in tables, the four data sources of Prep, and
// Eval's answers (the table views, the mean n, the texture outputs of the colour).
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "../test_files.h"
#include "node_test_util.h"

namespace korvel_test {
namespace {

using Pairs = std::vector<ks::Vec2>;
// The colour expected for the path and data types and for unknown type names.
const ks::Rgba kGrey{0.5, 0.5, 0.5, 1};
// The colour of type "gold", which is also what a newly made node has.
const ks::Rgba kGold{0.982, 0.624, 0.227, 1};

// ---- Presets ----

struct PresetRow {
    const char* name;
    uint64_t nCount;
    // Wavelengths of the first and last pair, compared exactly, so they must be written as the
    // table holds them.
    double nFirst, nLast;
    uint64_t kCount;  // 0: no k table
    double kFirst, kLast;
    // True when k is listed at the same wavelengths as n; the values still differ. Rows that set
    // it need equal counts, because the test indexes k by n's size. False makes no claim, and is
    // also used where there is no k table.
    bool kSameAsN;
};

// Every preset with its pair counts and wavelength ranges (nm).
const PresetRow kPresetRows[] = {
    {"aluminum", 200, 61.992, 247970, 200, 61.992, 247970, true},
    {"brass", 611, 210, 55555.6, 611, 210, 55555.6, true},
    {"copper", 200, 206.64, 12398, 200, 206.64, 12398, true},
    {"gold", 200, 247.97, 6199.2, 200, 247.97, 6199.2, true},
    {"iron", 49, 188, 1937, 49, 188, 1937, true},
    {"lead", 72, 450, 12000, 72, 450, 12000, true},
    {"mercury", 76, 63.58, 6199.21, 76, 63.58, 6199.21, true},
    {"platinum", 200, 247.97, 12398, 200, 247.97, 12398, true},
    {"silver", 200, 247.97, 12398, 200, 247.97, 12398, true},
    {"titanium", 49, 188, 1937, 49, 188, 1937, true},
    {"bk7", 101, 300, 2500, 25, 300, 2500, false},
    {"baf10", 101, 350, 2500, 21, 350, 2500, false},
    {"soda_lime_green", 101, 320, 4600, 105, 320, 4600, false},
    {"soda_lime_clear", 101, 310, 4600, 106, 310, 4600, false},
    {"soda_lime_grey", 101, 320, 4600, 105, 320, 4600, false},
    {"soda_lime_bronze", 101, 320, 4600, 105, 320, 4600, false},
    {"water", 169, 200, 200000, 169, 200, 200000, true},
    {"acetone", 101, 476.5, 830, 0, 0, 0, false},
    {"benzene", 101, 450, 1551, 0, 0, 0, false},
    {"cellulose", 101, 436.8, 1052, 0, 0, 0, false},
    {"nas21", 101, 436.8, 1052, 0, 0, 0, false},
    {"optorez1330", 101, 436.8, 1052, 0, 0, 0, false},
    {"pmma", 101, 436.8, 1052, 0, 0, 0, false},
    {"polycarbonate", 101, 436.8, 1052, 0, 0, 0, false},
    {"polystyrene", 101, 436.8, 1052, 0, 0, 0, false},
    {"pvp", 101, 375, 1000, 26, 375, 1000, false},
    {"zeonexE48R", 101, 436.8, 1052, 0, 0, 0, false},
    {"diamond", 176, 35.424054, 10000, 176, 35.424054, 10000, true},
    {"germanium", 46, 206.6, 826.6, 46, 206.6, 826.6, true},
    {"ice", 486, 44.3, 2000000000, 486, 44.3, 2000000000, true},
    {"quartz", 101, 210, 6700, 0, 0, 0, false},
    {"salt", 101, 200, 30000, 0, 0, 0, false},
    {"sapphire", 101, 200, 5000, 0, 0, 0, false},
    {"silicon", 129, 263.8, 826.6, 129, 263.8, 826.6, true},
    {"acetylene", 13, 435.8, 10000, 13, 435.8, 10000, true},
    {"diesel", 304, 260, 55555.6, 304, 260, 55555.6, true},
    {"propane", 13, 435.8, 10000, 13, 435.8, 10000, true},
};

// Wavelengths must rise strictly, so a repeated one fails too. The index n has to be above 0,
// while k may reach 0, as diamond's does at 10000 nm.
void expectRisingAndInRange(const Pairs& t, bool strictlyPositive) {
    for (size_t i = 0; i < t.size(); ++i) {
        // Row 0 has no predecessor, and i - 1 would wrap around for an unsigned i.
        if (i) {
            EXPECT_GT(t[i].x, t[i - 1].x) << "row " << i;
        }
        if (strictlyPositive) {
            EXPECT_GT(t[i].y, 0) << "row " << i;
        } else {
            EXPECT_GE(t[i].y, 0) << "row " << i;
        }
    }
}

TEST(ComplexIorPresets, EveryTableHasItsCountsRangesAndOrder) {
    ASSERT_EQ(std::size(kPresetRows), 37u);
    for (const PresetRow& row : kPresetRows) {
        SCOPED_TRACE(row.name);
        const Pairs n = kn::complexIorNPreset(row.name);
        const Pairs k = kn::complexIorKPreset(row.name);
        // Fatal on a mismatch, because front() and back() below need a table with rows in it.
        ASSERT_EQ(n.size(), row.nCount);
        // The returned vector carries no spare capacity.
        EXPECT_EQ(n.capacity(), n.size());
        EXPECT_EQ(n.front().x, row.nFirst);
        EXPECT_EQ(n.back().x, row.nLast);
        expectRisingAndInRange(n, true);
        ASSERT_EQ(k.size(), row.kCount);
        if (!row.kCount) {
            // A preset without k gives a vector that has no storage at all. The loop then moves
            // on, since front() of an empty vector is undefined.
            EXPECT_EQ(k.data(), nullptr);
            continue;
        }
        EXPECT_EQ(k.front().x, row.kFirst);
        EXPECT_EQ(k.back().x, row.kLast);
        expectRisingAndInRange(k, false);
        if (row.kSameAsN) {
            for (size_t i = 0; i < n.size(); ++i) EXPECT_EQ(k[i].x, n[i].x) << i;
        }
    }
}

// Spot checks of single rows, many of them at the ends of a table, to catch shifted or swapped n
// and k data that the counts and ranges would let through.
TEST(ComplexIorPresets, TellingRowsAreExact) {
    struct Row {
        const char* name;
        bool k;
        double wavelength, value;
    };
    const Row rows[] = {
        {"gold", false, 247.97, 1.4943},
        {"gold", false, 547.79, 0.43326},
        {"gold", false, 6199.2, 5.1922},
        {"gold", true, 247.97, 1.9575},
        {"gold", true, 547.79, 2.3201},
        {"gold", true, 6199.2, 38.728},
        {"silver", false, 555.18, 0.14578},
        {"silver", true, 555.18, 3.2295},
        {"copper", false, 554.77, 0.64392},
        {"copper", true, 554.77, 2.6639},
        {"aluminum", false, 61.992, 0.66415},
        {"aluminum", true, 61.992, 0.0092039},
        {"aluminum", false, 247970, 473.49},
        {"aluminum", true, 247970, 524.58},
        {"water", false, 200, 1.396},
        {"water", true, 200, 1.1e-07},
        {"water", false, 600, 1.332},
        {"water", true, 600, 1.09e-08},
        {"water", false, 200000, 2.13},
        {"water", true, 200000, 0.504},
        {"diamond", false, 35.424054, 0.583214935},
        {"diamond", true, 35.424054, 0.24212943},
        {"diamond", false, 10000, 2.377833047},
        {"diamond", true, 10000, 0},
        {"ice", false, 44.3, 0.8228},
        {"ice", true, 44.3, 0.164},
        {"ice", false, 2000000000, 1.7861},
        {"ice", true, 2000000000, 0.0006596},
        {"bk7", false, 300, 1.55277026357},
        {"bk7", false, 586, 1.51686555675},
        {"bk7", false, 2500, 1.48601770957},
        {"bk7", true, 300, 2.8607e-06},
        {"bk7", true, 2500, 8.13e-06},
        {"salt", false, 200, 1.78998875733},
        {"salt", false, 30000, 1.09097198121},
        {"acetylene", false, 435.8, 1.56},
        {"acetylene", true, 435.8, 0.46},
        {"acetylene", false, 10000, 4.8},
        {"acetylene", true, 10000, 3.82},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.name) + (row.k ? " k " : " n ") +
                     std::to_string(row.wavelength));
        const Pairs t = row.k ? kn::complexIorKPreset(row.name) : kn::complexIorNPreset(row.name);
        const ks::Vec2* found = nullptr;
        for (const ks::Vec2& p : t) {
            // Exact comparison is intended: the wavelength has to be the very number in the table.
            // Wavelengths rise strictly, so at most one row can match and the loop needs no early
            // exit.
            if (p.x == row.wavelength) found = &p;
        }
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found->y, row.value);
    }
    // bk7's k rows are its own, at other wavelengths than the sampled n.
    const Pairs n = kn::complexIorNPreset("bk7"), k = kn::complexIorKPreset("bk7");
    // 101 samples from 300 to 2500 nm are 22 nm apart, so index 13 lies at 300 + 13 * 22 = 586.
    EXPECT_EQ(n[13].x, 586);
    EXPECT_NE(k[1].x, n[1].x);
}

// Names match whole and by case, so "Gold" and "gold " with its trailing blank find nothing.
// "path" and "data" are types the node accepts, but they are not presets.
TEST(ComplexIorPresets, OtherNamesGiveEmptyVectorsAndCopiesAreSeparate) {
    for (const char* name : {"Gold", "gold ", "", "path", "data", "custom"}) {
        SCOPED_TRACE(std::string("'") + name + "'");
        const Pairs n = kn::complexIorNPreset(name), k = kn::complexIorKPreset(name);
        EXPECT_TRUE(n.empty());
        EXPECT_EQ(n.capacity(), 0u);
        EXPECT_TRUE(k.empty());
        EXPECT_EQ(k.capacity(), 0u);
    }
    Pairs a = kn::complexIorNPreset("gold");
    const Pairs b = kn::complexIorNPreset("gold");
    ASSERT_EQ(a.size(), b.size());
    EXPECT_NE(a.data(), b.data());
    EXPECT_EQ(a.front().y, b.front().y);
    // Writing to one copy must reach neither the other copy nor the table that later lookups are
    // copied from, which the last two checks confirm.
    a.front().y = -1;
    EXPECT_EQ(b.front().y, 1.4943);
    EXPECT_EQ(kn::complexIorNPreset("gold").front().y, 1.4943);
}

// In a fresh process (the death-test child): eight threads released at once make the first
// lookups; each table is built once (37 n, 25 k) and every thread sees the same rows. The exit
// code says which check failed.
[[noreturn]] void firstLookupsFromEightThreads() {
    // A count above 0 means the tables exist already and the race on the first lookup would go
    // untested.
    if (kn::complexIorPresetBuilds() != 0) std::_Exit(2);
    // Both vectors get their full size before the threads start. Each thread then assigns only its
    // own element, so the results need no lock.
    std::vector<Pairs> n(8), k(8);
    std::atomic<int> waiting{8};
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
        // i is captured by value because the loop goes on changing it while the threads run.
        threads.emplace_back([&, i] {
            // Each thread checks in here and spins until the counter reaches 0, so that the
            // lookups overlap instead of running in the order the threads were created.
            waiting.fetch_sub(1);
            while (waiting.load() > 0) std::this_thread::yield();
            n[i] = kn::complexIorNPreset(i % 2 ? "silver" : "ice");
            k[i] = kn::complexIorKPreset(i % 2 ? "silver" : "ice");
        });
    }
    // The joins make the threads' writes to n and k visible here, so the checks below can read
    // them without a lock.
    for (std::thread& t : threads) t.join();
    // The threads ask for two presets, yet 62 builds are expected: the first lookups build every
    // table, not just the ones named.
    if (kn::complexIorPresetBuilds() != 37u + 25u) std::_Exit(3);
    for (int i = 0; i < 8; ++i) {
        // Odd threads asked for silver with 200 pairs, even ones for ice with 486; both presets
        // have as many k pairs as n pairs.
        if (n[i].size() != (i % 2 ? 200u : 486u) || k[i].size() != n[i].size()) std::_Exit(4);
        // i % 2 picks thread 0 or 1, the first one that looked up the same preset.
        if (n[i].back().y != n[i % 2].back().y || k[i].back().y != k[i % 2].back().y) {
            std::_Exit(5);
        }
    }
    // _Exit ends the child without running static destructors or exit handlers, so the exit code
    // reflects these checks alone. Every path must leave this way because the function is
    // noreturn.
    std::_Exit(0);
}

TEST(ComplexIorPresets, FirstCallsFromManyThreadsBuildEachTableOnce) {
    // The threadsafe style runs the test binary again for the child, so its tables start unbuilt.
    // A plain fork would inherit tables the parent had already built, and the child would leave
    // with code 2.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The empty pattern accepts whatever the child writes to stderr; only the exit code is judged.
    EXPECT_EXIT(firstLookupsFromEightThreads(), testing::ExitedWithCode(0), "");
    // Here, whatever ran before, the count ends at one build per table.
    kn::complexIorNPreset("gold");
    kn::complexIorKPreset("gold");
    // Holds whether this test runs alone or after others, since repeated lookups add no builds.
    EXPECT_EQ(kn::complexIorPresetBuilds(), 37u + 25u);
}

// ---- The node ----

class ComplexIorNode : public NodeLibTest {
protected:
    // Made anew for each test. The name "cior" matters, as the warnings searched for below begin
    // with it.
    ks::Node ior = make("complexIor", "cior");

    ks::Output out(const char* name) const { return ior.output(name); }
    // This and the next accessors read through the node's outputs, so they reflect the inputs as
    // of the last nodePrep; changing an input alone is not enough.
    double value() const { return out("outValue").asReal(); }
    ks::Rgba color() const { return out("outColor").asRgba(); }
    bool tabulated() const { return out("outHaveTabulatedData").asBool(); }
    /// The pairs a buffer output describes, copied out.
    Pairs table(const char* name) const {
        const hl::BufRef b = out(name).asBuffer();
        // The element type is checked only when there are pairs, so an empty output may report
        // another type.
        EXPECT_TRUE(b.count == 0 || b.type == hl::DataType::Vec2d) << name;
        const auto* p = static_cast<const ks::Vec2*>(b.ptr);
        // Copying lets a test keep the pairs after the node is prepared again. A null pointer
        // gives an empty vector.
        return p ? Pairs(p, p + b.count) : Pairs();
    }
    const kn::ComplexIorNodeInfo& rec() const { return record<kn::ComplexIorNodeInfo>(ior); }
    // Hands the pairs to a buffer input. An empty vector gives a count of 0, which is how the data
    // tests say that a table is not supplied.
    bool setPairs(const char* input, const Pairs& pairs) {
        hl::BufRef b;
        // The cast is needed because BufRef holds a non-const pointer.
        b.ptr = const_cast<ks::Vec2*>(pairs.data());
        b.type = hl::DataType::Vec2d;
        b.count = pairs.size();
        return ior[input].setBuffer(b);
    }
};

TEST_F(ComplexIorNode, PresetSources) {
    struct Case {
        const char* type;
        uint64_t pairs;
        // A negative mean skips the check of outValue, as soda_lime_bronze does.
        double mean;
        ks::Rgba color;
    };
    const Pairs goldN = kn::complexIorNPreset("gold");
    double goldMean = 0;
    // Summed in table order and divided once at the end, because the result is compared with
    // EXPECT_EQ and another order could round differently.
    for (const ks::Vec2& p : goldN) goldMean += p.y;
    goldMean /= double(goldN.size());
    const Case cases[] = {
        {"gold", 200, goldMean, kGold}, {"Gold", 0, 1.5, kGrey},
        {"nothing", 0, 1.5, kGrey},     {"soda_lime_bronze", 101, -1, {0.73, 0.44, 0.1, 1}},
        {"path", 0, 1.5, kGrey},  // no file named
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        ASSERT_TRUE(ior["type"].setString(c.type));
        LogCapture log;
        ASSERT_TRUE(ior.nodePrep());
        // An unknown type name, or a path type with no file, falls back to no pairs, 1.5 and grey
        // without logging anything.
        EXPECT_EQ(log.text(), "");
        EXPECT_EQ(table("outIorN").size(), c.pairs);
        if (c.mean > 0) {
            EXPECT_EQ(value(), c.mean);
        }
        EXPECT_EQ(color(), c.color);
        // Presets supply n and k only, so the coefficient outputs stay empty and no tabulated data
        // is reported.
        EXPECT_FALSE(tabulated());
        EXPECT_EQ(out("outErcCols").asUInt(), 0u);
        EXPECT_TRUE(table("outErc").empty());
    }
    // A new node is gold before any change: 200 pairs each, the mean about 1.33053.
    ks::Node fresh = make("complexIor", "fresh");
    ASSERT_TRUE(fresh.nodePrep());
    // No type has been set on this node, so these values come from the definition's default.
    EXPECT_NEAR(fresh.output("outValue").asReal(), 1.33053, 5e-6);
    EXPECT_EQ(fresh.output("outIorK").asBuffer().count, 200u);
    EXPECT_EQ(fresh.output("outColor").asRgba(), kGold);
}

TEST_F(ComplexIorNode, PathSources) {
    TempDir dir("cior");
    const std::string optical = std::string(KORVEL_TEST_DATA_DIR) + "/optical/";
    // The inputs are copied into a temporary directory so that one folder holds every case under a
    // short name.
    ASSERT_TRUE(writeFile(dir / "glass.txt", readFile(optical + "glass_nk.txt")));
    ASSERT_TRUE(writeFile(dir / "water.xml", readFile(optical + "water_absorption.xml")));
    ASSERT_TRUE(
        writeFile(dir / "gold.yml", readFile(std::string(KORVEL_NODES_DATA_DIR) +
                                             "/optical-constants/data/main/Au/nk/Rakic-BB.yml")));
    ASSERT_TRUE(writeFile(dir / "junk.txt", "neither form\n"));
    struct Case {
        const char* file;
        const char* ext;
        uint64_t n, k;
        double firstN;  // wavelength of the first n pair
        // True for a file that exists but cannot be parsed. A file that is absent gives the same
        // empty result silently.
        bool warns;
    };
    const Case cases[] = {
        {"glass", ".txt", 2, 2, 400, false}, {"gold", ".yml", 200, 200, 247.97, false},
        {"water", ".xml", 5, 5, 400, false}, {"junk", ".txt", 0, 0, 0, true},
        {"absent", ".txt", 0, 0, 0, false},
    };
    ASSERT_TRUE(ior["type"].setString("path"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // The path goes in as three parts: directory, name without extension, and extension with
        // its dot.
        ASSERT_TRUE(ior.setPath(dir.path.string().c_str(), c.file, c.ext));
        LogCapture log;
        ASSERT_TRUE(ior.nodePrep());
        const std::string text = log.text();
        // The message quotes the name without its extension, so c.file is enough to build it.
        const std::string warning = "cior: failed to load IOR file: '" + std::string(c.file) + "'.";
        EXPECT_EQ(text.find(warning) != std::string::npos, c.warns) << text;
        const Pairs n = table("outIorN");
        ASSERT_EQ(n.size(), c.n);
        EXPECT_EQ(table("outIorK").size(), c.k);
        if (c.n) {
            EXPECT_NEAR(n.front().x, c.firstN, 1e-9);
        }
        // The colour belongs to the preset names: even gold's data read from a file stays grey.
        EXPECT_EQ(color(), kGrey);
        if (!c.n) {
            // With no n pairs there is no mean to take, and the index falls back to 1.5.
            EXPECT_EQ(value(), 1.5);
        }
    }
    // The text form's rows, micrometres as nanometres.
    ASSERT_TRUE(ior.setPath(dir.path.string().c_str(), "glass", ".txt"));
    ASSERT_TRUE(ior.nodePrep());
    const Pairs n = table("outIorN");
    // The file's second row is at 0.5 micrometres, which is 500 nm; the index beside it is not
    // scaled.
    EXPECT_NEAR(n[1].x, 500, 1e-9);
    EXPECT_EQ(n[1].y, 1.46);
    EXPECT_DOUBLE_EQ(value(), (1.47 + 1.46) / 2);
}

// The cases pin the order of preference. Three complete coefficient tables win over everything
// else, then n and k given together, then the data text. A source that is passed over is not
// parsed, so "junk" beside n and k causes no warning.
TEST_F(ComplexIorNode, DataSources) {
    // irc has one pair where the other two have two, so an output wired to the wrong table shows
    // up in the sizes.
    const Pairs erc{{400, 0.1}, {700, 0.2}}, irc{{400, 0.3}}, tc{{400, 0.5}, {700, 0.6}};
    const Pairs n{{400, 1.4}, {600, 1.6}}, k{{400, 0.01}, {600, 0.02}};
    struct Case {
        const char* what;
        // Column counts in the order erc, irc, tc. A 0 in any of them rules out the coefficient
        // tables: with {2, 0, 2} not even erc is reported, and n and k are used instead.
        uint64_t cols[3];
        bool coefficients, withN, withK;
        const char* data;
        bool tabulated;
        // Pairs expected in outIorN. It is 0 when the tables win, although n was supplied, and 1
        // for the data text, whose first line is a heading.
        uint64_t nPairs;
        uint64_t ercPairs;
        bool warns;
    };
    const Case cases[] = {
        {"three tables", {2, 1, 2}, true, true, true, "wl n\n0.5 1.9\n", true, 0, 2, false},
        {"a count of 0", {2, 0, 2}, true, true, true, "", false, 2, 0, false},
        {"n without k", {0, 0, 0}, false, true, false, "", false, 0, 0, false},
        {"n and k, data unread", {0, 0, 0}, false, true, true, "junk", false, 2, 0, false},
        {"blanks only", {0, 0, 0}, false, false, false, " \t\n ", false, 0, 0, false},
        {"data text", {0, 0, 0}, false, false, false, "wl n\n0.5 1.9\n", false, 1, 0, false},
        {"bad data text", {0, 0, 0}, false, false, false, "junk", false, 0, 0, true},
    };
    ASSERT_TRUE(ior["type"].setString("data"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The node is shared by the cases, so each one sets every input; anything left out would
        // carry over from the case before.
        ASSERT_TRUE(ior["ercCols"].setUInt(c.cols[0]));
        ASSERT_TRUE(ior["ircCols"].setUInt(c.cols[1]));
        ASSERT_TRUE(ior["tcCols"].setUInt(c.cols[2]));
        ASSERT_TRUE(setPairs("ercData", c.coefficients ? erc : Pairs()));
        ASSERT_TRUE(setPairs("ircData", c.coefficients ? irc : Pairs()));
        ASSERT_TRUE(setPairs("tcData", c.coefficients ? tc : Pairs()));
        ASSERT_TRUE(setPairs("iorN", c.withN ? n : Pairs()));
        ASSERT_TRUE(setPairs("iorK", c.withK ? k : Pairs()));
        ASSERT_TRUE(ior["data"].setString(c.data));
        LogCapture log;
        ASSERT_TRUE(ior.nodePrep());
        // Blank text counts as no data and stays silent, while text that cannot be parsed must
        // warn.
        EXPECT_EQ(log.text().find("cior: failed to load IOR data.") != std::string::npos, c.warns)
            << log.text();
        EXPECT_EQ(tabulated(), c.tabulated);
        EXPECT_EQ(table("outIorN").size(), c.nPairs);
        EXPECT_EQ(table("outErc").size(), c.ercPairs);
        EXPECT_EQ(color(), kGrey);
        if (c.tabulated) {
            EXPECT_EQ(out("outErcCols").asUInt(), 2u);
            EXPECT_EQ(out("outIrcCols").asUInt(), 1u);
            EXPECT_EQ(table("outTC").size(), 2u);
            EXPECT_EQ(table("outErc")[1].y, 0.2);
            // The coefficient tables bring no n pairs, so this is the fallback index and not a
            // mean.
            EXPECT_EQ(value(), 1.5);
        }
        if (c.nPairs == 2) {
            EXPECT_EQ(table("outIorN")[1].y, 1.6);  // as given, unscaled
            EXPECT_EQ(table("outIorK")[0].x, 400);
            // Here the value is a real mean: (1.4 + 1.6) / 2.
            EXPECT_DOUBLE_EQ(value(), 1.5);
        }
    }
    // Coefficient tables appended in part, then n and k read: what was appended is reported.
    ASSERT_TRUE(ior["ercCols"].setUInt(2));
    ASSERT_TRUE(ior["ircCols"].setUInt(1));
    ASSERT_TRUE(ior["tcCols"].setUInt(2));
    ASSERT_TRUE(setPairs("ercData", erc));
    // The column count stays at 1 but the buffer is empty. Unlike a count of 0, this does not keep
    // the other two tables from being appended.
    ASSERT_TRUE(setPairs("ircData", Pairs()));
    ASSERT_TRUE(setPairs("tcData", tc));
    ASSERT_TRUE(setPairs("iorN", n));
    ASSERT_TRUE(setPairs("iorK", k));
    ASSERT_TRUE(ior.nodePrep());
    // One table is missing, so the data does not count as tabulated even though erc and tc are
    // visible on their outputs.
    EXPECT_FALSE(tabulated());
    EXPECT_EQ(out("outErcCols").asUInt(), 2u);
    EXPECT_EQ(table("outErc").size(), 2u);
    EXPECT_EQ(table("outIrc").size(), 0u);
    EXPECT_EQ(table("outTC").size(), 2u);
    EXPECT_EQ(table("outIorN").size(), 2u);

    // A second Prep of another type keeps only its own data.
    ASSERT_TRUE(ior["type"].setString("copper"));
    // The data inputs are still set, but a preset type ignores them, and nodePrep must drop the
    // tables and column counts left by the previous run.
    ASSERT_TRUE(ior.nodePrep());
    EXPECT_EQ(table("outIorN").size(), 200u);
    EXPECT_EQ(table("outErc").size(), 0u);
    EXPECT_EQ(out("outErcCols").asUInt(), 0u);
    EXPECT_EQ(color(), (ks::Rgba{0.991, 0.651, 0.418, 1}));
}

TEST_F(ComplexIorNode, EvalViewsPointIntoTheRecord) {
    ASSERT_TRUE(ior.nodePrep());
    // The context is filled by hand, with the node's record and one output, so that complexIorEval
    // can be called directly and its raw BufRef inspected.
    ks::EvalCtx ctx;
    ctx.setData(ior.data());
    ctx.setOutput(out("outIorN").impl());
    hl::BufRef a, b;
    const bool ok = complexIorEval(&ctx, &a) && complexIorEval(&ctx, &b);
    double mean = 0;
    ctx.setOutput(out("outValue").impl());
    const bool okMean = complexIorEval(&ctx, &mean);
    ASSERT_TRUE(ok && okMean);
    // Two evaluations give the same pointer, and it is the record's own vector: nothing is copied
    // per call.
    EXPECT_EQ(a.ptr, b.ptr);
    EXPECT_EQ(a.ptr, rec().iorN.data());
    EXPECT_EQ(a.type, hl::DataType::Vec2d);
    EXPECT_EQ(a.count, 200u);
    // One Vec2d is two doubles, 2 * 8 = 16 bytes.
    EXPECT_EQ(a.stride, 16u);
    EXPECT_EQ(a.offset, 0u);
    // The record keeps ownership, so a reader must not free the pairs.
    EXPECT_FALSE(a.takeOwnership);
    EXPECT_EQ(mean, rec().ior);

    ASSERT_TRUE(ior["type"].setString("iron"));
    ASSERT_TRUE(ior.nodePrep());
    // The context still holds the data pointer set before the second nodePrep. The checks below
    // therefore also need nodePrep to refill the same record rather than move it.
    ctx.setOutput(out("outIorK").impl());
    ASSERT_TRUE(complexIorEval(&ctx, &a));
    EXPECT_EQ(a.ptr, rec().iorK.data());
    EXPECT_EQ(a.count, 49u);
    EXPECT_EQ(static_cast<const ks::Vec2*>(a.ptr)[0].x, 188);
}

TEST_F(ComplexIorNode, NullOutAndOutputsItDoesNotAnswer) {
    ASSERT_TRUE(ior.nodePrep());
    ks::EvalCtx ctx;
    ctx.setData(ior.data());
    // The null check has to cover each output, whatever type it would write.
    for (uint64_t i = 0; i < ior.outputCount(); ++i) {
        const ks::Output o = ior.output(i);
        SCOPED_TRACE(o.name().buf());
        ctx.setOutput(o.impl());
        EXPECT_FALSE(complexIorEval(&ctx, nullptr));
    }
    // Raw aligned storage, so that a false result cannot be blamed on a missing destination.
    alignas(16) unsigned char buffer[64] = {};
    // These outputs belong to the node, but complexIorEval declines them even with a valid record
    // and buffer.
    for (const char* name : {"outPath", "outDir", "outFile", "outExt"}) {
        SCOPED_TRACE(name);
        ctx.setOutput(out(name).impl());
        EXPECT_FALSE(complexIorEval(&ctx, buffer));
    }
    EXPECT_FALSE(complexIorEval(nullptr, buffer));
    // A context with an output selected but no record must be refused before anything is read from
    // it.
    ks::EvalCtx noRecord;
    noRecord.setOutput(out("outValue").impl());
    noRecord.setData(nullptr);
    EXPECT_FALSE(complexIorEval(&noRecord, buffer));
}

TEST_F(ComplexIorNode, TextureOutputsOfTheColour) {
    struct Row {
        const char* output;
        // Expected values for the gold colour and for the grey fallback. Grey shows that alpha is
        // left out: with alpha 1 included, outMax would be 1 and outAverage above 0.5.
        double gold, grey;
    };
    const double third = 0.3333333333333333;
    const Row rows[] = {
        {"outAlpha", 1, 1},
        {"outA", 1, 1},
        {"outAlphaInv", 0, 0},
        {"outAInv", 0, 0},
        {"outAverage", (0.982 + (0.624 + 0.227)) * third, (0.5 + (0.5 + 0.5)) * third},
        {"outAverageInv", ((1 - 0.624) + (1 - 0.227) + (1 - 0.982)) * third, 1.5 * third},
        {"outMin", 0.227, 0.5},
        {"outMax", 0.982, 0.5},
        {"outR", 0.982, 0.5},
        {"outG", 0.624, 0.5},
        {"outB", 0.227, 0.5},
        {"outRInv", 1 - 0.982, 0.5},
        {"outGInv", 1 - 0.624, 0.5},
        {"outBInv", 1 - 0.227, 0.5},
    };
    ks::Node grey = make("complexIor", "grey");
    // The capital letter makes this an unknown type, which is a simple way to get the grey
    // fallback.
    ASSERT_TRUE(grey["type"].setString("Gold"));
    ASSERT_TRUE(ior.nodePrep());
    ASSERT_TRUE(grey.nodePrep());
    for (const Row& row : rows) {
        SCOPED_TRACE(row.output);
        // The tolerance allows for rounding in the averages; gold's is (0.982 + 0.624 + 0.227) /
        // 3, about 0.611.
        EXPECT_NEAR(ior.output(row.output).asReal(), row.gold, 1e-15);
        EXPECT_NEAR(grey.output(row.output).asReal(), row.grey, 1e-15);
    }
    EXPECT_EQ(color(), kGold);
    // Alpha is inverted along with the colour, so an opaque colour gives 1 - 1 = 0.
    EXPECT_EQ(out("outColorInv").asRgba(), (ks::Rgba{1 - 0.982, 1 - 0.624, 1 - 0.227, 0}));
    EXPECT_EQ(grey.output("outColor").asRgba(), kGrey);
    EXPECT_EQ(grey.output("outColorInv").asRgba(), (ks::Rgba{0.5, 0.5, 0.5, 0}));
}

}  // namespace
}  // namespace korvel_test
