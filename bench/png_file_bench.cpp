// An 8-bit PNG file of the room's size, as a render writes it at the end: through the image
// library in one piece, or filtered and deflated in strips on the TBB workers.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

#include "hl/random.h"
#include "korvel/core/ksi/png_file.h"
#include "korvel_sdk/services/image_io.h"

namespace {

using namespace hl::korvel;
using hl::korvel_sdk::impl::ImagePixelType;
using hl::korvel_sdk::impl::ImageWriteRequest;
using hl::korvel_sdk::impl::ImageWriteResult;

// A smooth gradient under dithering noise, opaque, like a rendered and dithered image.
std::vector<uint8_t> renderLikePixels(int width, int height) {
    std::vector<uint8_t> p(size_t(width) * height * 4);
    // The fixed seed gives both benchmarks the same pixels, so their compression work can be
    // compared.
    hl::PcgRng rng(3, 9);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            uint8_t* px = p.data() + (size_t(y) * width + x) * 4;
            for (int c = 0; c < 3; ++c) {
                // Keeps the sum inside a byte. At 512 x 512 the largest v is in the last pixel's
                // blue: (511 + 511 * 3) / (512 + 3 * 512) = 2044 / 2048, so the gradient stays
                // under 200 and the noise adds at most 40.
                const float v = float(x + y * (c + 1)) / float(width + 3 * height);
                px[c] = uint8_t(200.0f * v + 40.0f * rng.uniformFloat());
            }
            px[3] = 255;
        }
    }
    return p;
}

void writePng(benchmark::State& state, bool strips) {
    const hl::korvel_sdk::impl::ImageIoApi* io = hl::korvel_sdk::impl::imageIo();
    if (!io) {
        state.SkipWithError("no image library");
        return;
    }
    const int width = 512, height = 512;
    const std::vector<uint8_t> pixels = renderLikePixels(width, height);
    // A name of its own for either writer keeps one benchmark from overwriting or removing the
    // other's file.
    const std::string path =
        (std::filesystem::temp_directory_path() / (strips ? "bench_strips.png" : "bench_lib.png"))
            .string();
    ImageWriteRequest request;
    // The path and pixel pointers refer to locals declared before the loop, so they stay valid for
    // all the writes.
    request.path = path.c_str();
    request.width = width;
    request.height = height;
    request.channels = 4;
    request.fileType = request.bufferType = ImagePixelType::UInt8;
    request.pixels = pixels.data();
    request.attributes = {{"Software", "Korvel"}, {"oiio:ColorSpace", "sRGB"}};
    for (auto _ : state) {
        std::string error;
        const ImageWriteResult r =
            strips ? writePngFile(request, error) : io->writeImage(request, error);
        if (r != ImageWriteResult::Written) state.SkipWithError(error.c_str());
    }
    // Runs after the loop, so deleting the file is not timed.
    std::filesystem::remove(path);
    state.SetItemsProcessed(state.iterations() * int64_t(width) * height);
}

void BM_PngLibrary_512(benchmark::State& state) { writePng(state, false); }
void BM_PngStrips_512(benchmark::State& state) { writePng(state, true); }
// Wall time is needed for the comparison: the strips are deflated on worker threads, whose work
// the calling thread's CPU time would miss.
BENCHMARK(BM_PngLibrary_512)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PngStrips_512)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
