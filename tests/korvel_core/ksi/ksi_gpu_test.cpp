/*
 * Compares the GPU image pipeline of the sample buffer with the CPU route, or with values computed
 * in the test, on a flat field whose expected colour is the same at each pixel. A test hands a
 * lambda to onDevice, which enters a child process, builds a Vulkan context and then a sample
 * context on it, and passes both in. The lambda creates a buffer over the context's two sum
 * images, generates an image and reads it back through the display image. AuxKsi steers the
 * denoiser with two flags, which have to be set before an image is generated.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "../gpu/gpu_child.h"
#include "../runtime/log_capture.h"
#include "korvel/core/color/color_conversions.h"
#include "korvel/core/ksi/gpu_image_pipeline.h"
#include "korvel/core/ksi/ksi.h"
#include "korvel/core/tonemap/tone_operators.h"
#include "korvel/core/vantor/cpu/gpu_context.h"

namespace {

using hl::korvel::float3;
using hl::korvel::ImageFloat;
using hl::korvel::ImageFloat3;
using hl::korvel::Reinhard;
using hl::korvel::uint2;
using hl::korvel::VulkanContext;
using hl::korvel::ksi::EnumTonemappingMode;
using hl::korvel::ksi::Ksi;
using hl::korvel::vantor::cpu::GpuContext;

constexpr uint32_t kW = 64, kH = 48, kSamples = 16;
constexpr float3 kColor{0.3f, 0.4f, 0.25f};

// A sample buffer whose denoiser auxiliaries can be switched on, or made too small for the
// image so that the denoiser fails.
class AuxKsi : public Ksi {
public:
    bool aux = false;
    bool broken = false;
    bool buildDenoiseAuxiliaries2x2() override { return fill(); }
    bool buildDenoiseAuxiliaries1x1() override { return fill(); }

private:
    // Returning false tells the caller that there is nothing to denoise with. With broken set, the
    // result is that of shrinking albedo2x to 1 x 1, so the caller is told that auxiliaries exist
    // although their size does not fit the image.
    bool fill() {
        if (!aux) return false;
        if (broken) return albedo2x.create({1, 1});
        std::fill_n(albedo2x.data, size_t(albedo2x.width) * albedo2x.height,
                    float3{0.5f, 0.5f, 0.5f});
        std::fill_n(normal2x.data, size_t(normal2x.width) * normal2x.height, float3{0, 0, 1});
        return true;
    }
};

// The GPU context's sums of a flat field: kSamples samples of kColor per pixel, merged cells at
// the colour's own luminance.
void fillFlatField(GpuContext& g) {
    auto* xyz = static_cast<float*>(g.xyz.staging.mapped);
    // The xyz image takes three floats per pixel and holds sums, so a pixel gets 0.3 * 16 = 4.8,
    // then 6.4 and 4.0. The merged image takes four cells per pixel and holds the plain luminance
    // 0.4, without the factor 16.
    for (uint32_t i = 0; i < kW * kH; ++i) {
        xyz[3 * i] = kColor.x * kSamples;
        xyz[3 * i + 1] = kColor.y * kSamples;
        xyz[3 * i + 2] = kColor.z * kSamples;
    }
    std::fill_n(static_cast<float*>(g.merged.staging.mapped), 4 * kW * kH, kColor.y);
    // The loops wrote to mapped staging memory; the uploads come after them so that the device
    // gets the finished values.
    g.xyz.upload();
    g.merged.upload();
}

// A Vulkan context on the CPU device and a GPU sample context holding the flat field.
struct Device {
    VulkanContext vk;
    std::unique_ptr<GpuContext> g;
    bool make(uint32_t w = kW, uint32_t h = kH) {
        if (!vk.create()) return false;
        g = std::make_unique<GpuContext>(&vk);
        if (!g->create(64, w, h)) return false;
        // fillFlatField writes kW x kH pixels whatever size the context has, so a context of
        // another size is left unfilled.
        if (w == kW && h == kH) fillFlatField(*g);
        return true;
    }
    // The sample context was built with a pointer to vk, so it has to go while vk still exists.
    ~Device() { g.reset(); }
};

// Runs `body` in a child process on the CPU device with a GPU sample context of w x h (holding
// the flat field at kW x kH).
void onDevice(const std::function<void(VulkanContext&, GpuContext&)>& body, uint32_t w = kW,
              uint32_t h = kH) {
    korvel_test::runOnCpuVulkan([&] {
        Device d;
        // A failed assertion returns from this lambda, so body does not run on a half-made device.
        ASSERT_TRUE(d.make(w, h));
        body(d.vk, *d.g);
    });
}

void expectImagesClose(const ImageFloat3& got, const ImageFloat3& want, double tolerance,
                       const std::string& what) {
    ASSERT_EQ(got.width, want.width) << what;
    ASSERT_EQ(got.height, want.height) << what;
    uint32_t wrong = 0;
    for (size_t i = 0; i < size_t(want.width) * want.height; ++i) {
        const float g[3] = {got.data[i].x, got.data[i].y, got.data[i].z};
        const float w[3] = {want.data[i].x, want.data[i].y, want.data[i].z};
        for (int k = 0; k < 3; ++k) {
            // The negated comparison also catches NaN, for which a plain "greater than" would be
            // false. The counter moves for each bad channel, but only the first five are printed;
            // the check after the loop still sees the full number.
            if (!(std::fabs(g[k] - w[k]) <= tolerance) && wrong++ < 5)
                ADD_FAILURE() << what << " pixel " << i << " channel " << k << ": " << g[k]
                              << ", expected " << w[k];
        }
    }
    EXPECT_EQ(wrong, 0u) << what;
}

bool logged(const korvel_test::LogCapture& log, const char* text, int* count = nullptr) {
    int n = 0;
    // This counts messages that contain the text, not occurrences, so a message holding it twice
    // adds one.
    for (const auto& m : log.messages()) n += m.text.find(text) != std::string::npos;
    if (count) *count = n;
    return n > 0;
}

TEST(KsiGpuCpu, DisplayImagesAreThePipelinesMappedMemory) {
    onDevice([](VulkanContext& vk, GpuContext& g) {
        Ksi k;
        ASSERT_TRUE(k.create({kW, kH}, "embedded", &vk, &g.xyz, &g.merged));
        ASSERT_NE(k.gpuPipeline, nullptr);
        EXPECT_EQ(static_cast<void*>(k.display.data), k.gpuPipeline->out1x1.staging.mapped);
        EXPECT_EQ(static_cast<void*>(k.display2x.data), k.gpuPipeline->denoise2x2.staging.mapped);
        // A count of 0 beside a set width and height goes with images that point at the pipeline's
        // staging memory.
        EXPECT_EQ(k.display.count, 0u);
        EXPECT_EQ(k.display2x.count, 0u);
        EXPECT_EQ(k.display.width, kW);
        EXPECT_EQ(k.display2x.height, 2 * kH);
        EXPECT_NE(k.transparency.data, nullptr);
        EXPECT_NE(k.displayRgba8.data, nullptr);

        // The arguments are the begin and end corners, with the end exclusive: the size is 40 - 8
        // = 32 by 30 - 4 = 26, and outRegion keeps the end corner.
        k.setGpuRegion({8, 4}, {40, 30});
        EXPECT_EQ(k.gpuPipeline->beginRegion.x, 8u);
        EXPECT_EQ(k.gpuPipeline->outRegion.y, 30u);
        EXPECT_EQ(k.gpuPipeline->sizeRegion.x, 32u);
        EXPECT_EQ(k.gpuPipeline->sizeRegion.y, 26u);

        // Created again, and released: the views go with the pipeline.
        ASSERT_TRUE(k.create({kW, kH}, "none", &vk, &g.xyz, &g.merged));
        k.release();
        EXPECT_EQ(k.gpuPipeline, nullptr);
        EXPECT_EQ(k.display.data, nullptr);
        EXPECT_EQ(k.display2x.data, nullptr);
    });
}

TEST(KsiGpuCpu, ProductionImagesMatchTheCpuRoute) {
    onDevice([](VulkanContext& vk, GpuContext& g) {
        AuxKsi gpu, cpu;
        ASSERT_TRUE(gpu.create({kW, kH}, "none", &vk, &g.xyz, &g.merged));
        // The null context and images give this buffer no GPU side, which makes it the reference
        // for the CPU route.
        ASSERT_TRUE(cpu.create({kW, kH}, "none", nullptr, nullptr, nullptr));
        ASSERT_TRUE(cpu.createPool(2));
        ImageFloat3 color;
        ASSERT_TRUE(color.create({kW, kH}));
        // The CPU route is handed kColor itself, while the GPU context holds sums 16 times as
        // large; both have to end in the same image.
        std::fill_n(color.data, kW * kH, kColor);
        ImageFloat luminance;
        ASSERT_TRUE(luminance.create({2 * kW, 2 * kH}));
        std::fill_n(luminance.data, 4 * kW * kH, kColor.y);
        Reinhard tm;
        tm.exposure = 1.5f;
        const float exposure = 1.25f;

        for (const bool aux : {false, true}) {
            for (const bool preview : {true, false}) {
                const std::string what = std::string(preview ? "preview" : "final") +
                                         (aux ? " with auxiliaries" : " without auxiliaries");
                gpu.aux = cpu.aux = aux;
                // Clearing the image first keeps the result of the previous round from passing for
                // this one.
                std::fill_n(gpu.display.data, kW * kH, float3{});
                gpu.generateImageFromPRO_GPU(false, tm, exposure, preview);
                cpu.generateImageFromPRO_CPU(false, tm, color, luminance, {0, 0}, {kW, kH},
                                             exposure, EnumTonemappingMode::limitToOne, preview);
                // Two black images would also match, so the reference has to be visibly lit.
                EXPECT_GT(cpu.display.data[0].y, 0.1f) << what;
                expectImagesClose(gpu.display, cpu.display, 1e-4, what);
            }
        }
    });
}

TEST(KsiGpuCpu, InteractiveImageAndDownload) {
    onDevice([](VulkanContext& vk, GpuContext& g) {
        Ksi k;
        ASSERT_TRUE(k.create({kW, kH}, "none", &vk, &g.xyz, &g.merged));
        Reinhard tm;
        const float exposure = 0.1f;
        k.setGpuRegion({0, 0}, {kW, kH});
        // This route applies the exposure to the sums directly. At 0.1 the colour that gets
        // tone-mapped is 0.3 * 16 * 0.1 = 0.48, then 0.64 and 0.4.
        k.generateImageFromIPR_GPU(tm, exposure);
        // The region is tone-mapped on the device only.
        EXPECT_EQ(k.display.data[0].x, 0.0f);
        k.downloadDisplay();
        float3 mapped;
        tm.map(mapped, {kColor.x * kSamples * exposure, kColor.y * kSamples * exposure,
                        kColor.z * kSamples * exposure});
        // The expected value follows the order tone map in XYZ, convert to linear sRGB, then limit
        // to 0..1; limiting before the conversion would give other colours.
        const float3 rgb = hl::korvel::xyzToLinearSrgb(mapped);
        ImageFloat3 want;
        ASSERT_TRUE(want.create({kW, kH}));
        std::fill_n(want.data, kW * kH,
                    float3{std::clamp(rgb.x, 0.0f, 1.0f), std::clamp(rgb.y, 0.0f, 1.0f),
                           std::clamp(rgb.z, 0.0f, 1.0f)});
        EXPECT_GT(want.data[0].y, 0.1f);
        expectImagesClose(k.display, want, 1e-5, "interactive");
    });
}

TEST(KsiGpuCpu, DenoiserFailureStillFinishesTheImage) {
    onDevice([](VulkanContext& vk, GpuContext& g) {
        AuxKsi k;
        ASSERT_TRUE(k.create({kW, kH}, "none", &vk, &g.xyz, &g.merged));
        Reinhard tm;
        ImageFloat3 plain;
        ASSERT_TRUE(plain.create({kW, kH}));
        for (const bool preview : {true, false}) {
            k.aux = false;
            k.generateImageFromPRO_GPU(false, tm, 1.0f, preview);
            // display is overwritten by the next image, so the result without auxiliaries is
            // copied out as the reference.
            std::memcpy(plain.data, k.display.data, sizeof(float3) * kW * kH);
            k.aux = k.broken = true;
            std::fill_n(k.display.data, kW * kH, float3{});
            // The capture starts after the plain image and lives for one round, so the count of 1
            // belongs to the failing call alone.
            korvel_test::LogCapture log;
            k.generateImageFromPRO_GPU(false, tm, 1.0f, preview);
            int failures = 0;
            EXPECT_TRUE(logged(log, "Denoiser failed.", &failures));
            EXPECT_EQ(failures, 1);
            expectImagesClose(k.display, plain, 1e-5, preview ? "preview" : "final");
            k.broken = false;
            // The broken run left albedo2x at 1 x 1; the full size is put back before the next
            // round.
            ASSERT_TRUE(k.albedo2x.create({2 * kW, 2 * kH}));
        }
    });
}

TEST(KsiGpuCpu, FailedPipelineLeavesTheBufferEmpty) {
    // The context made here is 32 x 24, so the first size in the loop asks for more pixels than
    // its sums cover.
    onDevice(
        [](VulkanContext& vk, GpuContext& g) {
            korvel_test::LogCapture log;
            // Sums of a smaller image, then a size beyond 32-bit counts.
            for (const uint2 size : {uint2{kW, kH}, uint2{20000, 20000}}) {
                // 20000 x 20000 is 4e8 pixels. Four subpixels of three channels each make 4.8e9
                // values, above the 32-bit limit of about 4.29e9.
                Ksi k;
                EXPECT_FALSE(k.create(size, "embedded", &vk, &g.xyz, &g.merged));
                EXPECT_EQ(k.gpuPipeline, nullptr);
                EXPECT_EQ(k.display.data, nullptr);
                EXPECT_EQ(k.display2x.data, nullptr);
                EXPECT_EQ(k.transparency.data, nullptr);
                EXPECT_EQ(k.albedoSums.data, nullptr);
                EXPECT_EQ(k.displayRgba8.data, nullptr);
                EXPECT_TRUE(k.alphaMode.isEmpty());
                // Nothing happens on a buffer without a pipeline.
                k.generateImageFromPRO_GPU(false, Reinhard(), 1.0f, true);
                k.downloadDisplay();
            }
            EXPECT_TRUE(logged(log, "Cannot create the GPU image pipeline"));
        },
        kW / 2, kH / 2);
}

}  // namespace
