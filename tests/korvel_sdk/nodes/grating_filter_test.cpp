// The grating filter: its line patterns, the thick-line rule and the image it hands out.
#include <cmath>
#include <cstring>
#include <vector>

#include "hl/random.h"
#include "node_test_util.h"

namespace korvel_test {
namespace {

using hl::math::Rgb8;

// Prepares gratingFilter nodes and checks, pixel by pixel, the square RGB8 image that their
// outBuffer output hands out. A test sets inputs, runs nodePrep and then reads through image().
// That buffer still belongs to the node, so pixels that must survive a later Prep are copied out
// with bytes(). Pixel positions are worked out from the pixel count alone, which holds only for
// square images. Two tests skip the node and draw single thick lines straight into a GratingImage.
class GratingFilter : public NodeLibTest {
protected:
    // The count starts at 99 so that an empty image has to be reported by writing 0, not by
    // leaving the struct untouched. Type and stride are expected even when there are no pixels.
    hl::BufRef image(const ks::Node& n) {
        hl::BufRef b;
        b.count = 99;
        EXPECT_TRUE(eval(gratingFilterEval, n, "outBuffer", &b));
        EXPECT_EQ(b.type, hl::DataType::Rgb8);
        EXPECT_EQ(b.stride, 3u);
        EXPECT_FALSE(b.takeOwnership);
        return b;
    }
    static uint32_t side(const hl::BufRef& b) { return uint32_t(std::lround(std::sqrt(b.count))); }
    // Rows are packed, so pixel (x, y) starts at byte 3 * (y * side + x). The three channels must
    // agree, which lets one byte stand for the pixel. x and y must be below side(b).
    static uint8_t at(const hl::BufRef& b, uint32_t x, uint32_t y) {
        const auto* p = static_cast<const uint8_t*>(b.ptr) + 3 * (uint64_t(y) * side(b) + x);
        EXPECT_TRUE(p[0] == p[1] && p[1] == p[2]);
        return p[0];
    }
    static std::vector<uint8_t> bytes(const hl::BufRef& b) {
        const auto* p = static_cast<const uint8_t*>(b.ptr);
        return std::vector<uint8_t>(p, p + 3 * b.count);
    }
    // Each setter is expected to accept its value, even one the node later refuses, because the
    // values are judged in nodePrep.
    ks::Node grating(const char* type, uint64_t resolution, uint64_t thickness = 1,
                     uint64_t spacing = 128) {
        ks::Node n = make("gratingFilter", "");
        EXPECT_TRUE(n.input("type").setString(type));
        EXPECT_TRUE(n.input("resolution").setUInt(resolution));
        EXPECT_TRUE(n.input("lineThickness").setUInt(thickness));
        EXPECT_TRUE(n.input("lineSpacing").setUInt(spacing));
        EXPECT_TRUE(n.nodePrep());
        return n;
    }
    // The rows of column x (or columns of row y) that are not white.
    static std::vector<uint32_t> darkInColumn(const hl::BufRef& b, uint32_t x) {
        std::vector<uint32_t> ys;
        for (uint32_t y = 0; y < side(b); ++y)
            if (at(b, x, y) != 255) ys.push_back(y);
        return ys;
    }
};

TEST_F(GratingFilter, DefaultsDrawTheSixPointGrid) {
    ks::Node n = make("gratingFilter", "g");
    // Before the first Prep: an empty image.
    hl::BufRef b = image(n);
    EXPECT_EQ(b.ptr, nullptr);
    EXPECT_EQ(b.count, 0u);
    ASSERT_TRUE(n.nodePrep());
    b = image(n);
    ASSERT_EQ(b.count, 4096u * 4096u);
    // Mismatches are summed and checked once, which avoids a separate expectation for each of the
    // 16,777,216 pixels.
    uint64_t wrong = 0;
    for (uint32_t y = 0; y < 4096; ++y) {
        for (uint32_t x = 0; x < 4096; ++x) {
            // Rows, columns and one family of diagonals share the spacing of 128. The difference
            // is taken signed, so pixels below the main diagonal work too: x = 2, y = 130 gives
            // -128, whose remainder is 0.
            const bool line = y % 128 == 0 || x % 128 == 0 || (int64_t(x) - y) % 128 == 0;
            const auto* p = static_cast<const uint8_t*>(b.ptr) + 3 * (uint64_t(y) * 4096 + x);
            wrong += p[0] != (line ? 0 : 255) || p[1] != p[0] || p[2] != p[0];
        }
    }
    EXPECT_EQ(wrong, 0u);
    EXPECT_EQ(at(b, 4095, 128), 0);   // rows reach the last column
    EXPECT_EQ(at(b, 4095, 4095), 0);  // the main diagonal to the last corner

    // The grey of the lines follows the opacity.
    for (const auto& [opacity, grey] : {std::pair{0.0, 255}, {50.0, 127}, {100.0, 0}}) {
        ASSERT_TRUE(n.input("opacity").setReal(opacity));
        ASSERT_TRUE(n.nodePrep());
        b = image(n);
        // (5, 0) lies on a row and (5, 5) on the main diagonal, while (5, 6) is on no line and
        // must stay white. Opacity 50 gives 127, the whole part of 127.5.
        EXPECT_EQ(at(b, 5, 0), grey) << opacity;
        EXPECT_EQ(at(b, 5, 5), grey) << opacity;
        EXPECT_EQ(at(b, 5, 6), 255) << opacity;
    }
}

TEST_F(GratingFilter, ParallelAndStarSizes) {
    ks::Node parallel = grating("parallel", 1000);
    hl::BufRef b = image(parallel);
    ASSERT_EQ(side(b), 1000u);
    std::vector<uint32_t> rows;
    // The rows are 0, 128 and so on up to 896, since 1024 lies outside an image of side 1000.
    for (uint32_t y = 0; y < 1000; y += 128) rows.push_back(y);
    EXPECT_EQ(darkInColumn(b, 999), rows);
    EXPECT_EQ(darkInColumn(b, 0), rows);  // no columns
    // A star image asked for at 1000 comes out with side 1024, eight whole spacings of 128,
    // whereas the parallel one above keeps 1000.
    EXPECT_EQ(image(grating("4star", 1000)).count, 1024u * 1024u);
    // Resolution 0: no pixels.
    b = image(grating("8star", 0));
    EXPECT_EQ(b.count, 0u);
}

TEST_F(GratingFilter, ThicknessOfAxisAndDiagonalLines) {
    const std::vector<uint8_t> thin = bytes(image(grating("4star", 1024, 1)));
    EXPECT_EQ(bytes(image(grating("4star", 1024, 4))), thin);
    const struct {
        uint64_t thickness;
        // Dark rows per line, three fewer than the thickness: 8 gives 5 and 16 gives 13. Thickness
        // 4 would give 1, in line with the match to the thin image above.
        uint32_t band;
    } rows[] = {{8, 5}, {16, 13}};
    for (const auto& row : rows) {
        const hl::BufRef b = image(grating("parallel", 1024, row.thickness));
        const std::vector<uint32_t> dark = darkInColumn(b, 500);
        std::vector<uint32_t> expected;
        // A band of 5 around row 128 covers 126 to 130. Around row 0 the rows -2 and -1 fall off
        // the image, leaving 0 to 2, hence the signed y.
        for (uint32_t s = 0; s < 1024; s += 128)
            for (int64_t y = int64_t(s) - row.band / 2; y <= int64_t(s) + row.band / 2; ++y)
                if (y >= 0) expected.push_back(uint32_t(y));
        EXPECT_EQ(dark, expected) << row.thickness;
    }
    // 45-degree lines, across a column: 3, 7 and 19 pixels.
    for (const auto& [thickness, across] : {std::pair{4.0f, 3u}, {8.0f, 7u}, {16.0f, 19u}}) {
        kn::GratingImage img;
        ASSERT_TRUE(img.create({400, 400}));
        // The canvas must be white first, because the count below takes every pixel with r equal
        // to 0 as part of the line.
        std::memset(static_cast<void*>(img.data), 255, 400 * 400 * 3);
        kn::drawThickLine(img, 100, 100, 300, 300, thickness, Rgb8{0, 0, 0});
        uint32_t n = 0;
        // Column 200 is the middle of the line, so the shape of its ends cannot affect the count.
        for (uint32_t y = 0; y < 400; ++y) n += img.data[y * 400 + 200].r == 0;
        EXPECT_EQ(n, across) << thickness;
    }
}

TEST_F(GratingFilter, SteepFallingLinesAreThickenedAcross) {
    auto draw = [](float x0, float x1) {
        kn::GratingImage img;
        EXPECT_TRUE(img.create({200, 400}));
        std::memset(static_cast<void*>(img.data), 255, 200 * 400 * 3);
        kn::drawThickLine(img, x0, 100, x1, 300, 9, Rgb8{0, 0, 0});
        uint32_t n = 0, top = 400, bottom = 0;
        for (uint32_t y = 0; y < 400; ++y) {
            for (uint32_t x = 0; x < 200; ++x) {
                if (img.data[y * 200 + x].r != 0) continue;
                ++n;
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
        return std::tuple{n, top, bottom};
    };
    // The two lines mirror each other about x = 100, so they must cover equally many pixels.
    // Keeping to rows 100 and 300 shows that the thickness is added sideways, not along the line.
    const auto [rising, rTop, rBottom] = draw(90, 110);
    const auto [falling, fTop, fBottom] = draw(110, 90);
    EXPECT_EQ(fTop, 100u);
    EXPECT_EQ(fBottom, 300u);
    EXPECT_EQ(rTop, 100u);
    EXPECT_EQ(rBottom, 300u);
    EXPECT_EQ(falling, rising);
    // Rows 100 to 300 are 201 rows, so this asks for more than five dark pixels per row on
    // average.
    EXPECT_GT(rising, 201u * 5);  // more than one pixel wide
}

TEST_F(GratingFilter, RandomLinesDependOnlyOnSizeAndCount) {
    ks::Node n = grating("random", 1024);
    const std::vector<uint8_t> first = bytes(image(n));
    // The changes pile up on one node, and after each Prep the image must still equal the first
    // one byte for byte.
    for (const char* input : {"opacity", "lineThickness", "lineSpacing"}) {
        if (std::string(input) == "opacity")
            ASSERT_TRUE(n.input(input).setReal(10));
        else
            ASSERT_TRUE(n.input(input).setUInt(16));
        ASSERT_TRUE(n.nodePrep());
        EXPECT_EQ(bytes(image(n)), first) << input;
    }
    // Lines stay 25 pixels inside the border, give or take their thickness (under 10).
    const hl::BufRef b = image(n);
    for (uint32_t y = 0; y < 1024; ++y) {
        for (uint32_t x = 0; x < 1024; ++x) {
            if (x >= 16 && x < 1024 - 18 && y >= 16 && y < 1024 - 18) continue;
            ASSERT_EQ(at(b, x, y), 255) << x << ", " << y;
        }
    }

    // One line: its ends and grey from the first six draws.
    ASSERT_TRUE(n.input("randomLines").setUInt(1));
    ASSERT_TRUE(n.nodePrep());
    const hl::BufRef one = image(n);
    // The draws must be taken in this order: x and y of one end, x and y of the other, then the
    // grey. The sixth is not used here.
    hl::PcgRng rng(1, 1);
    uint32_t r[6];
    for (uint32_t& v : r) v = rng.uniformUInt();
    const float span = 1023.0f - 50.0f;
    auto coordinate = [&](uint32_t v) {
        // The factor is 1 / 2^32, so a draw of 2^31 becomes 0.5 * 973 + 25 = 511.5 and lands on
        // pixel 511.
        return uint32_t(std::trunc(float(v) * 2.3283063e-10f * span + 25.0f));
    };
    const uint8_t grey = uint8_t(float(r[4]) * 5.9371811e-08f);
    // A white line could not be told from the background, and the two checks below would pass
    // without it.
    ASSERT_NE(grey, 255);
    EXPECT_EQ(at(one, coordinate(r[0]), coordinate(r[1])), grey);
    EXPECT_EQ(at(one, coordinate(r[2]), coordinate(r[3])), grey);
}

TEST_F(GratingFilter, RefusedInputsKeepOrEmptyTheImage) {
    ks::Node n = grating("4star", 1024);
    const hl::BufRef before = image(n);
    const std::vector<uint8_t> pixels = bytes(before);
    const struct {
        const char* type;
        uint64_t resolution;
        uint64_t spacing;
        const char* message;
        // True when a refused Prep must leave the earlier image as it was.
        bool keeps;
    } rows[] = {
        {"Parallel", 2048, 128, "Invalid gratingFilter type: Parallel", true},
        {"parallel", 2048, 0, "Invalid gratingFilter line spacing: 0", true},
        {"random", 2048, 0, nullptr, false},
        {"8star", 65000, 128, "Invalid gratingFilter resolution: 65000", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.type);
        // Each row starts again from a good 1024 image, so that keeping it and emptying it can be
        // told apart.
        n = grating("4star", 1024);
        ASSERT_TRUE(n.input("type").setString(row.type));
        ASSERT_TRUE(n.input("resolution").setUInt(row.resolution));
        ASSERT_TRUE(n.input("lineSpacing").setUInt(row.spacing));
        LogCapture log;
        // Prep succeeds even for refused values; the refusal shows only in the log and in the
        // image.
        ASSERT_TRUE(n.nodePrep());
        const hl::BufRef after = image(n);
        if (row.message) {
            EXPECT_EQ(countOf(log.text(), row.message), 1);
        }
        if (row.keeps) {
            EXPECT_EQ(bytes(after), pixels);
        } else if (row.resolution > 8192) {
            // Only the 65000 row gets here: a refused resolution drops the old image, unlike a
            // refused type or spacing.
            EXPECT_EQ(after.count, 0u);
            EXPECT_EQ(after.ptr, nullptr);
        } else {
            // Random lines accept spacing 0, so a new image of 2048 * 2048 pixels replaces the old
            // one.
            EXPECT_EQ(after.count, row.resolution * row.resolution);
        }
    }
    // Another output: false.
    ks::Node other = make("spd", "");
    ks::EvalCtx ctx;
    ctx.setOutput(other.output("outSpectrum").impl());
    ctx.setData(n.data());
    hl::BufRef out;
    EXPECT_FALSE(gratingFilterEval(&ctx, &out));
}

}  // namespace
}  // namespace korvel_test
