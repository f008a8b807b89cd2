// IES and EULUMDAT readers, the photometric profile and the photometric emitter.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "../materials/material_fixture.h"
#include "../runtime/log_capture.h"
#include "korvel/core/lights/emitter_ies.h"
#include "korvel/core/lights/light_sample.h"
#include "korvel/core/lights/photometric_files.h"
#include "korvel/core/lights/photometric_profile.h"

namespace hl::korvel {
namespace {

using korvel_sdk::Node;

// Radians per degree. The fixtures and expected values are in degrees, while the profile's lookups
// and row angles are in radians.
constexpr float kDeg = 0.017453292f;

// Writes a fixture under a name no other test uses (the message table is per process).
std::string writeFile(const std::string& name, const std::string& text) {
    // The running number keeps repeated names apart: the loops that write "cut.ies" many times get
    // a fresh path each time, so a message already reported for one file cannot hide the message
    // for the next.
    static int counter = 0;
    const std::string path =
        ::testing::TempDir() + "korvel_photometric_" + std::to_string(++counter) + "_" + name;
    // The temporary stream is destroyed at the end of this statement, so the text is flushed and
    // the file closed before the path is returned. Binary mode keeps the "\r\n" and "\n" endings
    // exactly as the tests wrote them.
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

// Counts messages whose type and whole text both match; each comparison yields 0 or 1 and is added
// up. A message that merely contains the text does not count.
int countMessages(const korvel_test::LogCapture& log, const std::string& text, hl::LogType type) {
    int n = 0;
    for (const auto& m : log.messages()) n += m.type == type && m.text == text;
    return n;
}

// A valid IES body after a TILT=INCLUDE line, token by token with the name its error carries.
struct Token {
    const char* text;
    const char* name;
};
// The order is the order in the file. The first six entries are the tilt block, with 2 angles
// followed by 2 factors. The later counts 3 and 2 must agree with the entries after the input
// watts: 3 vertical angles, 2 horizontal ones and 3 x 2 = 6 candela values. Changing a count means
// changing the entries too.
const Token kIesTokens[] = {
    {"1", "lamp to luminaire geometry"},
    {"2", "#tilt angles"},
    {"0", "angles"},
    {"90", "angles"},
    {"1", "angles"},
    {"0.5", "angles"},
    {"1", "#lamps"},
    {"1000", "lumens/lamp"},
    {"1", "multiplier"},
    {"3", "#vertical angles"},
    {"2", "#horizontal angles"},
    {"1", "photometric type"},
    {"1", "units type"},
    {"0", "width"},
    {"0", "length"},
    {"0", "height"},
    {"1", "ballast factor"},
    {"1", "future use"},
    {"50", "input watts"},
    {"0", "vertical angles"},
    {"45", "vertical angles"},
    {"90", "vertical angles"},
    {"0", "horizontal angles"},
    {"90", "horizontal angles"},
    {"100", "candela values"},
    {"80", "candela values"},
    {"10", "candela values"},
    {"90", "candela values"},
    {"70", "candela values"},
    {"5", "candela values"},
};

// Builds a header and the first `tokens` entries of kIesTokens, so a smaller number gives a file
// cut off exactly before a known value. The [TEST] keyword appears twice on purpose, to see which
// value survives.
std::string iesText(size_t tokens, const char* tilt = "INCLUDE", const char* sep = " ") {
    std::string s = "IESNA:LM-63-2002\n[TEST] fixture\n[TEST] second\nTILT=";
    s += tilt;
    s += "\n";
    for (size_t i = 0; i < tokens; ++i) {
        s += kIesTokens[i].text;
        // A line break follows every fifth token whatever `sep` is, so the values also run across
        // lines at places that have nothing to do with their meaning.
        s += (i % 5 == 4) ? "\n" : sep;
    }
    return s;
}

// A file holding tokens 0 to k-1 lacks token k first, so the reader must fail with that token's
// name. For k = 0 it is the lamp to luminaire geometry, for k = 29 the last candela value. The
// complete file then has to load without any message.
TEST(PhotometricFiles, IesErrorsOneFilePerText) {
    const size_t n = std::size(kIesTokens);
    for (size_t k = 0; k < n; ++k) {
        const std::string path = writeFile("cut.ies", iesText(k));
        hl::String error, warning;
        IesData r;
        EXPECT_FALSE(readIes(hl::String(path.c_str()), error, warning, r)) << k;
        EXPECT_EQ(std::string(error.buf()),
                  std::string("Error reading <") + kIesTokens[k].name + "> property: " + path);
    }
    const std::string good = writeFile("good.ies", iesText(n));
    hl::String error, warning;
    IesData r;
    ASSERT_TRUE(readIes(hl::String(good.c_str()), error, warning, r));
    EXPECT_TRUE(error.isEmpty());
    EXPECT_TRUE(warning.isEmpty());
    EXPECT_EQ(r.version, ":LM-63-2002");
    EXPECT_EQ(r.keywords.size(), 1u);
    EXPECT_EQ(r.keywords["TEST"], "fixture");  // the first value is kept
    // The tilt block lists both angles before both factors, so reading it as angle and factor
    // pairs would give other numbers here.
    EXPECT_EQ(r.tiltFactors, (std::vector<float>{1, 0.5f}));
    EXPECT_EQ(r.lumensPerLamp, 1000);
    EXPECT_EQ(r.candela.size(), 6u);
    EXPECT_EQ(r.candelaMax, 100.0f);
    EXPECT_EQ(r.verticalMax, 90.0f);
    EXPECT_EQ(r.horizontalMin, 0.0f);

    const std::string missing = ::testing::TempDir() + "korvel_photometric_none.ies";
    EXPECT_FALSE(readIes(hl::String(missing.c_str()), error, warning, r));
    EXPECT_EQ(std::string(error.buf()), "Failed reading file: " + missing);
}

// `body` is cut by length: iesText(6) is an exact prefix of the full text because its separators
// depend only on the token index. Removing it drops the header and the six tilt tokens and leaves
// 24 tokens starting at the number of lamps.
TEST(PhotometricFiles, IesHeaderTiltAndSeparators) {
    // The tokens after the tilt block, as a TILT=NONE file has them.
    const std::string body = iesText(std::size(kIesTokens)).substr(iesText(6).size());
    struct Case {
        std::string text;
        bool ok;
        std::string error;    // before the path
        std::string warning;  // before the path
        std::string version;
    };
    // A missing IESNA mark only warns, and so does a bare IESNA with no version behind it. In the
    // fourth case the TILT line is itself the first line, is taken as the header and is then not
    // found, giving both an error and a warning. Lower-case "include" introduces no tilt block:
    // the body behind it has none and still reads correctly.
    const Case cases[] = {
        {"IESNA:LM-63-1995\nTILT=NONE\n" + body, true, "", "", ":LM-63-1995"},
        {"IESNA   LM-63\r\nTILT= NONE\r\n" + body, true, "", "", "LM-63"},
        {"IESNA\nTILT=NONE\n" + body, true, "", "First line did not start with IESNA ", ""},
        {"TILT=NONE\n" + body, false,
         "TILT propertie not found: ", "First line did not start with IESNA ", ""},
        {"IESNA:LM-63-2002\nTILT=include\n" + body, true, "", "", ":LM-63-2002"},
        {"IESNA:LM-63-2002\n[A]\n", false, "TILT propertie not found: ", "", ":LM-63-2002"},
    };
    for (const Case& c : cases) {
        const std::string path = writeFile("header.ies", c.text);
        hl::String error, warning;
        IesData r;
        EXPECT_EQ(readIes(hl::String(path.c_str()), error, warning, r), c.ok) << c.text;
        EXPECT_EQ(std::string(error.buf()), c.error.empty() ? "" : c.error + path);
        EXPECT_EQ(std::string(warning.buf()), c.warning.empty() ? "" : c.warning + path);
        EXPECT_EQ(r.version, c.version);
        if (c.ok) {
            // Six values show that the reader was aligned with the body. Taking the lamp data for
            // a tilt block would shift the counts and change this size.
            EXPECT_EQ(r.candela.size(), 6u) << c.text;
        }
    }

    // Commas read as blanks.
    const std::string commas =
        writeFile("commas.ies", iesText(std::size(kIesTokens), "INCLUDE", ","));
    hl::String error, warning;
    IesData r;
    ASSERT_TRUE(readIes(hl::String(commas.c_str()), error, warning, r)) << error.buf();
    // The last token arriving as 5 shows that no value was joined to its neighbour or skipped
    // along the way.
    EXPECT_EQ(r.candela.back(), 5.0f);
}

// Only five numbers follow the input watts, so a huge count must be refused from what the file
// holds, not after reserving room for a billion angles. Negative counts fail under the same name
// as counts that are too large.
TEST(PhotometricFiles, IesCountsBeyondTheFileFailCleanly) {
    struct Case {
        const char* vertical;
        const char* horizontal;
        const char* error;
    };
    // The error names the list that cannot be filled, not the count that asked for it. The
    // exception is 3e9, which is refused at the count itself; the other large counts fit in a
    // 32-bit int.
    const Case cases[] = {{"1000000000", "2", "vertical angles"},
                          {"-3", "2", "vertical angles"},
                          {"3", "2000000000", "horizontal angles"},
                          {"3", "-1", "horizontal angles"},
                          {"3e9", "2", "#vertical angles"}};
    for (const Case& c : cases) {
        std::string text = "IESNA:LM-63-2002\nTILT=NONE\n1 1000 1 ";
        text += std::string(c.vertical) + " " + c.horizontal + " 1 1 0 0 0 1 1 50\n0 45 90\n0 90\n";
        const std::string path = writeFile("counts.ies", text);
        hl::String error, warning;
        IesData r;
        EXPECT_FALSE(readIes(hl::String(path.c_str()), error, warning, r));
        EXPECT_EQ(std::string(error.buf()),
                  std::string("Error reading <") + c.error + "> property: " + path);
    }
}

// A valid EULUMDAT file, line by line with the name its error carries.
struct Line {
    std::string text;
    const char* name;
};
// Tests patch single lines by index, so the order is fixed: 2 is the symmetry, 3 Mc, 4 Dc, 5 Ng, 6
// Dg and 25 the number of lamp sets. `planes` is separate from `mc` because a symmetric file
// stores fewer planes than Mc; the caller has to keep the two consistent.
std::vector<Line> ldtLines(const char* isym, const char* mc, int planes, const char* dc = "0") {
    std::vector<Line> l = {{"Maker", "Manufacturer"},
                           {"1", "Type"},
                           {isym, "Symmetry"},
                           {mc, "Mc"},
                           {dc, "Dc"},
                           {"3", "Ng"},
                           {"45", "Dg"},
                           {"R1", "Measurement report number"},
                           {"Lum", "Luminaire name"},
                           {"L-1", "Luminaire number"},
                           {"lum.ldt", "File name"},
                           {"2026", "Date/user"},
                           {"100", "Length/diameter of luminaire"},
                           {"50", "Width of luminaire"},
                           {"20", "Height of luminaire"},
                           {"90", "Length/diameter of luminous area"},
                           {"40", "Width of luminous area"},
                           {"0", "Height of luminous area C0-plane"},
                           {"0", "Height of luminous area C90-plane"},
                           {"0", "Height of luminous area C180-plane"},
                           {"0", "Height of luminous area C270-plane"},
                           {"100", "Downward flux fraction"},
                           {"80", "Light output ratio luminaire"},
                           {"1", "Conversion factor for luminous intensities"},
                           {"0", "Tilt of luminaire during measurement"},
                           {"1", "Number of standard sets of lamps"},
                           {"2", "Number of lamps"},
                           {"LED", "Type of lamps"},
                           {"3000", "Total luminous flux"},
                           {"830", "Color appearance"},
                           {"1B", "Color rendering group"},
                           {"25.5", "Wattage including ballast"}};
    for (int i = 0; i < 10; ++i)
        l.push_back({"0.5", "Direct ratios for room indices k = 0.6 ... 5"});
    // With "0" the loop below does not run, so there is no division by zero and no C angle is
    // written. With "36" it writes 0, 10, ... 350.
    const int mcCount = std::atoi(mc);
    for (int i = 0; i < mcCount; ++i) l.push_back({std::to_string(i * 360 / mcCount), "Angles C"});
    // These three angles must match the "3" and "45" written for Ng and Dg above; a test that
    // needs others replaces both the lines and the counts.
    for (int g : {0, 45, 90}) l.push_back({std::to_string(g), "Angles G"});
    for (int p = 0; p < planes; ++p) {
        for (int g = 0; g < 3; ++g) {
            // Intensities fall by 30 per vertical step and rise by 1 per plane: plane 0 stores
            // 100, 70, 40 and plane 1 stores 101, 71, 41.
            l.push_back({std::to_string(100 - 30 * g + p), "Luminous intensity distribution"});
        }
    }
    return l;
}

// Joins the first `n` lines, ending them in "\n" and "\r\n" by turns, so each file also checks
// that both endings are accepted and that no carriage return stays in a value.
std::string join(const std::vector<Line>& lines, size_t n) {
    std::string s;
    for (size_t i = 0; i < n; ++i) s += lines[i].text + (i % 2 ? "\r\n" : "\n");
    return s;
}

// Works like the IES test above: a file of the first k lines must fail with the name of line k,
// through all 49 lines of this fixture, and the whole file must load.
TEST(PhotometricFiles, LdtErrorsOneFilePerText) {
    const std::vector<Line> lines = ldtLines("1", "1", 1);
    for (size_t k = 0; k < lines.size(); ++k) {
        const std::string path = writeFile("cut.ldt", join(lines, k));
        hl::String error, warning;
        LdtData r;
        EXPECT_FALSE(readLdt(hl::String(path.c_str()), error, warning, r)) << k;
        EXPECT_EQ(std::string(error.buf()),
                  std::string("Error reading <") + lines[k].name + "> property: " + path);
    }
    const std::string path = writeFile("good.ldt", join(lines, lines.size()));
    hl::String error, warning;
    LdtData r;
    ASSERT_TRUE(readLdt(hl::String(path.c_str()), error, warning, r)) << error.buf();
    EXPECT_TRUE(warning.isEmpty());
    EXPECT_EQ(r.lampSets.size(), 1u);
    EXPECT_EQ(r.lampSets[0].lampType, "LED");
    EXPECT_EQ(r.lampSets[0].colorRendering, 1);  // the leading digits
    EXPECT_EQ(r.lampSets[0].wattage, 25.5f);
    EXPECT_EQ(r.intensities, (std::vector<float>{100, 70, 40}));

    // Six lines end just before Dg, so the symmetry has to be refused before that missing line is
    // noticed. This error, unlike the others, carries no path.
    const std::string bad = writeFile("sym.ldt", join(ldtLines("7", "1", 1), 6));
    EXPECT_FALSE(readLdt(hl::String(bad.c_str()), error, warning, r));
    EXPECT_EQ(std::string(error.buf()), "Error reading light symmetry");
}

TEST(PhotometricFiles, LdtPlanesByBilateralSymmetry) {
    // Isym 2 with 36 planes stores C0 to C180: 19 planes.
    std::vector<Line> lines = ldtLines("2", "36", 19);
    const std::string path = writeFile("bilateral.ldt", join(lines, lines.size()));
    hl::String error, warning;
    LdtData r;
    ASSERT_TRUE(readLdt(hl::String(path.c_str()), error, warning, r)) << error.buf();
    // Plane numbers count from 1 and include both ends: 36 / 2 + 1 = 19 planes, each with 3
    // vertical angles, make 57 intensities.
    EXPECT_EQ(r.firstPlane, 1);
    EXPECT_EQ(r.lastPlane, 19);
    EXPECT_EQ(r.intensities.size(), 19u * 3u);
    // Removing one of the 57 intensities is enough to fail: a partly filled last plane is not
    // accepted.
    lines.pop_back();
    const std::string shorter = writeFile("bilateral_short.ldt", join(lines, lines.size()));
    EXPECT_FALSE(readLdt(hl::String(shorter.c_str()), error, warning, r));
    EXPECT_EQ(std::string(error.buf()),
              "Error reading <Luminous intensity distribution> property: " + shorter);

    // Counts larger than the lines left fail before anything is kept.
    for (const char* mc : {"100000000", "-8"}) {
        std::vector<Line> big = ldtLines("0", "1", 1);
        // Only the count is replaced; the file keeps its single C angle. The failure is therefore
        // reported for the angles and not for Mc, which reads as a valid integer in both cases.
        big[3].text = mc;
        const std::string p = writeFile("big.ldt", join(big, big.size()));
        EXPECT_FALSE(readLdt(hl::String(p.c_str()), error, warning, r)) << mc;
        EXPECT_EQ(std::string(error.buf()), "Error reading <Angles C> property: " + p) << mc;
    }
    std::vector<Line> sets = ldtLines("1", "1", 1);
    // Each lamp set takes six lines, starting with the number of lamps. With this many sets that
    // first field already runs out of lines.
    sets[25].text = "2000000000";
    const std::string p = writeFile("sets.ldt", join(sets, sets.size()));
    EXPECT_FALSE(readLdt(hl::String(p.c_str()), error, warning, r));
    EXPECT_EQ(std::string(error.buf()), "Error reading <Number of lamps> property: " + p);
    sets[25].text = "4";  // 24 lamp lines needed, 23 left: the sixth field runs short
    const std::string q = writeFile("sets4.ldt", join(sets, sets.size()));
    EXPECT_FALSE(readLdt(hl::String(q.c_str()), error, warning, r));
    EXPECT_EQ(std::string(error.buf()), "Error reading <Wattage including ballast> property: " + q);
}

TEST(PhotometricFiles, MessagesOncePerPath) {
    korvel_test::LogCapture log;
    // A word in the Dc line loads with a warning.
    const std::vector<Line> lines = ldtLines("1", "1", 1, "wide");
    // The unreadable Dc is not fatal: the load succeeds, a single warning is logged, and the
    // direct read below shows the value left at 0.
    const std::string ldt = writeFile("word.ldt", join(lines, lines.size()));
    PhotometricProfile profile;
    ASSERT_TRUE(profile.load(hl::String(ldt.c_str())));
    EXPECT_EQ(countMessages(log, "LDT loader: Some values could not be read", hl::LogType::Warning),
              1);
    hl::String error, warning;
    LdtData r;
    ASSERT_TRUE(readLdt(hl::String(ldt.c_str()), error, warning, r));
    EXPECT_EQ(r.planeDistance, 0.0f);

    // The same missing file for two lights: one message.
    const std::string missing = ::testing::TempDir() + "korvel_photometric_missing_twice.ies";
    // This path has no running number, so its name must not be used by another test in this
    // process: a message reported there already would not appear here.
    EXPECT_FALSE(profile.load(hl::String(missing.c_str())));
    EXPECT_FALSE(profile.load(hl::String(missing.c_str())));
    EXPECT_EQ(countMessages(log, "IES loader: Failed reading file: " + missing, hl::LogType::Error),
              1);
    // The same object held the EULUMDAT file loaded above, so a failed load must also discard the
    // earlier values and not leave the light with another file's profile.
    EXPECT_TRUE(profile.values.empty());
}

// An IES profile with vertical angles `vertical` and horizontal ones 0..`hMax` in `hCount`
// steps; the value is 10 x column + row.
std::string gridIes(const std::vector<int>& vertical, int hCount, int hMax) {
    // The counts in the header come from the arguments, so they agree with the angles and values
    // written below. With fewer than ten vertical angles each value names its cell: 23 is column
    // 2, row 3.
    std::string s = "IESNA:LM-63-2002\nTILT=NONE\n1 1000 1 " + std::to_string(vertical.size()) +
                    " " + std::to_string(hCount) + " 1 1 0 0 0 1 1 50\n";
    for (int v : vertical) s += std::to_string(v) + " ";
    s += "\n";
    for (int h = 0; h < hCount; ++h) {
        // Spreads the columns evenly and includes both ends: 4 columns to 90 give 0, 30, 60, 90,
        // and 5 columns to 360 give 0, 90, 180, 270, 360. A single column is written as 0, which
        // avoids dividing by zero.
        s += std::to_string(hCount > 1 ? h * hMax / (hCount - 1) : 0) + " ";
    }
    s += "\n";
    for (int h = 0; h < hCount; ++h) {
        for (size_t v = 0; v < vertical.size(); ++v) s += std::to_string(10 * h + v) + " ";
        s += "\n";
    }
    return s;
}

TEST(PhotometricProfileTest, LayoutsAndLookups) {
    PhotometricProfile p;
    korvel_test::LogCapture log;
    // Quadrant symmetry: phi folds into [0, 90] degrees.
    ASSERT_TRUE(p.load(hl::String(writeFile("quad.ies", gridIes({0, 30, 60, 90}, 4, 90)).c_str())));
    EXPECT_EQ(p.symmetry, PhotometricProfile::kQuadrant);
    const float theta = 40 * kDeg;
    struct Fold {
        float phi, same;
    };
    // Each quadrant folds in its own way: 180 - 100 = 80, 200 - 180 = 20 and 360 - 300 = 60. These
    // angles and the theta of 40 lie between grid points, so interpolation is compared along with
    // the fold.
    for (const Fold f : {Fold{100, 80}, Fold{200, 20}, Fold{300, 60}}) {
        EXPECT_NEAR(p.lookup(theta, f.phi * kDeg), p.lookup(theta, f.same * kDeg), 1e-4f) << f.phi;
    }
    EXPECT_NEAR(p.lookup(0, 0), 0.0f, 1e-5f);
    // Theta 45 lies halfway between rows 30 and 60, giving row 1.5, and phi 45 halfway between
    // columns 30 and 60, giving 1.5 x 10 = 15. Together that is 16.5.
    EXPECT_NEAR(p.lookup(45 * kDeg, 45 * kDeg), 1.5f + 15.0f, 1e-3f);
    EXPECT_EQ(p.lookup(p.thetaMax, 0), 0.0f);  // the range is half open
    EXPECT_EQ(p.lookup(-0.01f, 0), 0.0f);

    // Full and bilateral layouts.
    ASSERT_TRUE(p.load(hl::String(writeFile("full.ies", gridIes({0, 90, 180}, 5, 360)).c_str())));
    EXPECT_EQ(p.symmetry, PhotometricProfile::kFull);
    // Row 1 of column 3 holds 10 x 3 + 1 = 31. A profile that folded phi would read column 1 and
    // return 11.
    EXPECT_NEAR(p.lookup(90 * kDeg, 270 * kDeg), 31.0f, 1e-3f);
    ASSERT_TRUE(p.load(hl::String(writeFile("bi.ies", gridIes({0, 90, 180}, 3, 180)).c_str())));
    EXPECT_EQ(p.symmetry, PhotometricProfile::kBilateral);
    EXPECT_NEAR(p.lookup(0, 270 * kDeg), p.lookup(0, 90 * kDeg), 1e-4f);

    // One horizontal angle: theta only.
    ASSERT_TRUE(p.load(hl::String(writeFile("rot.ies", gridIes({0, 45, 90}, 1, 0)).c_str())));
    EXPECT_EQ(p.symmetry, PhotometricProfile::kRotational);
    // Halfway between 45 and 90 degrees is row 1.5, and with a single column that is also the
    // value.
    EXPECT_NEAR(p.lookup(67.5f * kDeg, 0), 1.5f, 1e-4f);
    EXPECT_EQ(p.lookup(67.5f * kDeg, 2), p.lookup(67.5f * kDeg, 0));

    // Unsupported layouts fail without a message; so do grids too small to interpolate.
    const size_t before = log.messages().size();
    // The three texts have vertical angles that start at 90, horizontal angles that end at 270,
    // and a single vertical angle, which leaves nothing to interpolate between.
    for (const std::string& text :
         {gridIes({90, 135, 180}, 3, 180), gridIes({0, 45, 90}, 3, 270), gridIes({0}, 1, 0)}) {
        EXPECT_FALSE(p.load(hl::String(writeFile("layout.ies", text).c_str())));
        // The object still held the rotational profile when the loop began, so this also checks
        // that a refused layout clears it.
        EXPECT_TRUE(p.values.empty());
    }
    // Lowering Ng to 1 still leaves enough lines for the reader, so the refusal comes from the
    // size of the grid and not from a missing line. The second file has no planes at all.
    std::vector<Line> oneRow = ldtLines("1", "1", 1);
    oneRow[5].text = "1";  // Ng
    std::vector<Line> noPlane = ldtLines("0", "0", 0);
    for (const auto& lines : {oneRow, noPlane}) {
        EXPECT_FALSE(p.load(hl::String(writeFile("small.ldt", join(lines, lines.size())).c_str())));
        EXPECT_TRUE(p.values.empty());
    }
    EXPECT_EQ(log.messages().size(), before);

    // An EULUMDAT file covers 0 to 90 degrees over the full circle.
    const std::vector<Line> lines = ldtLines("0", "4", 4);
    // The upper-case extension must select the EULUMDAT reader as well.
    ASSERT_TRUE(p.load(hl::String(writeFile("full.LDT", join(lines, lines.size())).c_str())));
    EXPECT_EQ(p.symmetry, PhotometricProfile::kFull);
    // Four columns at 0, 90, 180 and 270 cover the circle. Unlike the five-column IES grid above,
    // there is no extra column at 360 that repeats the first.
    EXPECT_EQ(p.columnCount, 4);
    EXPECT_EQ(p.rowCount, 3);
    EXPECT_EQ(p.rowAngles, (std::vector<float>{0.0f, 45 * kDeg, 90 * kDeg}));
    EXPECT_NEAR(p.lookup(0, 0), 100.0f, 1e-4f);
    // 90 degrees is the angle of the last row, where the file stores 40, yet the range excludes
    // its upper end, so the lookup gives 0.
    EXPECT_EQ(p.lookup(1.5707964f, 0), 0.0f);
}

// An EULUMDAT file of Mc = 12 planes 30 degrees apart and vertical angles 0 to 180 in 30 degree
// steps, storing the planes its symmetry indicator names; the intensity of a stored plane at
// angle C (degrees, 0 to 360) and vertical step j is C + 1000 j.
std::string symmetricLdt(int isym) {
    // With 0 planes the fixture ends in its three vertical angles, so the resize below removes
    // exactly those lines.
    std::vector<Line> l = ldtLines(std::to_string(isym).c_str(), "12", 0, "30");
    l.resize(l.size() - 3);  // the fixture's vertical angles
    l[5].text = "7";         // Ng
    l[6].text = "30";        // Dg
    for (int g = 0; g <= 180; g += 30) l.push_back({std::to_string(g), "Angles G"});
    // Indexed by the symmetry indicator, these are the first and last stored plane, counted from
    // 1. Indicator 3 runs past 12 because its half circle crosses C0.
    const int first[] = {1, 1, 1, 10, 1}, last[] = {12, 1, 7, 16, 4};
    for (int k = first[isym]; k <= last[isym]; ++k) {
        // The remainder brings planes beyond the twelfth back to the start of the circle: k = 10
        // is C270, k = 13 is C0 and k = 16 is C90.
        const int c = ((k - 1) % 12) * 30;
        for (int j = 0; j < 7; ++j)
            l.push_back({std::to_string(c + 1000 * j), "Luminous intensity"});
    }
    return join(l, l.size());
}

TEST(PhotometricProfileTest, EulumdatSymmetriesAndVerticalAnglesBeyondNinety) {
    struct Look {
        float phi, theta, expected;
    };
    struct Case {
        int isym;
        int32_t symmetry, columns;
        std::vector<Look> looks;
    };
    // The expected values follow from C + 1000 j after folding. At the seam of the full circle,
    // phi 345 lies between C330 (330) and C0 (0, not 360), so the part from C is 165. For
    // indicator 3, phi 120 mirrors to 180 - 120 = 60; for indicator 4, phi 300 mirrors to 60 and
    // theta 165 is step 5.5, giving 5560.
    const Case cases[] = {
        // The whole circle, wrapping from C330 back to C0.
        {0,
         PhotometricProfile::kFull,
         12,
         {{60, 120, 4060}, {330, 180 - 1e-3f, 6330}, {345, 120, 4165}, {15, 0, 15}}},
        // One plane: every direction of a cone reads the same.
        {1, PhotometricProfile::kRotational, 1, {{0, 150, 5000}, {200, 105, 3500}}},
        // C0 to C180, mirrored about the 0-180 plane.
        {2, PhotometricProfile::kBilateral, 7, {{240, 120, 4120}, {90, 60, 2090}, {345, 0, 15}}},
        // C270 through C0 to C90, mirrored about the 90-270 plane.
        {3,
         PhotometricProfile::kBilateral90,
         7,
         {{120, 30, 1060}, {300, 30, 1300}, {180, 90, 3000}, {90, 150, 5090}}},
        // C0 to C90, mirrored into every quadrant.
        {4,
         PhotometricProfile::kQuadrant,
         4,
         {{150, 60, 2030}, {200, 60, 2020}, {300, 165, 5560}, {90, 0, 90}}},
    };
    PhotometricProfile p;
    for (const Case& c : cases) {
        SCOPED_TRACE("Isym " + std::to_string(c.isym));
        ASSERT_TRUE(p.load(hl::String(writeFile("sym.ldt", symmetricLdt(c.isym)).c_str())));
        EXPECT_EQ(p.symmetry, c.symmetry);
        EXPECT_EQ(p.columnCount, c.columns);
        EXPECT_NEAR(p.thetaMax, 180 * kDeg, 1e-6f);
        // The tolerance has to cover the lookup just below 180 degrees, chosen because the upper
        // end is excluded: 0.001 degree short of a 30-degree step costs 1000 x 0.001 / 30, about
        // 0.033.
        for (const Look& look : c.looks)
            EXPECT_NEAR(p.lookup(look.theta * kDeg, look.phi * kDeg), look.expected, 0.05f)
                << "phi " << look.phi << " theta " << look.theta;
    }
}

TEST(PhotometricProfileTest, UnevenAnglesInterpolateBetweenTheirNeighbours) {
    // Vertical angles 0, 10, 45, 90 and horizontal ones 0, 30, 90 (a quadrant); the value at
    // horizontal angle h and vertical index v is h + 1000 v.
    const std::string ies =
        "IESNA:LM-63-2002\nTILT=NONE\n1 1000 1 4 3 1 1 0 0 0 1 1 50\n"
        "0 10 45 90\n0 30 90\n"
        "0 1000 2000 3000\n30 1030 2030 3030\n90 1090 2090 3090\n";
    PhotometricProfile p;
    ASSERT_TRUE(p.load(hl::String(writeFile("uneven.ies", ies).c_str())));
    EXPECT_EQ(p.symmetry, PhotometricProfile::kQuadrant);
    struct Look {
        float phi, theta, expected;
    };
    // Theta 27.5 is halfway from 10 to 45, so it reads 1500; assuming equal steps of 30 would give
    // about 917. Phi 60 is halfway from 30 to 90 and reads 60. Phi 150 folds to 30 first, and
    // theta 67.5 is halfway from index 2 to 3, giving 2530.
    for (const Look look : {Look{30, 10, 1030}, Look{0, 27.5f, 1500}, Look{60, 45, 2060},
                            Look{15, 5, 515}, Look{150, 67.5f, 2530}, Look{270, 10, 1090}})
        EXPECT_NEAR(p.lookup(look.theta * kDeg, look.phi * kDeg), look.expected, 0.05f)
            << "phi " << look.phi << " theta " << look.theta;

    // Angles that do not increase are not a grid.
    const std::string unsorted =
        "IESNA:LM-63-2002\nTILT=NONE\n1 1000 1 3 1 1 1 0 0 0 1 1 50\n"
        "0 60 45\n0\n1 2 3\n";
    EXPECT_FALSE(p.load(hl::String(writeFile("unsorted.ies", unsorted).c_str())));
}

TEST(PhotometricProfileTest, EulerRotationOrders) {
    const double a = 0.3, b = -0.7, c = 1.1;
    double x[3][3], y[3][3], z[3][3];
    // With two angles at zero the order does not matter, so each call yields the matrix of one
    // axis, whatever the order name does.
    eulerRotation(x, a, 0, 0, "x");
    eulerRotation(y, 0, b, 0, "x");
    eulerRotation(z, 0, 0, c, "x");
    // The signs are checked apart from the products, because the expected matrices below are built
    // from these same three and would not reveal a transposed one. They are the signs of matrices
    // applied to row vectors, where the first factor of a product acts first.
    EXPECT_NEAR(x[1][2], std::sin(a), 1e-15);
    EXPECT_NEAR(y[0][2], -std::sin(b), 1e-15);
    EXPECT_NEAR(z[1][0], -std::sin(c), 1e-15);
    // Plain row by column product. The output must not be one of the inputs, since they are still
    // being read while it is written.
    auto mul = [](const double(*p)[3], const double(*q)[3], double(*out)[3]) {
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                out[i][j] = p[i][0] * q[0][j] + p[i][1] * q[1][j] + p[i][2] * q[2][j];
    };
    struct Order {
        const char* name;
        const double (*first)[3];
        const double (*second)[3];
        const double (*third)[3];
    };
    // The letters give the factors from left to right. An unknown name must behave like "xyz".
    const Order orders[] = {{"xyz", x, y, z}, {"xzy", x, z, y}, {"yxz", y, x, z},  {"yzx", y, z, x},
                            {"zxy", z, x, y}, {"zyx", z, y, x}, {"other", x, y, z}};
    for (const Order& o : orders) {
        double pq[3][3], expected[3][3], got[3][3];
        mul(o.first, o.second, pq);
        mul(pq, o.third, expected);
        eulerRotation(got, a, b, c, o.name);
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) EXPECT_NEAR(got[i][j], expected[i][j], 1e-14) << o.name;
    }
}

class EmitterIesTest : public korvel_test::MaterialFixture {
protected:
    // Creates the light in the fixture's scene with the given file and a multiplier of 1. Tests
    // that change an input afterwards call update() on the emitter before asking it again.
    Node iesNode(const std::string& path) {
        Node n = scene().createNode("iesLight", "");
        EXPECT_TRUE(n.setPath(hl::String(path.c_str())));
        EXPECT_TRUE(n.input("multiplier").setReal(1));
        return n;
    }
    Spectral8 radianceToward(const EmitterIES& e, float3 dirToLight) {
        LightSample s;
        // The direction points from the lit point to the light, so the light leaves along its
        // negative; the callers below therefore pass the negated emission direction.
        s.direction = dirToLight;
        Spectral8 out;
        e.sampleRadiance(out, wavelengths(), s);
        return out;
    }
};

TEST_F(EmitterIesTest, ProfileShapesTheLightSamples) {
    // Rotationally symmetric: the value is the row index (0, 1, 2) at 0, 45 and 90 degrees.
    const std::string path = writeFile("rot.ies", gridIes({0, 45, 90}, 1, 0));
    Node n = iesNode(path);
    EmitterIES e(n);
    ASSERT_FALSE(e.profile.values.empty());
    EXPECT_FLOAT_EQ(e.iesPower, 0.006f);
    // The radiance expected where the profile reads 1, so that each check below is simply base
    // times the profile's value.
    const Spectral8 base =
        Emitter::spectralColor(wavelengths(), 1, 1, 1) * float(0.006 / e.whitePower);
    // Leaving at 22.5 degrees from +z (toward +x) reads row 0.5.
    const float s = std::sin(22.5f * kDeg), c = std::cos(22.5f * kDeg);
    Spectral8 l = radianceToward(e, {-s, 0, -c});
    EXPECT_NEAR(l[0], base[0] * 0.5f, 1e-5f * base[0]);

    // rotationX 90 moves the profile's axis to -y.
    ASSERT_TRUE(n.input("rotationX").setReal(90));
    e.update();
    l = radianceToward(e, {0, c, -s});  // leaving 22.5 degrees from -y
    EXPECT_NEAR(l[0], base[0] * 0.5f, 1e-5f * base[0]);

    // Multiplier 0 is dark; an unsupported file too.
    ASSERT_TRUE(n.input("multiplier").setReal(0));
    e.update();
    // This direction gave half of `base` a moment ago, so the zero comes from the multiplier and
    // not from the profile's range.
    EXPECT_EQ(radianceToward(e, {0, c, -s})[0], 0.0f);
    // Vertical angles that start at 90 are one of the layouts the profile refuses. The light can
    // still be built; it then has no power and gives black.
    EmitterIES dark(iesNode(writeFile("dark.ies", gridIes({90, 135, 180}, 1, 0))));
    EXPECT_EQ(dark.iesPower, 0.0f);
    EXPECT_EQ(radianceToward(dark, {0, 0, -1})[3], 0.0f);

    // A light path's weight is the reciprocal of the density it was drawn with.
    Spectral8 w;
    // The multiplier of `e` is still 0 here, so the relation is required of a dark light as well.
    double3 origin, dir;
    const Frame f(float3{0, 1, 0});
    EXPECT_NEAR(e.sampleEmission(w, origin, {0, 0, 0}, dir, f, 0.5, 0.5) * w[0], 1.0, 1e-7);
    EXPECT_FALSE(setup(e, {0, 0, 1}));
}

// A narrow beam (full at 0-2 degrees, out by 6), brighter toward phi 90 than toward 0, tilted
// by rotationX 30: light paths draw their directions after it. The densities integrate to 1,
// agree with `emissionPdf` and with the share of the draws near the axis, and intensity /
// density averages to the profile's flux; a uniform draw puts well under 1 % in the beam.
TEST_F(EmitterIesTest, LightPathsDrawTheirDirectionsAfterTheProfile) {
    // The three columns have peaks of 1000, 1500 and 2000 and share one fall-off: 1, 1, 0.8, 0.4,
    // 0, 0 at 0, 2, 4, 5, 6 and 90 degrees.
    const std::string text =
        "IESNA:LM-63-2002\nTILT=NONE\n1 1000 1 6 3 1 1 0 0 0 1 1 50\n0 2 4 5 6 90\n0 45 90\n"
        "1000 1000 800 400 0 0\n1500 1500 1200 600 0 0\n2000 2000 1600 800 0 0\n";
    Node n = iesNode(writeFile("beam.ies", text));
    ASSERT_TRUE(n.input("rotationX").setReal(30));
    EmitterIES e(n);
    ASSERT_FALSE(e.profile.values.empty());
    // The draws and the density queries must use this same frame, since emissionPdf takes
    // directions in its coordinates.
    const Frame f = e.emissionFrame(float3{0, 1, 0}, nullptr);
    const math::MatT<4, float> identity = math::MatT<4, float>::identity();
    // `d` is the direction in which light leaves, while profileToward takes the direction to the
    // light, hence the negation.
    const auto intensity = [&](const double3& d) {
        return double(e.profileToward(float3{float(-d.x), float(-d.y), float(-d.z)}, identity));
    };
    // The dot products with the frame's three axes turn a world direction into the frame's
    // coordinates, which lets the integral below run in world axes.
    const auto pdfOf = [&](const double3& d) {
        const double3 local{d.x * f.tangent.x + d.y * f.tangent.y + d.z * f.tangent.z,
                            d.x * f.bitangent.x + d.y * f.bitangent.y + d.z * f.bitangent.z,
                            d.x * f.normal.x + d.y * f.normal.y + d.z * f.normal.z};
        return e.emissionPdf(local, {0, 0, 0}, f);
    };

    // Quadrature over the sphere in world axes (midpoints, fine enough for the 6-degree beam).
    const int thetaSteps = 3000, phiSteps = 600;
    // Steps of 0.06 degrees in theta put about 100 samples across the 6-degree radius of the beam;
    // a coarse grid would miss most of it and spoil both integrals.
    const double dt = M_PI / thetaSteps, dp = 2 * M_PI / phiSteps;
    double pdfIntegral = 0, pdfWithin3 = 0, flux = 0;
    // The profile's +z axis after a 30-degree turn about x, which moves it toward -y, as the
    // 90-degree case in the test above does completely.
    const double axis[3] = {0, -std::sin(30 * M_PI / 180), std::cos(30 * M_PI / 180)};
    for (int i = 0; i < thetaSteps; ++i) {
        const double t = (i + 0.5) * dt, st = std::sin(t), ct = std::cos(t);
        for (int j = 0; j < phiSteps; ++j) {
            const double p = (j + 0.5) * dp;
            const double3 d{st * std::cos(p), st * std::sin(p), ct};
            // The area of a cell on the unit sphere; the sine shrinks the cells near the poles.
            // Without it the density would not integrate to 1.
            const double dOmega = st * dt * dp;
            const double mass = pdfOf(d) * dOmega;
            pdfIntegral += mass;
            flux += intensity(d) * dOmega;
            if (d.x * axis[0] + d.y * axis[1] + d.z * axis[2] > std::cos(3 * M_PI / 180))
                pdfWithin3 += mass;
        }
    }
    EXPECT_NEAR(pdfIntegral, 1.0, 0.01);
    // The mean ratio is divided by the flux at the end, so a profile that reads dark everywhere
    // must stop the test here.
    ASSERT_GT(flux, 0);

    // The fixed seed repeats the same draws in each run, so the statistical limits below do not
    // fail now and then by chance.
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> uniform(0.0, 1.0);
    const int count = 200000;
    double meanRatio = 0;
    int lit = 0, within3 = 0, mismatched = 0;
    for (int k = 0; k < count; ++k) {
        Spectral8 w;
        double3 origin, d;
        const double density =
            e.sampleEmission(w, origin, {1, 2, 3}, d, f, uniform(rng), uniform(rng));
        // The ratios below divide by this density, so the test stops at the first draw that has
        // none.
        ASSERT_GT(density, 0);
        EXPECT_NEAR(w[0] * density, 1.0, 1e-5);
        // Disagreements above 0.1 % are counted instead of failing at once; fewer than 200 of the
        // 200000 draws may have one.
        if (std::fabs(pdfOf(d) / density - 1) > 1e-3) ++mismatched;
        const double in = intensity(d);
        // Averaging intensity / density over draws made with that density estimates the integral
        // of the intensity, which is the flux found by quadrature. Dividing by the count in each
        // step makes the sum the mean.
        meanRatio += in / density / count;
        lit += in > 0;
        within3 += d.x * axis[0] + d.y * axis[1] + d.z * axis[2] > std::cos(3 * M_PI / 180);
    }
    EXPECT_LT(mismatched, count / 1000);
    EXPECT_NEAR(meanRatio / flux, 1.0, 0.01);
    // A uniform draw would hit the 6-degree cone with a chance of (1 - cos 6°) / 2, about 0.27 %,
    // so 95 % can only come from drawing after the profile.
    EXPECT_GT(double(lit) / count, 0.95);
    // The share found by counting must match the density integrated over the same 3-degree cone.
    // With 200000 draws the standard deviation is at most about 0.0011, so 0.01 leaves ample room
    // for chance.
    EXPECT_NEAR(double(within3) / count, pdfWithin3, 0.01);
}

}  // namespace
}  // namespace hl::korvel
