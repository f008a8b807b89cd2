// The light-fixture presets and the spd node: presets, files and typed text as spectra.
#include <set>
#include <thread>
#include <vector>

#include "../test_files.h"
#include "node_test_util.h"

namespace korvel_test {
namespace {

using Pairs = std::vector<hl::math::Vec2d>;

// Checks the preset tables by name, then the spd node that turns a preset, a file or typed text
// into a buffer of wavelength and value pairs. Which presets have data depends on the build, so
// the preset tests ask for the held ones first, or skip when a table comes back empty. The node
// tests set the inputs, run nodePrep and only then read outSpectrum, since the spectrum is built
// during nodePrep. Warnings are part of the contract, so a LogCapture is opened before the call
// that may log.
bool logged(LogCapture& log, const std::string& text) {
    return log.text().find(text) != std::string::npos;
}

// The presets this build holds (the measurements of the others could not be had).
std::vector<std::string> heldPresets() {
    uint64_t n = 0;
    const char* const* names = kn::spdPresetNames(&n);
    std::vector<std::string> held;
    for (uint64_t i = 0; i < n; ++i)
        if (kn::spdPresetAvailable(hl::String(names[i]))) held.push_back(names[i]);
    return held;
}

TEST(SpdPresets, HeldTablesAreOnTheGridPositiveAndDistinct) {
    uint64_t n = 0;
    kn::spdPresetNames(&n);
    // The list of names has its full length even when few or none of the presets hold data.
    ASSERT_EQ(n, 70u);
    std::set<std::vector<double>> distinct;
    const std::vector<std::string> held = heldPresets();
    for (const std::string& name : held) {
        SCOPED_TRACE(name);
        const Pairs t = kn::spdPreset(hl::String(name.c_str()));
        ASSERT_EQ(t.size(), 101u);
        // The table is allocated at its exact size, with no spare room from growing.
        EXPECT_EQ(t.capacity(), 101u);
        std::vector<double> values;
        for (size_t k = 0; k < t.size(); ++k) {
            // 101 rows from 380 to 780 in steps of 4: row 42 is at 548 and row 100 at 780. These
            // are whole numbers, exact in a double, so EXPECT_EQ is fine.
            EXPECT_EQ(t[k].x, 380.0 + 4.0 * double(k));
            EXPECT_GT(t[k].y, 0.0);
            values.push_back(t[k].y);
        }
        // insert reports false in second when an equal table is already in the set. The
        // wavelengths are left out because every table shares them.
        EXPECT_TRUE(distinct.insert(values).second) << "equal to another table";
    }
    // Skips only after the loop, so the check of the name count has run even in a build without
    // tables.
    if (held.empty()) GTEST_SKIP() << "no fixture measurements are held in this build";
}

TEST(SpdPresets, TellingRows) {
    const struct {
        const char* name;
        double first, peak, peakAt, last;
    } rows[] = {
        {"Arri_1000Plus_TU_L1_Flood", 0.0022571058, 0.0300239009, 776, 0.0299421617},
        {"Arri_Compact125W_HMI_Spot", 0.0336644892, 0.0513822219, 548, 0.0176247025},
        {"Arri_LoCaster_3200K_50PC_Power", 2.33846520501e-06, 0.0003905223, 608, 1.44261903605e-05},
        {"CMT_Kinoflo_4feet4bank_L1_KF55_FL_EVG_4feet_no_Eggcrate", 0.0111627711, 4.1944019052, 436,
         0.1324392475},
        {"Kobold_Dlf_575_HMI_Spot_EVG_Min", 0.0562941018, 0.0780732892, 424, 0.0364626338},
    };
    // Counts the rows that were compared, so a build holding none of these fixtures reports a skip
    // and not an empty pass.
    int checked = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const Pairs t = kn::spdPreset(hl::String(row.name));
        if (t.empty()) continue;
        ++checked;
        ASSERT_EQ(t.size(), 101u);
        EXPECT_EQ(t.front().y, row.first);
        EXPECT_EQ(t.back().y, row.last);
        // The strict comparison keeps the first row among equal maxima. A peak at 776 is row 99,
        // one before the end.
        size_t peak = 0;
        for (size_t k = 0; k < t.size(); ++k)
            if (t[k].y > t[peak].y) peak = k;
        EXPECT_EQ(t[peak].y, row.peak);
        EXPECT_EQ(t[peak].x, row.peakAt);
    }
    if (checked == 0) GTEST_SKIP() << "none of the five fixtures is held in this build";
}

TEST(SpdPresets, NamesMatchWithoutCaseAndNothingElse) {
    const std::vector<std::string> held = heldPresets();
    // A name not in the list, spelled any way: empty, "radiance".
    for (const char* name : {" Arri_Compact125W_HMI_Spot", "Arri_Compact125W_HMI_Spot ", "", "path",
                             "data", "Arri_Compact125W"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(kn::spdPreset(hl::String(name)).empty());
        // A name that is not found still has a quantity, "radiance", so callers never get an empty
        // one.
        EXPECT_STREQ(kn::spdPresetQuantity(hl::String(name)).buf(), "radiance");
    }
    for (const std::string& name : held) {
        const Pairs exact = kn::spdPreset(hl::String(name.c_str()));
        std::string lower = name, mixed = name;
        for (char& c : lower) c = char(std::tolower(c));
        // Raises every second character, starting with the first, so "Arri" becomes "ArRi".
        for (size_t i = 0; i < mixed.size(); i += 2) mixed[i] = char(std::toupper(mixed[i]));
        EXPECT_EQ(kn::spdPreset(hl::String(lower.c_str())), exact) << lower;
        EXPECT_EQ(kn::spdPreset(hl::String(mixed.c_str())), exact) << mixed;
        EXPECT_STREQ(kn::spdPresetQuantity(hl::String(name.c_str())).buf(), "radiance");
    }
    if (!held.empty()) {
        // Copies are the caller's own.
        Pairs a = kn::spdPreset(hl::String(held[0].c_str()));
        const Pairs b = kn::spdPreset(hl::String(held[0].c_str()));
        // Changing one copy must not reach the stored table: a fresh call still equals b.
        a[0].y = -1;
        EXPECT_NE(a, b);
        EXPECT_EQ(kn::spdPreset(hl::String(held[0].c_str())), b);
    }
}

TEST(SpdPresets, MissingFixtureWarnsOnceAcrossThreads) {
    uint64_t n = 0;
    const char* const* names = kn::spdPresetNames(&n);
    // Pins the position in the list as well as the spelling, which the expected warning repeats.
    ASSERT_EQ(std::string(names[64]), "Dedolight_Aspheric2_TU_L3_3400K_Flood");
    // Sized before the threads start, so each thread writes its own element and the vector never
    // reallocates under them.
    std::vector<Pairs> results(8);
    {
        // Half the threads use another spelling, yet one warning is expected in all, written with
        // the list's spelling. As the warning comes only once, an earlier spdPreset call for this
        // name in the same run would use it up and leave a count of 0 here.
        LogCapture log;
        std::vector<std::thread> threads;
        for (int t = 0; t < 8; ++t) {
            threads.emplace_back([&, t] {
                results[t] =
                    kn::spdPreset(hl::String(t % 2 ? "DEDOLIGHT_Aspheric2_TU_L3_3400K_Flood"
                                                   : "Dedolight_Aspheric2_TU_L3_3400K_Flood"));
            });
        }
        // All threads must be joined before the results and the log are read.
        for (std::thread& th : threads) th.join();
        for (const Pairs& r : results) EXPECT_EQ(r, results[0]);
        if (!results[0].empty()) GTEST_SKIP() << "the fixture is held";
        EXPECT_EQ(countOf(log.text(),
                          "SPD preset 'Dedolight_Aspheric2_TU_L3_3400K_Flood' is not "
                          "available in this build."),
                  1);
    }
    // The first capture has ended with its block, so this one sees only the later call, which
    // returns an empty table again but stays silent.
    LogCapture again;
    EXPECT_TRUE(kn::spdPreset(hl::String("Dedolight_Aspheric2_TU_L3_3400K_Flood")).empty());
    EXPECT_FALSE(logged(again, "is not available"));
}

class SpdNode : public NodeLibTest {
protected:
    // The count starts at 99, so a test that expects 0 fails if spdEval leaves the target
    // untouched.
    hl::BufRef spectrum(const ks::Node& n) {
        hl::BufRef b;
        b.count = 99;
        EXPECT_TRUE(eval(spdEval, n, "outSpectrum", &b));
        return b;
    }
    // Checks the layout before reading: two doubles, 16 bytes per pair, with the memory still
    // owned by the node. The pairs are copied out, so they can be compared after the node is
    // prepared again. A count of 0 skips the pointer arithmetic.
    static Pairs pairs(const hl::BufRef& b) {
        EXPECT_EQ(b.type, hl::DataType::Vec2d);
        EXPECT_EQ(b.stride, 16u);
        EXPECT_FALSE(b.takeOwnership);
        const auto* p = static_cast<const hl::math::Vec2d*>(b.ptr);
        return b.count ? Pairs(p, p + b.count) : Pairs();
    }
    const kn::SpdNodeInfo& info(const ks::Node& n) { return record<kn::SpdNodeInfo>(n); }
};

TEST_F(SpdNode, NewNodeGivesItsDefaultPresetOrNothing) {
    ks::Node n = make("spd", "lamp");
    EXPECT_STREQ(n.input("type").asString().buf(), "Arri_Compact125W_HMI_Spot");
    ASSERT_TRUE(n.nodePrep());
    const Pairs p = pairs(spectrum(n));
    // Compares with the preset function itself, so the check holds whether or not this build has
    // the table.
    EXPECT_EQ(p, kn::spdPreset(hl::String("Arri_Compact125W_HMI_Spot")));
    if (!p.empty()) {
        ASSERT_EQ(p.size(), 101u);
        EXPECT_EQ(p.front().x, 380.0);
        EXPECT_EQ(p.back().x, 780.0);
    }
    EXPECT_STREQ(info(n).quantity.buf(), "radiance");
    // "Path" with a capital is a preset name, not the file mode: no such preset.
    ASSERT_TRUE(n.input("type").setString("Path"));
    ASSERT_TRUE(n.nodePrep());
    EXPECT_EQ(spectrum(n).count, 0u);
}

TEST_F(SpdNode, PathModeReadsTheFileOrStaysEmpty) {
    TempDir dir("spd");
    ASSERT_TRUE(writeFile(dir / "lamp.txt", "wl\tirradiance\n400\t0.5\n380\t0.25\n"));
    ASSERT_TRUE(writeFile(dir / "commas.csv", "400,0.5\n500,0.75\n"));
    ks::Node n = make("spd", "lamp");
    ks::Node file = make("inputPath", "file");
    ks::Node other = make("string", "other");
    ASSERT_TRUE(n.input("type").setString("path"));
    ASSERT_TRUE(file.input("dir").setString(dir.path.string().c_str()));

    // The order matters: the checks after the loop read the spectrum of the last row, so
    // "lamp.txt" must stay last.
    const struct {
        const char* file;  ///< null: no node; "": the string node
        size_t pairs;
        bool warns;
    } rows[] = {{nullptr, 0, false},
                {"", 0, false},
                {"missing.txt", 0, false},
                {"commas.csv", 0, true},
                {"lamp.txt", 2, false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.file ? row.file : "(no node)");
        if (!row.file) {
            ASSERT_TRUE(n.input("path").setNode(ks::Node()));
        } else if (!*row.file) {
            ASSERT_TRUE(n.input("path").setNode(other));
        } else {
            ASSERT_TRUE(file.input("file").setString(row.file));
            // The names in the table carry their extension already, so ext is cleared.
            ASSERT_TRUE(file.input("ext").setString(""));
            ASSERT_TRUE(n.input("path").setNode(file));
        }
        LogCapture log;
        ASSERT_TRUE(n.nodePrep());
        EXPECT_EQ(spectrum(n).count, row.pairs);
        // Only a file that is there but yields no pairs warns. With no node, a node of another
        // type or a missing file, the spectrum is empty without this message.
        EXPECT_EQ(logged(log, "lamp: failed to load SPD file: '"), row.warns);
        if (row.warns) {
            EXPECT_TRUE(logged(log, "commas"));
        }
    }
    const Pairs p = pairs(spectrum(n));
    // The pairs keep the file's order, 400 before 380, and are not sorted. The quantity comes from
    // the header line.
    EXPECT_EQ(p, (Pairs{{400, 0.5}, {380, 0.25}}));
    EXPECT_STREQ(info(n).quantity.buf(), "irradiance");
}

TEST_F(SpdNode, DataModeReadsTheText) {
    ks::Node n = make("spd", "typed");
    ASSERT_TRUE(n.input("type").setString("data"));
    // In the fourth row, "400 0.5 7" has three numbers and "450" has one, so both lines are
    // dropped, while the double space and the "\r" do no harm: two pairs remain. Blank text is a
    // valid empty spectrum and stays silent, but text that yields no pairs, such as a lone header
    // or comma-separated values, warns.
    const struct {
        const char* text;
        Pairs pairs;
        const char* quantity;
        bool warns;
    } rows[] = {
        {"", {}, "radiance", false},
        {"  \t \r\n ", {}, "radiance", false},
        {"wl\tirradiance\n400\t0.5\n380\t0.25", {{400, 0.5}, {380, 0.25}}, "irradiance", false},
        {"400 0.5 7\n450\n380  0.5\n500\t0.75\r\n", {{380, 0.5}, {500, 0.75}}, "radiance", false},
        {"wl\tirradiance\n", {}, "radiance", true},
        {"400,0.5\n", {}, "radiance", true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        ASSERT_TRUE(n.input("data").setString(row.text));
        LogCapture log;
        ASSERT_TRUE(n.nodePrep());
        EXPECT_EQ(pairs(spectrum(n)), row.pairs);
        EXPECT_EQ(logged(log, "typed: failed to load SPD data."), row.warns);
        // The quantity is compared only where pairs were read.
        if (!row.pairs.empty()) {
            EXPECT_STREQ(info(n).quantity.buf(), row.quantity);
        }
    }
    // The empty spectrum: true, count 0.
    ASSERT_TRUE(n.input("data").setString(""));
    ASSERT_TRUE(n.nodePrep());
    const hl::BufRef empty = spectrum(n);
    EXPECT_EQ(empty.count, 0u);
}

TEST_F(SpdNode, TextureOutputsAreFixedYellow) {
    ks::Node n = make("spd", "lamp");
    ASSERT_TRUE(n.input("type").setString("data"));
    ASSERT_TRUE(n.input("data").setString("400 5\n500 7"));
    ASSERT_TRUE(n.nodePrep());
    ks::Rgba c;
    ASSERT_TRUE(eval(spdEval, n, "outColor", &c));
    // The spectrum set above has no influence on the texture outputs. The scalars follow from the
    // colour (1, 1, 0): the average is 2/3, the minimum 0 and the maximum 1.
    EXPECT_EQ(c, (ks::Rgba{1, 1, 0, 1}));
    const struct {
        const char* output;
        double value;
    } rows[] = {{"outMin", 0},
                {"outMax", 1},
                {"outAlpha", 1},
                {"outAlphaInv", 0},
                {"outB", 0},
                {"outBInv", 1},
                {"outAverage", 0.6666666666666666}};
    for (const auto& row : rows) {
        // Starts at a value no row expects, so an output that is not written shows up.
        double v = -5;
        ASSERT_TRUE(eval(spdEval, n, row.output, &v)) << row.output;
        EXPECT_DOUBLE_EQ(v, row.value) << row.output;
    }
    // Another node's output, and no target: false, nothing written.
    ks::Node other = make("spd", "other");
    ks::EvalCtx ctx;
    // Pairs the output of one node with the data of another. spdEval must notice that the output
    // is not its own and leave the count at 7.
    ctx.setOutput(other.output("outSpectrum").impl());
    ctx.setData(n.data());
    hl::BufRef b;
    b.count = 7;
    EXPECT_FALSE(spdEval(&ctx, &b));
    EXPECT_EQ(b.count, 7u);
    EXPECT_FALSE(eval(spdEval, n, "outSpectrum", static_cast<hl::BufRef*>(nullptr)));
}

}  // namespace
}  // namespace korvel_test
