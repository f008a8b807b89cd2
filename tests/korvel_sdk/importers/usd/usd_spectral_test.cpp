/*
 * Covers measured spectral data in two layers. The first tests hand plain float arrays to the
 * table readers and check the pairs of wavelength and value, the messages for bad sizes and the
 * emptied output after a failure. The last test authors the same kinds of table as sg: attributes
 * on preview surfaces and checks which nodes the import builds from them: a spectrum, a complex
 * ior or a thin film, attached to a dielectric or a conductor. Wavelengths go in as metres and
 * come out in nanometres.
 */
#include "korvel_sdk/importers/usd/usd_spectral.h"

#include <string>

#include "../../os_test_support.h"
#include "usd_material_test_util.h"

namespace korvel_usd_import_test {
namespace {

// Counts up from first, so that an element out of place shows in a comparison: values(5) is 1, 2,
// 3, 4, 5.
usd::Array<float> values(int count, float first = 1.0f) {
    usd::Array<float> v;
    for (int i = 0; i < count; ++i) v.push_back(first + float(i));
    return v;
}

TEST(UsdSpectralTables, UsSpectrum) {
    SpectralPairs pairs;
    ASSERT_TRUE(readUsSpectrum(3.8e-7f, 7.8e-7f, values(5), pairs));
    ASSERT_EQ(pairs.size(), 5u);
    for (int i = 0; i < 5; ++i) {
        // Both ends belong to the range: 400 nm over 5 - 1 steps is 100, which puts the last value
        // at 780. The tolerance absorbs the single precision of the limits.
        EXPECT_NEAR(pairs[i].x, 380.0 + 100.0 * i, 1e-4) << i;
        EXPECT_EQ(pairs[i].y, 1.0 + i);
    }
    LogCapture log;
    // pairs still holds the five entries of the call above, so the check for empty shows that a
    // failed read clears its output.
    EXPECT_FALSE(readUsSpectrum(3.8e-7f, 7.8e-7f, values(4), pairs));
    EXPECT_TRUE(pairs.empty());
    EXPECT_TRUE(log.contains("USD: us spectral values array must have at least 5 elements."));
}

TEST(UsdSpectralTables, NkSpectra) {
    SpectralPairs n, k;
    const usd::Array<float> acs = values(10);
    ASSERT_TRUE(readNkSpectra(4e-7f, 8e-7f, 1.7f, {}, acs, n, k));
    ASSERT_EQ(n.size(), 10u);
    ASSERT_EQ(k.size(), 10u);
    for (int i = 0; i < 10; ++i) {
        // The step is the range over the count: the last pair stops short of 800 nm.
        EXPECT_NEAR(n[i].x, 400.0 + 40.0 * i, 1e-4) << i;
        // With no refraction coefficients, the scalar index is repeated for each wavelength of the
        // absorption table.
        EXPECT_EQ(n[i].y, double(1.7f));
        // Each coefficient is scaled by its own wavelength, so k does not simply follow acs: the
        // first is 1 x 400 times the factor, the second 2 x 440 times it.
        EXPECT_NEAR(k[i].y, acs[i] * k[i].x * 7.957747154594768e-11, 1e-20);
    }
    // Given refraction coefficients become indices the same way.
    ASSERT_TRUE(readNkSpectra(4e-7f, 8e-7f, 1.7f, values(5, 1e6f), values(5), n, k));
    EXPECT_NEAR(n[0].y, 1e6 * n[0].x * 7.957747154594768e-11, 1e-12);

    struct Case {
        // No refraction coefficients at all is a valid input, so the first row fails on acs alone.
        // Four of them are neither none nor enough, so the second row fails on rcs although its
        // acs are fine.
        int rcs;
        int acs;
        const char* message;
    } const cases[] = {
        {0, 4, "USD: acs (K) spectral values array must have at least 5 elements."},
        {4, 5, "USD: rcs (N) spectral values array must have at least 5 elements."},
    };
    for (const Case& c : cases) {
        LogCapture log;
        EXPECT_FALSE(readNkSpectra(4e-7f, 8e-7f, 1.5f, values(c.rcs), values(c.acs), n, k));
        // Both outputs are emptied even when only one of the tables is too short.
        EXPECT_TRUE(n.empty() && k.empty());
        EXPECT_TRUE(log.contains(c.message)) << c.message;
    }
}

TEST(UsdSpectralTables, RowsByColumns) {
    SpectralPairs pairs;
    ASSERT_TRUE(readSpectralTable(3, 2, 4e-7f, 6e-7f, values(6), pairs));
    ASSERT_EQ(pairs.size(), 6u);
    // A row stands for one wavelength and its columns share it. Three rows give a step of 200 / (3
    // - 1) = 100, so the values at i = 2 and i = 3 both lie at 500.
    const double wavelengths[] = {400, 400, 500, 500, 600, 600};
    for (int i = 0; i < 6; ++i) {
        EXPECT_NEAR(pairs[i].x, wavelengths[i], 1e-4) << i;
        EXPECT_EQ(pairs[i].y, 1.0 + i);
    }
    // A single row lies at the start.
    ASSERT_TRUE(readSpectralTable(1, 5, 4e-7f, 6e-7f, values(5), pairs));
    // A step over rows - 1 would divide by zero for one row, so all five columns are expected at
    // 400.
    for (const Vec2& p : pairs) EXPECT_NEAR(p.x, 400.0, 1e-4);

    struct Case {
        // The first row is consistent, 2 x 2 = 4, and fails only on the minimum of five. The
        // second has enough values but would need 3 x 4 = 12.
        int rows;
        int columns;
        int count;
        const char* message;
    } const cases[] = {
        {2, 2, 4, "USD: erc/irc/tc spectral values arrays must have at least 5 elements."},
        {3, 4, 11, "USD: erc/irc/tc row/col/spectral values mismatch (3/4/11)."},
    };
    for (const Case& c : cases) {
        LogCapture log;
        EXPECT_FALSE(readSpectralTable(c.rows, c.columns, 4e-7f, 6e-7f, values(c.count), pairs));
        EXPECT_TRUE(pairs.empty());
        EXPECT_TRUE(log.contains(c.message)) << c.message;
    }
}

TEST(UsdSpectralTables, NkTextAndBuffers) {
    const SpectralPairs n = {{400, 1.5}, {500, 1.25}};
    const SpectralPairs k = {{400, 0.5}};
    EXPECT_EQ(text(nkText("# first", n, k)),
              "# first\n# ----------------\nw\tn\n400\t1.5\n500\t1.25\n\nw\tn\n400\t0.5\n\n");
    // The reference points into the vector's own storage instead of copying it, so the vector must
    // outlive the reference. One pair is two doubles, hence the stride of 16.
    const hl::BufRef ref = pairsBuffer(n);
    EXPECT_EQ(ref.type, hl::DataType::Vec2d);
    EXPECT_EQ(ref.count, 2u);
    EXPECT_EQ(ref.stride, 16u);
    EXPECT_EQ(ref.offset, 0u);
    EXPECT_EQ(ref.ptr, n.data());
    // data() of an empty vector need not be null, so the null pointer is something pairsBuffer
    // itself has to provide.
    EXPECT_EQ(pairsBuffer({}).ptr, nullptr);
    EXPECT_EQ(pairsBuffer({}).count, 0u);
}

// Writes a USD array literal; floats(2) gives [0.500000, 0.510000].
std::string floats(int count) {
    std::string s = "[";
    for (int i = 0; i < count; ++i) s += (i ? ", " : "") + std::to_string(0.5 + 0.01 * i);
    return s + "]";
}

// Writes the attributes of one table, named after it. With rows left at 0 the row and column
// counts are omitted, as for us and acs, which are plain lists over the wavelength range.
std::string set(const char* name, int count, int rows = 0, int columns = 0) {
    std::string s = "    float sg:" + std::string(name) +
                    "_start_wavelength = 4e-7\n    float sg:" + name +
                    "_end_wavelength = 8e-7\n    float[] sg:" + name +
                    "_spectral_values = " + floats(count) + "\n";
    if (rows)
        s += "    int sg:" + std::string(name) + "_num_rows = " + std::to_string(rows) +
             "\n    int sg:" + name + "_num_columns = " + std::to_string(columns) + "\n";
    return s;
}

// The scalar sg:ior is on each material, so a test can tell whether spectral data took its place.
std::string measured(const char* name, const std::string& type, const std::string& sets) {
    return "def Material \"" + std::string(name) +
           "\" {\n  def Shader \"S\" {\n    uniform token info:id = \"UsdPreviewSurface\"\n"
           "    string sg:type = \"" +
           type + "\"\n    float sg:ior = 1.6\n" + sets + "  }\n}\n";
}

TEST(UsdSpectralMaterials, DielectricsAndConductors) {
    // The tables differ in shape, 3 x 2, 2 x 3 and 1 x 5, so that mixing up rows and columns, or
    // one table with another, shows in the checks on the film.
    const std::string films = set("erc", 6, 3, 2) + set("irc", 6, 2, 3) + set("tc", 5, 1, 5);
    MaterialImport in("#usda 1.0\n" + measured("Glass", "Dielectric", set("us", 5) + films) +
                      measured("Nk", "dielectric", set("acs", 10)) +
                      measured("Bad", "dielectric",
                               set("erc", 11, 3, 4) + set("irc", 6, 2, 3) + set("tc", 5, 1, 5)) +
                      measured("Partial", "dielectric", set("irc", 6, 2, 3) + set("tc", 5, 1, 5)) +
                      measured("Metal", "conductor", set("us", 5) + set("acs", 10)) +
                      measured("NkMetal", "conductor", set("acs", 10)) +
                      measured("Other", "metal", set("us", 5)));

    Node glass = in.material("/Glass");
    ASSERT_TRUE(glass);
    // The type is authored as "Dielectric" here and as "dielectric" on Nk: case does not matter.
    EXPECT_EQ(text(glass.type()), "dielectric");
    EXPECT_EQ(glass.input("ior").asReal(false), double(1.6f));
    Node spectrum = in.node("t_Glass_S_spectrum");
    ASSERT_TRUE(spectrum);
    EXPECT_EQ(text(spectrum.displayName()), "Glass Spectrum");
    EXPECT_EQ(spectrum.input("points").asBuffer(false).count, 5u);
    EXPECT_EQ(source(glass.input("transmittance")), "t_Glass_S_spectrum.outColor");
    // The film is reached through the glass, and its tables sit one node further on, in
    // t_Glass_S_tf_ior.
    Node film = glass.input("thinFilm").asNode();
    ASSERT_TRUE(film);
    EXPECT_EQ(text(film.id()), "t_Glass_S_tf");
    EXPECT_EQ(source(film.input("ior")), "t_Glass_S_tf_ior.outAverage");
    Node filmIor = in.node("t_Glass_S_tf_ior");
    EXPECT_EQ(filmIor.input("ircCols").asUInt(false), 3u);
    EXPECT_EQ(filmIor.input("ercData").asBuffer(false).count, 6u);
    EXPECT_EQ(filmIor.input("tcData").asBuffer(false).count, 5u);
    // Glass has no acs table, so it keeps the scalar ior and gets no node for N/K data.
    EXPECT_FALSE(in.node("t_Glass_S_ior"));

    Node nk = in.material("/Nk");
    EXPECT_EQ(source(nk.input("ior")), "t_Nk_S_ior.outAverage");
    Node complexIor = in.node("t_Nk_S_ior");
    EXPECT_EQ(text(complexIor.displayName()), "Nk (N/K)");
    EXPECT_EQ(text(complexIor.input("type").asString(false)), "data");
    // Only acs is authored, yet N has ten entries as well, one for each absorption value.
    EXPECT_EQ(complexIor.input("iorN").asBuffer(false).count, 10u);
    EXPECT_TRUE(text(complexIor.input("data").asString(false))
                    .starts_with("# This data will have no effect, as N/K data are directly "
                                 "embedded.\n# ----------------\nw\tn\n400"));

    {
        LogCapture log;
        // The message names the table and its attributes, unlike the one readSpectralTable gives
        // for the same sizes. The material itself still imports, without a film.
        EXPECT_FALSE(in.material("/Bad").input("thinFilm").asNode());
        EXPECT_TRUE(
            log.contains("USD: erc num_rows (3) x num_columns (4) != num spectral values (11)"));
    }
    // Partial has irc and tc but no erc, and the two alone make no film.
    EXPECT_FALSE(in.material("/Partial").input("thinFilm").asNode());
    EXPECT_FALSE(in.node("t_Partial_S_tf"));

    // A conductor takes the spectrum over N/K, N/K when it has only that.
    Node metal = in.material("/Metal");
    EXPECT_EQ(text(metal.type()), "conductor");
    EXPECT_EQ(source(metal.input("reflectance")), "t_Metal_S_spectrum.outColor");
    EXPECT_FALSE(in.node("t_Metal_S_ior"));
    EXPECT_EQ(metal.input("roughness").asReal(false), 50.0);
    Node nkMetal = in.material("/NkMetal");
    EXPECT_EQ(source(nkMetal.input("reflectance")), "t_NkMetal_S_ior.outColor");
    EXPECT_TRUE(text(in.node("t_NkMetal_S_ior").input("data").asString(false))
                    .starts_with("# This data will have no effect, as N/K data are embedded.\n"));

    // A type that is neither dielectric nor conductor leaves an ordinary surface, even with a
    // complete us table.
    EXPECT_EQ(text(in.material("/Other").type()), "uber");
}

}  // namespace
}  // namespace korvel_usd_import_test
