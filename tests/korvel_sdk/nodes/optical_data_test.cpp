// The optical data readers: tabulated n and k text, spectral XML, SPD text, buffers as pairs and
// the preset colours.
#include <cmath>
#include <string>
#include <vector>

#include "node_test_util.h"

namespace korvel_test {
namespace {

using Pairs = std::vector<ks::Vec2>;

// The path is only put together and not checked, so the test for missing files can use it with a
// name that does not exist.
std::string dataFile(const char* name) {
    return std::string(KORVEL_TEST_DATA_DIR) + "/optical/" + name;
}

// The size check returns from this helper before the loop can index past the end of got. The
// calling test goes on, so it must not assume that the sizes matched.
void expectPairs(const Pairs& got, const Pairs& want, double tolerance = 1e-9) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_NEAR(got[i].x, want[i].x, tolerance) << i;
        // The tolerance grows with the expected value once that exceeds 1. Below 1 it is absolute,
        // so very small values such as extinction coefficients from XML need a check of their own.
        EXPECT_NEAR(got[i].y, want[i].y, tolerance * std::max(1.0, std::abs(want[i].y))) << i;
    }
}

// A record holding something everywhere, so that a reset shows.
kn::ComplexIorNodeInfo filledRecord() {
    // Each value differs from what expectDefaults asks for, for instance 9 against 1.5 for the
    // index and red against grey for the colour.
    kn::ComplexIorNodeInfo d;
    d.ior = 9;
    d.iorN = {{1, 2}};
    d.iorK = {{3, 4}};
    d.color = {1, 0, 0, 1};
    d.erc.error = "old";
    return d;
}

// A failed read has to leave exactly this state. Callers may therefore use the record after a
// false result without finding data from an earlier material.
void expectDefaults(const kn::ComplexIorNodeInfo& d) {
    EXPECT_EQ(d.ior, 1.5);
    EXPECT_TRUE(d.iorN.empty());
    EXPECT_TRUE(d.iorK.empty());
    EXPECT_EQ(d.color, (ks::Rgba{0.5, 0.5, 0.5, 1}));
    EXPECT_TRUE(d.erc.error.isEmpty());
}

