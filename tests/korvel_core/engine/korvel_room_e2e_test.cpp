// The room of the speed comparison rendered end to end through the engine object: the scene
// file, the solvers, the render preparation, the start with its space partition, the CPU solver
// to its sample limit, and the pass image written as a file.
#include <OpenImageIO/imageio.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "korvel/core/engine/korvel.h"
#include "korvel/core/engine/solver_old.h"
#include "room_run.h"

namespace korvel_engine_test {
namespace {

using hl::korvel::Korvel;
using korvel_room_run::EndWatch;
using korvel_room_run::RoomSettings;

constexpr std::chrono::seconds kRenderLimit(300);

struct Pixels {
    int width = 0, height = 0, channels = 0;
    std::vector<float> data;

    float at(int x, int y, int c) const { return data[(size_t(y) * width + x) * channels + c]; }
    /// Mean of channel c over the (2r+1)² block around (x, y).
    float mean(int x, int y, int c, int r = 2) const {
        double sum = 0;
        for (int dy = -r; dy <= r; ++dy)
            for (int dx = -r; dx <= r; ++dx) sum += at(x + dx, y + dy, c);
        return float(sum / ((2 * r + 1) * (2 * r + 1)));
    }
};

Pixels readImage(const std::string& path) {
    Pixels p;
    auto in = OIIO::ImageInput::open(path);
    if (!in) return p;
    const OIIO::ImageSpec& spec = in->spec();
    p.width = spec.width;
    p.height = spec.height;
    p.channels = spec.nchannels;
    p.data.resize(size_t(p.width) * p.height * p.channels);
    if (!in->read_image(0, 0, 0, p.channels, OIIO::TypeDesc::FLOAT, p.data.data())) p.data.clear();
    return p;
}

/// Mean over pixels and colour channels of (x - ref)² / (ref² + 0.01).
double relMse(const Pixels& image, const Pixels& reference) {
    double sum = 0;
    size_t n = 0;
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            for (int c = 0; c < 3; ++c) {
                const double r = reference.at(x, y, c), d = image.at(x, y, c) - r;
                sum += d * d / (r * r + 0.01);
                ++n;
            }
        }
    }
    return n ? sum / double(n) : 0.0;
}

class RoomE2E : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        std::string base = testing::TempDir();
        while (!base.empty() && base.back() == '/') base.pop_back();
        std::string tmpl = base + "/roomXXXXXX";
        folder = new std::string(mkdtemp(tmpl.data()));
        ksx = new std::string(korvel_room_run::makeRoom(KORVEL_ROOM, *folder));
    }
    static void TearDownTestSuite() {
        delete folder;
        delete ksx;
    }
    void SetUp() override { ASSERT_FALSE(ksx->empty()) << "the room program failed"; }

    /// Renders the room with `s` to its end and writes the beauty pass to `file` in the
    /// folder; the written path.
    std::string render(const RoomSettings& s, const std::string& file, uint64_t bitDepth,
                       const char* colourSpace, EndWatch& watch) {
        hl::korvel_sdk::Scene sdk;
        EXPECT_TRUE(korvel_room_run::loadRoom(sdk, *ksx, s, *folder));
        Korvel korvel;
        EXPECT_TRUE(korvel_room_run::startRender(korvel, sdk, &watch, 11));
        EXPECT_TRUE(watch.waitForEnd(kRenderLimit));
        const std::string path = *folder + "/" + file;
        EXPECT_TRUE(korvel.writeImage("beautyPass", path.c_str(), bitDepth, colourSpace));
        korvel.unsubscribe(&watch);
        return path;
    }

    static std::string* folder;
    static std::string* ksx;
};

std::string* RoomE2E::folder = nullptr;
std::string* RoomE2E::ksx = nullptr;

