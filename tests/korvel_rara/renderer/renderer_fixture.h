#pragma once

// Tests of the shared renderer: images made by hand, and the shared pair against the standard
// session.

#include <vector>

#include "exporter/exporter_fixture.h"
#include "korvel_sdk/image.h"
#include "korvelcmd/render_view_transfer.h"
#include "renderer/renderer.h"

namespace renderer_test {

/// A w × h float image whose red channel numbers the pixels from the top row down.
struct TestImage {
    TestImage(uint64_t w, uint64_t h, hl::math::RegionT<int> region = {}) : w(w), h(h) {
        rgbf.resize(w * h);
        rgba8.resize(w * h);
        for (uint64_t i = 0; i < w * h; ++i) rgbf[i] = {float(i) / 100.0f, 0.5f, 0.25f};
        image = hl::korvel_sdk::Image(w, h, region, rgba8.data(), rgbf.data());
    }
    uint64_t w, h;
    std::vector<hl::math::RgbT<float>> rgbf;
    std::vector<hl::math::RgbaT<unsigned char>> rgba8;
    hl::korvel_sdk::Image image;
};

class SharedRendererTest : public exporter_test::ExporterFixture {
protected:
    void SetUp() override {
        ExporterFixture::SetUp();
        scriptProgressBar();
        hl::korvel_rara::sharedExporter().setScene(hl::korvel_rara::sharedScene(), -1.0);
    }
    void TearDown() override {
        hl::korvel_rara::shutdownRenderer();
        hl::korvel_rara::resetScene();
        hl::korvel_rara::clearNewImage();
        hl::korvel_rara::resetRenderView();
        ExporterFixture::TearDown();
    }
};

}  // namespace renderer_test