TEST(TabulatedIorText, ReadsBothLayouts) {
    struct Case {
        const char* what;
        const char* text;
        bool result;
        Pairs n, k;
    };
    // Wavelengths in the text are micrometres and are stored as nanometres, so 0.4 becomes 400.
    // Headers match in either case and with a tab, and lines that are not numbers are skipped. In
    // the block layout, the numbers before DATA: are ignored. A k table without n gives false, and
    // its values are not kept either.
    const Case cases[] = {
        {"n then k sections", "# glass\nwl n\n0.4 1.5\n0.5   1.49\nnot a number\nwl k\n0.4 0.01\n",
         true, {{400, 1.5}, {500, 1.49}}, {{400, 0.01}}},
        {"tabs and CR LF", "WL N\r\nwl\tn\r\n0.4\t1.5\r\n0.6 1.45\r\n", true,
         {{400, 1.5}, {600, 1.45}}, {}},
        {"three columns under wl n", "wl n\n0.4 1.5 0.01\n0.5 1.49 0.02\n", false, {}, {}},
        {"a k section without an n header", "wl k\n0.4 0.01\n0.5 0.02\n", false, {}, {}},
        {"data block with a comment line",
         "Tabulated NK\n0.1 0.2 0.3\nDATA: um, n, k\n0.4 1.5 0.01\nmeasured by us\n0.5 1.6 0.02\r\n",
         true, {{400, 1.5}, {500, 1.6}}, {{400, 0.01}, {500, 0.02}}},
        {"only a tabulated k block", "tabulated k\nDATA:\n0.4 0.01\n", false, {}, {}},
        {"no marker", "0.4 1.5\n0.5 1.6\n", false, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh filled record for each case means that the empty lists expected after a false
        // result prove a reset.
        kn::ComplexIorNodeInfo d = filledRecord();
        EXPECT_EQ(kn::parseTabulatedIorText(c.text, d), c.result);
        expectPairs(d.iorN, c.n);
        expectPairs(d.iorK, c.k);
        // The index returns to its default on success as well as on failure, because this text
        // fills only the lists.
        EXPECT_EQ(d.ior, 1.5);
    }
}

// A medium document with the given values element (and num_values when not negative).
std::string mediumXml(const std::string& values, int numValues, const char* ior = "1.33",
                      const char* form = "absorption_coefficient_spectrum") {
    // Wavelengths in the XML are metres, unlike the micrometres of the n and k text, so 400e-9 has
    // to arrive as 400.
    std::string table = "<start_wavelength>400e-9</start_wavelength>"
                        "<end_wavelength>700e-9</end_wavelength>";
    // A negative number leaves the element out, which is a different case from a count that
    // disagrees with the values.
    if (numValues >= 0) table += "<num_values>" + std::to_string(numValues) + "</num_values>";
    table += "<values>" + values + "</values>";
    // Any form other than "constant" yields the spectrum element. Both wrap the same table, so a
    // difference in the result can come only from the path to it.
    std::string spectrum = std::string(form) == "constant"
                               ? "<absorption_coefficient><constant><regular_tabulated>" + table +
                                     "</regular_tabulated></constant></absorption_coefficient>"
                               : "<absorption_coefficient_spectrum><regular_tabulated>" + table +
                                     "</regular_tabulated></absorption_coefficient_spectrum>";
    // A null ior omits the element, while a text such as "wet" keeps it with content that is no
    // number. The parser has to report both in the same way.
    std::string iorElement = ior ? std::string("<ior>") + ior + "</ior>" : "";
    return "<scenedata><medium><basic>" + iorElement + spectrum + "</basic></medium></scenedata>";
}

TEST(SpectralXml, MediumForm) {
    // Ten values from 400 to 700 nm: 30 nm steps, the last at 670 nm.
    {
        kn::ComplexIorNodeInfo d = filledRecord();
        LogCapture log;
        // The values are split by spaces, line breaks and a tab, and all of these have to count as
        // separators.
        ASSERT_TRUE(kn::parseSpectralXml(
            mediumXml("\n  1 2 3 4 5\n\t6 7 8 9 10\n", 10).c_str(), d));
        // Searching for "rror" finds both "Error" and "error".
        EXPECT_EQ(log.text().find("rror"), std::string::npos);
        ASSERT_EQ(d.iorN.size(), 10u);
        for (size_t i = 0; i < 10; ++i) {
            // The step divides the range by the number of values, 300 / 10 = 30, so the end
            // wavelength is never reached. The surface form divides by one less and does reach it,
            // so the two must not share one spacing rule.
            const double wl = 400 + 30.0 * double(i);
            EXPECT_NEAR(d.iorN[i].x, wl, 1e-9);
            // The medium gives a single index, which is repeated at each wavelength so that iorN
            // and iorK have the same length.
            EXPECT_EQ(d.iorN[i].y, 1.33);
            EXPECT_NEAR(d.iorK[i].x, wl, 1e-9);
            // The extinction coefficient is absorption * wavelength / (4 pi) with the wavelength
            // in metres. The first is 1 * 400e-9 / 12.566, about 3.18e-8, so the usual tolerance
            // of 1e-9 would let an error of 3 percent pass.
            EXPECT_NEAR(d.iorK[i].y, double(i + 1) * wl * 1e-9 / (4 * M_PI), 1e-20);
        }
        EXPECT_EQ(d.ior, 1.5);  // the medium's index goes to the lists only
    }
    // The constant form and a missing num_values.
    {
        kn::ComplexIorNodeInfo d;
        EXPECT_TRUE(kn::parseSpectralXml(mediumXml("1 1 1 1 1", -1, "1.2", "constant").c_str(), d));
        // With no num_values the count is that of the values found. Five is also the smallest
        // number accepted, as the first failure below shows with four.
        EXPECT_EQ(d.iorN.size(), 5u);
    }
    struct Failure {
        std::string xml;
        const char* message;
        size_t pairsLeft;
    };
    // The first row has too few values although num_values agrees with them. Value positions in
    // messages count from 0, so the x in "1 2 x 4 5" is value 2, and the two pairs before it have
    // already been stored.
    const Failure failures[] = {
        {mediumXml("1 2 3 4", 4), "Need at least 5 absorption values (found 4)", 0},
        {mediumXml("1 2 3 4 5 6", 7), "Expected 7 absorption values, found 6.", 0},
        {mediumXml("1 2 x 4 5", 5), "Failed to parse absorption value 2: x", 2},
        {mediumXml("   ", 5), "Failed to parse absorption values.", 0},
        {mediumXml("1 2 3 4 5", 5, nullptr), "Failed to find/parse ior.", 0},
        {mediumXml("1 2 3 4 5", 5, "wet"), "Failed to find/parse ior.", 0},
        {"<scenedata><medium><basic><ior>1</ior><absorption_coefficient_spectrum>"
         "<regular_tabulated><end_wavelength>1</end_wavelength><values>1</values>"
         "</regular_tabulated></absorption_coefficient_spectrum></basic></medium></scenedata>",
         "Failed to find/parse start_wavelength.", 0},
        {"<scenedata><medium><basic><ior>1</ior><absorption_coefficient_spectrum>"
         "<regular_tabulated><start_wavelength>1</start_wavelength>"
         "</regular_tabulated></absorption_coefficient_spectrum></basic></medium></scenedata>",
         "Failed to find/parse end_wavelength.", 0},
        {"<scenedata><medium><basic><ior>1</ior><absorption_coefficient_spectrum>"
         "<regular_tabulated><start_wavelength>1</start_wavelength><end_wavelength>2"
         "</end_wavelength></regular_tabulated></absorption_coefficient_spectrum></basic>"
         "</medium></scenedata>",
         "Failed to find absorption values.", 0},
    };
    for (const Failure& f : failures) {
        SCOPED_TRACE(f.message);
        kn::ComplexIorNodeInfo d = filledRecord();
        LogCapture log;
        EXPECT_FALSE(kn::parseSpectralXml(f.xml.c_str(), d));
        // The medium form writes its errors to the log, each exactly once. The surface form stores
        // them in the table instead.
        EXPECT_EQ(countOf(log.text(), f.message), 1);
        // Pairs before a bad token stay although the result is false.
        EXPECT_EQ(d.iorN.size(), f.pairsLeft);
        EXPECT_EQ(d.iorK.size(), f.pairsLeft);
    }
}

// Only the external reflection table varies. The other two always hold the same good table, so a
// test can check that an error in the first does not stop them from being read.
std::string surfaceXml(const std::string& erc, const std::string& rest = "") {
    // This table has no num_rows or num_columns, so its 2 x 2 shape has to be worked out from the
    // line break in the values.
    const std::string good = "<start_wavelength>400e-9</start_wavelength>"
                             "<end_wavelength>700e-9</end_wavelength>"
                             "<values>1 2\n3 4</values>";
    return "<scenedata><material><specular><tabulated_external_reflection_coefficient>" + erc +
           "</tabulated_external_reflection_coefficient>"
           "<tabulated_internal_reflection_coefficient>" +
           good +
           "</tabulated_internal_reflection_coefficient>"
           "<tabulated_transmission_coefficient>" +
           good + "</tabulated_transmission_coefficient>" + rest +
           "</specular></material></scenedata>";
}

TEST(SpectralXml, SurfaceFormKeepsEachTablesErrorOutOfTheLog) {
    // Three rows from 400 to 700 nm lie at 400, 550 and 700 nm, every column under its row.
    {
        kn::ComplexIorNodeInfo d = filledRecord();
        // The values start with a line break, contain an empty line and mix CR LF, tabs and
        // spaces. None of these may count as a row, or num_rows would no longer match the three
        // rows found.
        ASSERT_TRUE(kn::parseSpectralXml(
            surfaceXml("<start_wavelength>400e-9</start_wavelength>"
                       "<end_wavelength>700e-9</end_wavelength><num_rows>3</num_rows>"
                       "<num_columns>2</num_columns><values>\n0.1 0.2\r\n0.3\t0.4\n\n0.5 0.6\n"
                       "</values>")
                .c_str(),
            d));
        const kn::TabulatedCoefficients& t = d.erc;
        EXPECT_TRUE(t.valid);
        EXPECT_TRUE(t.hasStart && t.hasEnd && t.hasRows && t.hasColumns && t.hasValues);
        EXPECT_EQ(t.numRows, 3u);
        EXPECT_EQ(t.numColumns, 2u);
        // Values are stored row by row, with the row's wavelength repeated for each column. The
        // step is 300 / (3 - 1) = 150, so the last row lies on the end wavelength itself.
        expectPairs(t.values,
                    {{400, 0.1}, {400, 0.2}, {550, 0.3}, {550, 0.4}, {700, 0.5}, {700, 0.6}});
        EXPECT_TRUE(d.irc.valid && d.tc.valid);
        EXPECT_EQ(d.irc.numColumns, 2u);  // taken from the first row
        // The surface form fills the coefficient tables only, and the old pair from filledRecord
        // has to be gone.
        EXPECT_TRUE(d.iorN.empty());
    }
    struct Failure {
        const char* erc;
        const char* error;
        size_t valuesLeft;
    };
    // Most rows leave out the wavelengths, and still the error concerns the values, so those are
    // checked first. Rows and columns count from 0: in "1 2\n3 y" the y is element 1,1, and 1, 2
    // and 3 stay stored. Shape errors are found before any value is kept. Without num_columns the
    // first row sets the width.
    const Failure failures[] = {
        {"<start_wavelength>1</start_wavelength>", "invalid <values> data.", 0},
        {"<values>   </values>", "invalid <values> data.", 0},
        {"<num_rows>3</num_rows><values>1\n2</values>",
         "Mismatch between num_rows and <values> data: expected 3, found 2", 0},
        {"<values>1 2</values>", "need at least 2 rows <values> data.", 0},
        {"<num_columns>2</num_columns><values>1 2\n3 4 5</values>",
         "Mismatch between num_columns and <values> data at row 1: expected 2, found 3", 0},
        {"<values>1 2 3\n4 5</values>",
         "Mismatch in column counts for <values> data at row 1: expected 3, found 2", 0},
        {"<values>1 2\n3 y</values>", "Unable to parse <values> element 1,1: y", 3},
    };
    for (const Failure& f : failures) {
        SCOPED_TRACE(f.error);
        kn::ComplexIorNodeInfo d;
        LogCapture log;
        // One bad table is enough to make the whole result false, even though the other two are
        // complete and usable.
        EXPECT_FALSE(kn::parseSpectralXml(surfaceXml(f.erc).c_str(), d));
        EXPECT_EQ(d.erc.error, hl::String(f.error));
        EXPECT_FALSE(d.erc.valid);
        EXPECT_EQ(d.erc.values.size(), f.valuesLeft);
        EXPECT_TRUE(d.irc.valid && d.tc.valid);  // read whatever the first gave
        EXPECT_EQ(log.text().find(f.error), std::string::npos);
    }
    // Neither form, or text that is no XML: false, quietly.
    for (const char* text : {"<scenedata><material/></scenedata>", "wl n\n0.4 1.5\n", ""}) {
        // The record starts filled, so text in neither form must still clear it before the parser
        // gives up.
        kn::ComplexIorNodeInfo d = filledRecord();
        LogCapture log;
        EXPECT_FALSE(kn::parseSpectralXml(text, d)) << text;
        expectDefaults(d);
        EXPECT_EQ(log.text().find("rror"), std::string::npos) << text;
    }
}

TEST(SpdText, ReadsPointsAndTheQuantity) {
    struct Case {
        const char* what;
        const char* text;
        bool result;
        const char* quantity;
        Pairs points;
    };
    // Wavelengths are kept as written here, with no factor of 1000. A later header replaces the
    // quantity but keeps the points read before it, and a line that is no pair is skipped. Commas
    // and third columns make a line invalid, and without any point the result is false and the
    // quantity stays at "radiance".
    const Case cases[] = {
        {"header first", "wl irradiance\n380 0.5\r\n390\t0.75\n", true, "irradiance",
         {{380, 0.5}, {390, 0.75}}},
        {"the last header wins", "wl a\n500 1\nwl b\nbad line\n", true, "b", {{500, 1}}},
        {"comma separated", "380,0.5\n390,0.75\n", false, "radiance", {}},
        {"three columns", "380 0.5 1\n", false, "radiance", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Both outputs start with old content, so the parser has to replace them and not append to
        // them.
        Pairs points = {{1, 1}};
        hl::String quantity = "old";
        EXPECT_EQ(kn::parseSpdText(c.text, points, quantity), c.result);
        EXPECT_EQ(quantity, hl::String(c.quantity));
        expectPairs(points, c.points);
    }
}

TEST(OpticalDataFiles, MissingFilesResetAndPresentFilesRead) {
    const std::string missing = dataFile("no_such_file.txt");
    {
        LogCapture log;
        kn::ComplexIorNodeInfo d = filledRecord();
        EXPECT_FALSE(kn::loadTabulatedIorFile(missing.c_str(), d));
        expectDefaults(d);
        // The first loader has just reset the record, so it is filled again to show that the
        // second one does its own reset.
        d = filledRecord();
        EXPECT_FALSE(kn::loadSpectralXmlFile(missing.c_str(), d));
        expectDefaults(d);
        Pairs points = {{1, 1}};
        hl::String quantity = "old";
        EXPECT_FALSE(kn::loadSpdFile(missing.c_str(), points, quantity));
        EXPECT_TRUE(points.empty());
        // A missing file leaves the same fallback as text without a header, so a caller does not
        // have to tell the two apart.
        EXPECT_EQ(quantity, hl::String("radiance"));
        EXPECT_EQ(log.text().find(missing), std::string::npos);  // the caller words it
    }
    // The same record passes through the loaders one after another. The exact sizes below hold
    // only if each load drops the pairs of the one before.
    kn::ComplexIorNodeInfo d;
    ASSERT_TRUE(kn::loadTabulatedIorFile(dataFile("glass_nk.txt").c_str(), d));
    expectPairs(d.iorN, {{400, 1.47}, {500, 1.46}});
    expectPairs(d.iorK, {{400, 0.001}, {500, 0.002}});
    ASSERT_TRUE(kn::loadSpectralXmlFile(dataFile("water_absorption.xml").c_str(), d));
    ASSERT_EQ(d.iorN.size(), 5u);
    // This fits the medium form's spacing: five values from 400 to 700 nm are 60 nm apart, and the
    // fifth lies at 400 + 4 * 60 = 640.
    EXPECT_NEAR(d.iorN[4].x, 640, 1e-9);
    EXPECT_NEAR(d.iorK[4].y, 0.6 * 640e-9 / (4 * M_PI), 1e-20);
    // The same text read as n and k text first finds nothing there.
    EXPECT_FALSE(kn::loadTabulatedIorFile(dataFile("water_absorption.xml").c_str(), d));
    Pairs points;
    hl::String quantity;
    ASSERT_TRUE(kn::loadSpdFile(dataFile("lamp.spd").c_str(), points, quantity));
    EXPECT_EQ(quantity, hl::String("irradiance"));
    expectPairs(points, {{380, 0.5}, {390, 0.75}, {400, 1.0}});
}

class Vec2dBuffers : public NodeLibTest {};

TEST_F(Vec2dBuffers, PairsEightByteComponentsAndWidensFloatPairs) {
    // The node only serves as an owner for the buffer input, which is created by hand, and it is
    // never prepared or evaluated.
    ks::Node n = make("spectrum", "s");
    ks::Input in = n.createInput("samples", ks::AttrType::Buffer);
    ASSERT_FALSE(in.isNull());
    // A view may point into this vector, and every call below is handed the same one. A view is
    // therefore good only until the next conversion, and the vector has to outlive it.
    std::vector<ks::Vec2> storage;

    // Seven doubles make three whole pairs, and the unpaired 700 is dropped.
    double doubles[7] = {400, 1, 500, 2, 600, 3, 700};
    ASSERT_TRUE(in.setBuffer(hl::BufRef{doubles, hl::DataType::Double, 7, 0, 0, false}));
    hl::BufRef view = kn::asVec2dBuffer(in, true, nullptr, storage);
    EXPECT_EQ(view.type, hl::DataType::Vec2d);
    EXPECT_EQ(view.count, 3u);  // 3.5 pairs
    EXPECT_EQ(view.stride, 16u);
    EXPECT_FALSE(view.takeOwnership);
    // Index 5 is the second half of the third pair, 2 * 2 + 1, so this reads the last value that
    // the view covers.
    EXPECT_EQ(static_cast<const double*>(view.ptr)[5], 3.0);

    // Four-byte components cannot be viewed as doubles, so they are converted into storage and the
    // view points there.
    float floats[4] = {400, 0.25f, 500, 0.5f};
    ASSERT_TRUE(in.setBuffer(hl::BufRef{floats, hl::DataType::Vec2f, 2, 0, 0, false}));
    view = kn::asVec2dBuffer(in, true, nullptr, storage);
    ASSERT_EQ(view.count, 2u);
    EXPECT_EQ(view.ptr, storage.data());
    // 500 and 0.5 are exact in float, which allows the widened values to be compared without a
    // tolerance.
    EXPECT_EQ(storage[1].x, 500.0);
    EXPECT_EQ(storage[1].y, 0.5);

    hl::math::Vec2d pairs[2] = {{1, 2}, {3, 4}};
    ASSERT_TRUE(in.setBuffer(hl::BufRef{pairs, hl::DataType::Vec2d, 2, 0, 0, false}));
    view = kn::asVec2dBuffer(in, true, nullptr, storage);
    EXPECT_EQ(view.count, 2u);
    EXPECT_EQ(static_cast<const double*>(view.ptr)[3], 4.0);

    // Four-byte integers are no pairs of numbers: an empty view and a warning.
    int32_t ints[4] = {1, 2, 3, 4};
    ASSERT_TRUE(in.setBuffer(hl::BufRef{ints, hl::DataType::Int32, 4, 0, 0, false}));
    // The capture starts just before the call under test, so the count below covers this
    // conversion and none of the earlier ones.
    LogCapture log;
    view = kn::asVec2dBuffer(in, true, nullptr, storage);
    EXPECT_EQ(view.count, 0u);
    // The warning names both the input and the element type, so a user can find the buffer that
    // was refused.
    EXPECT_EQ(countOf(log.text(), "'samples' holds Int32 elements"), 1);
}

TEST(ComplexIorPresets, ColoursByExactName) {
    EXPECT_EQ(kn::complexIorPresetColor("gold"), (ks::Rgba{0.982, 0.624, 0.227, 1}));
    EXPECT_EQ(kn::complexIorPresetColor("soda_lime_bronze"), (ks::Rgba{0.73, 0.44, 0.1, 1}));
    // A listed colour may equal the fallback: this is the same grey that an unknown or an empty
    // name receives, so grey alone does not tell whether a name was found.
    EXPECT_EQ(kn::complexIorPresetColor("zeonexE48R"), (ks::Rgba{0.5, 0.5, 0.5, 1}));
    EXPECT_EQ(kn::complexIorPresetColor("propane"), (ks::Rgba{0.3, 0.3, 0.3, 1}));
    // The lookup is case sensitive, so "Gold" is unknown and gets the fallback although "gold" has
    // a colour.
    EXPECT_EQ(kn::complexIorPresetColor("Gold"), (ks::Rgba{0.5, 0.5, 0.5, 1}));
    EXPECT_EQ(kn::complexIorPresetColor(""), (ks::Rgba{0.5, 0.5, 0.5, 1}));
}

}  // namespace
}  // namespace korvel_test