TEST_F(RoomE2E, RendersToAPngThroughTheEngineObject) {
    EndWatch watch;
    RoomSettings s;
    s.resolution = 128;
    s.samples = 16;
    const Pixels image = readImage(render(s, "room_explicit.png", 8, "sRGB", watch));
    EXPECT_TRUE(watch.errors.empty()) << watch.errors.front();
    ASSERT_EQ(image.width, 128);
    ASSERT_EQ(image.height, 128);
    ASSERT_GE(image.channels, 3);

    // The end of the render wrote the pass's own output file as well.
    const Pixels saved = readImage(*folder + "/room.png");
    EXPECT_EQ(saved.width, 128);

    // The red wall on the left, the green one on the right, the grey sphere between them.
    const float red[3] = {image.mean(20, 64, 0), image.mean(20, 64, 1), image.mean(20, 64, 2)};
    const float green[3] = {image.mean(107, 64, 0), image.mean(107, 64, 1),
                            image.mean(107, 64, 2)};
    const float sphere[3] = {image.mean(64, 70, 0), image.mean(64, 70, 1), image.mean(64, 70, 2)};
    EXPECT_GT(red[0], 1.5f * red[1]);
    EXPECT_GT(red[0], 1.5f * red[2]);
    EXPECT_GT(green[1], 1.2f * green[0]);
    EXPECT_GT(green[1], 1.5f * green[2]);
    EXPECT_GT(sphere[0], 0.05f);
    EXPECT_LT(std::fabs(sphere[0] - sphere[1]), 0.2f * sphere[0]);

    // The awaited partition build told its progress, ever growing, up to complete.
    ASSERT_FALSE(watch.partitionProgress.empty());
    double last = -1;
    for (const auto& p : watch.partitionProgress) {
        EXPECT_EQ(std::string(p.info().buf()), "Space Partition");
        EXPECT_GE(p.progress(), last);
        last = p.progress();
    }
}

TEST_F(RoomE2E, DenoisingAtTheEndHalvesTheError) {
    RoomSettings s;
    s.resolution = 64;
    s.samples = 1024;
    EndWatch referenceWatch, noisyWatch, denoisedWatch;
    const Pixels reference = readImage(render(s, "reference.exr", 32, "linear", referenceWatch));
    s.samples = 8;
    const Pixels noisy = readImage(render(s, "noisy.exr", 32, "linear", noisyWatch));
    s.denoise = "atEnd";
    const Pixels denoised = readImage(render(s, "denoised.exr", 32, "linear", denoisedWatch));
    for (const Pixels* p : {&reference, &noisy, &denoised}) {
        ASSERT_EQ(p->width, 64);
        ASSERT_EQ(p->height, 64);
    }
    const double noisyError = relMse(noisy, reference);
    const double denoisedError = relMse(denoised, reference);
    EXPECT_GT(noisyError, 0.0);
    EXPECT_LE(denoisedError, 0.5 * noisyError)
        << "relMSE noisy " << noisyError << ", denoised " << denoisedError;
}

// A render that would run for long, ended by a stop, an abort or the engine object's end.
TEST_F(RoomE2E, StopAbortAndDestructionEndARunningRender) {
    enum class End { Stop, Abort, Destroy };
    for (const End end : {End::Stop, End::Abort, End::Destroy}) {
        SCOPED_TRACE(int(end));
        RoomSettings s;
        s.resolution = 64;
        s.samples = 1000000;
        hl::korvel_sdk::Scene sdk;
        ASSERT_TRUE(korvel_room_run::loadRoom(sdk, *ksx, s, *folder));
        EndWatch watch;
        auto korvel = std::make_unique<Korvel>();
        ASSERT_TRUE(korvel_room_run::startRender(*korvel, sdk, &watch, 3));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_FALSE(watch.waitForEnd(std::chrono::seconds(0)));
        if (end == End::Destroy) {
            korvel.reset();
        } else {
            korvel->stop(true, end == End::Abort);
            EXPECT_EQ(korvel->runner.state, Korvel::Runner::Finished);
            EXPECT_TRUE(korvel->solvers.front()->hasEnded());
            korvel->unsubscribe(&watch);
        }
        EXPECT_TRUE(watch.waitForEnd(std::chrono::seconds(0)));
        EXPECT_TRUE(watch.errors.empty()) << watch.errors.front();
    }
}

}  // namespace
}  // namespace korvel_engine_test
