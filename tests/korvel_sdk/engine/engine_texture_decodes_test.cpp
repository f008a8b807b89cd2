// An imported model's textures are decoded once in the process: the import reads their headers
// only, and the render decodes each file once, for every node that reads it.
#include <OpenImageIO/imageio.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "../test_files.h"
#include "engine_test_support.h"
#include "korvel_sdk/engine.h"
#include "korvel_sdk/services/image_io.h"

namespace korvel_engine_test {
namespace {

using hl::korvel_sdk::Engine;
using korvel_test::TempDir;

// An OBJ of `count` quads side by side, each with a material of its own whose diffuse texture is
// a 64 x 64 PNG of its own.
std::string writeTexturedQuads(const std::filesystem::path& dir, int count) {
    // Both streams are closed when the function returns, so the model and its material file are
    // fully written before the caller can use the path.
    std::ofstream obj(dir / "quads.obj"), mtl(dir / "quads.mtl");
    obj << "mtllib quads.mtl\nvt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\nvn 0 0 1\n";
    for (int k = 0; k < count; ++k) {
        const std::string png = (dir / ("t" + std::to_string(k) + ".png")).string();
        // Each file gets a flat value of its own, 40, 90, 140 and 190 for four quads. Beyond five
        // quads the value no longer fits a byte and wraps: k = 5 gives 290, stored as 34.
        std::vector<unsigned char> pixels(64 * 64 * 3, static_cast<unsigned char>(40 + 50 * k));
        auto out = OIIO::ImageOutput::create(png);
        if (!out || !out->open(png, OIIO::ImageSpec(64, 64, 3, OIIO::TypeDesc::UINT8)) ||
            !out->write_image(OIIO::TypeDesc::UINT8, pixels.data()) || !out->close())
            return std::string();
        mtl << "newmtl m" << k << "\nKd 1 1 1\nmap_Kd t" << k << ".png\n";
        const double x = 2.5 * k;
        // OBJ indices start at 1 and run through the whole file, so quad k owns vertices 4k + 1 to
        // 4k + 4; quad 1 uses 5 to 8. The four texture coordinates and the normal are shared by
        // the quads.
        obj << "v " << x << " 0 0\nv " << x + 2 << " 0 0\nv " << x + 2 << " 2 0\nv " << x
            << " 2 0\nusemtl m" << k << "\nf " << 4 * k + 1 << "/1/1 " << 4 * k + 2 << "/2/1 "
            << 4 * k + 3 << "/3/1 " << 4 * k + 4 << "/4/1\n";
    }
    return (dir / "quads.obj").string();
}

TEST(EngineTextureDecodes, AnImportedTextureIsDecodedOncePerProcess) {
    TempDir dir("texture_decodes");
    const int count = 4;
    const std::string model = writeTexturedQuads(dir.path, count);
    ASSERT_FALSE(model.empty());
    const hl::korvel_sdk::impl::ImageIoApi* io = hl::korvel_sdk::impl::imageIo();
    ASSERT_NE(io, nullptr);

    // Declared before the engine, so the log is destroyed after it, even when an assertion leaves
    // the test early.
    EventLog log;
    Engine engine;
    engine.subscribe(&log);
    // The counter may already hold decodes of earlier tests in the process, so only differences
    // from this reading are compared.
    const uint64_t before = io->decodeCount();
    ASSERT_TRUE(engine.loadScene(model.c_str(), nullptr));
    const uint64_t imported = io->decodeCount() - before;

    hl::korvel_sdk::Scene scene = engine.scene();
    ASSERT_EQ(scene.nodes(hl::String("fileTexture"), false).size(), size_t(count));
    scene.camera()["resolution"].set(hl::korvel_sdk::Vec2{32, 32});
    hl::korvel_sdk::Node pass = scene.beautyPass();
    pass["samplesLimit"].set(0.002);
    pass["saveImage"].set(int64_t(-1));
    pass["saveKsi"].set(int64_t(-1));
    hl::korvel_sdk::Node settings = scene.settings(true);
    settings["threads"].set(int64_t(2));
    settings["useGpu"].set(false);
    settings["outputDir"].set(dir.path.string().c_str());
    ASSERT_TRUE(engine.start());
    ASSERT_TRUE(waitFor([&] { return engine.stopped(); }, 120.0));
    // Read only once the engine has stopped, so that decodes made late in the render are counted
    // too.
    const uint64_t total = io->decodeCount() - before;
    engine.unsubscribeAll();

    std::printf("decodes per texture: %.2f at import, %.2f at import and render together\n",
                double(imported) / count, double(total) / count);
    EXPECT_EQ(imported, 0u);
    // With none at import, this leaves one decode per file to the render. A second decode of each
    // would give 8 here.
    EXPECT_EQ(total, uint64_t(count));
}

}  // namespace
}  // namespace korvel_engine_test
