// A stand-in Rara scene written by the exporter and rendered by korvel_cli: what a user of the
// plug-in sees of the geometry and its materials.

#include <OpenImageIO/imageio.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "geometry_fixture.h"
#include "rara/MFnAttribute.h"

namespace fs = std::filesystem;

namespace {

// Pixels are packed row by row, three bytes each, with no padding. A width of 0 means that no
// image was read.
struct Image8 {
    int width = 0, height = 0;
    std::vector<unsigned char> rgb;
    // The caller keeps x and y inside the image. At 64 pixels wide, at(32, 32) starts at byte (32
    // * 64 + 32) * 3 = 6240.
    const unsigned char* at(int x, int y) const { return &rgb[(size_t(y) * width + x) * 3]; }
};

// Failure is told by a width of 0 and not by an empty buffer: rgb is already sized when reading
// the pixels fails.
Image8 readPng(const fs::path& file) {
    Image8 image;
    auto in = OIIO::ImageInput::open(file.string());
    if (!in) return image;
    const OIIO::ImageSpec& spec = in->spec();
    image.rgb.resize(size_t(spec.width) * spec.height * 3);
    // Channels 0 up to but not including 3 are read and converted to 8 bits, so an alpha channel
    // is dropped and the buffer's three bytes per pixel suffice.
    if (in->read_image(0, 0, 0, 3, OIIO::TypeDesc::UINT8, image.rgb.data())) {
        image.width = spec.width;
        image.height = spec.height;
    }
    return image;
}

// Single quotes keep the shell from splitting at spaces, semicolons and line breaks. The text
// itself must hold no single quote, which would end the quoting.
std::string quoted(const std::string& s) { return "'" + s + "'"; }

class RenderedSceneTest : public exporter_test::GeometryFixture {
protected:
    void SetUp() override {
        GeometryFixture::SetUp();
        // The process id keeps test runs going on at the same time out of each other's folder; the
        // removal below clears what an earlier process with the same id left.
        folder = fs::temp_directory_path() / ("rara_render_" + std::to_string(::getpid()));
        fs::remove_all(folder);
        fs::create_directories(folder);
        ASSERT_EQ(rara_host::createRenderGlobals(64, 64), MS::kSuccess);
    }
    void TearDown() override {
        // The render log goes with the folder, which is why the tests put its text into their
        // failure messages.
        fs::remove_all(folder);
        GeometryFixture::TearDown();
    }
    /// "camShape" under "cam", three units back on +z, as the view's camera.
    MObject activeCamera() {
        // The distance is set on the transform, and the view takes a DAG path to the shape below
        // it, so the path carries the placement.
        const MObject cameraXform = dag("transform", "cam");
        const MObject camera = dag("camera", "camShape", cameraXform);
        EXPECT_EQ(rara_host::setTranslate(cameraXform, 0, 0, 3), MS::kSuccess);
        MDagPath cameraPath;
        EXPECT_EQ(MDagPath::getAPathTo(camera, cameraPath), MS::kSuccess);
        rara_host::setActiveViewCamera(cameraPath);
        return camera;
    }
#ifdef KORVEL_CLI
    /// Renders the scene file with korvel_cli at 64 x 64 to `png`; the exit status and output.
    int render(const fs::path& ksx, const fs::path& png, std::string& output) const {
        const std::string fragment = "with nnbeautyPass:\n  .samplesLimit = 0.004;\n";
        const fs::path log = folder / "render.log";
        // The variable is set for this one command only. Standard error is sent after standard
        // output into the same log, so messages from both are found there.
        const std::string command =
            "KORVEL_VULKAN_LOADER=/nonexistent/libvulkan.so.1 " + quoted(KORVEL_CLI) + " " +
            quoted("-i:" + ksx.string()) + " -res:64x64 " + quoted("-pf:" + fragment) + " " +
            quoted("-o:" + png.string()) + " > " + quoted(log.string()) + " 2>&1";
        // On POSIX this is a wait status and not the bare exit code: 0 is success, and exit code 2
        // comes back as 2 << 8 = 512.
        const int code = std::system(command.c_str());
        // The command has ended by now, so the log is complete. If it was never made, the output
        // is left empty.
        std::ifstream logText(log);
        output.assign((std::istreambuf_iterator<char>(logText)), std::istreambuf_iterator<char>());
        return code;
    }
#endif
    fs::path folder;
};

#ifdef KORVEL_CLI
TEST_F(RenderedSceneTest, ACubeWithALambertAndASmartPlasticRendersLitInTwoColours) {
    // This plastic has only an output to link to a shading group; the test sets no colour on it.
    registerType("korvelPlastic", [] {
        MFnNumericAttribute out;
        return MPxNode::addAttribute(out.createColor("outColor", "outColor"));
    });

    // A cube turned to show three faces; its front face is plastic, the rest a red lambert.
    const MObject pivot = dag("transform", "pivot");
    // The shift sits on the inner transform and the turn on the outer one, so the mesh is moved
    // first and then turned about the pivot's origin.
    const MObject cubeXform = dag("transform", "cube", pivot);
    const MObject shape = dag("mesh", "cubeShape", cubeXform);
    ASSERT_EQ(rara_host::setMesh(shape, cube()), MS::kSuccess);
    ASSERT_EQ(rara_host::setTranslate(cubeXform, -0.5, -0.5, -0.5), MS::kSuccess);
    ASSERT_EQ(rara_host::setRotate(pivot, 0.5, 0.6, 0), MS::kSuccess);

    const MObject lambert = node("lambert", "redLambert");
    ASSERT_EQ(plug(lambert, "colorR").setValue(0.8), MS::kSuccess);
    ASSERT_EQ(plug(lambert, "colorG").setValue(0.05), MS::kSuccess);
    ASSERT_EQ(plug(lambert, "colorB").setValue(0.05), MS::kSuccess);
    const MObject lambertGroup = node("shadingEngine", "redSG");
    ASSERT_EQ(connect(plug(lambert, "outColor"), plug(lambertGroup, "surfaceShader")),
              MS::kSuccess);
    const MObject plastic = node("korvelPlastic", "bluePlastic");
    const MObject plasticGroup = node("shadingEngine", "blueSG");
    ASSERT_EQ(connect(plug(plastic, "outColor"), plug(plasticGroup, "surfaceShader")),
              MS::kSuccess);
    // The order matters: the whole shape goes to the red group first, then face 1 alone is given
    // to the plastic's group.
    ASSERT_EQ(rara_host::assignShadingGroup(shape, lambertGroup), MS::kSuccess);
    ASSERT_EQ(rara_host::assignShadingGroup(shape, plasticGroup, 0, {1}), MS::kSuccess);

    // A lamp-lit scene: the camera's exposure suits it, not daylight.
    const MObject camera = activeCamera();
    ASSERT_EQ(plug(camera, "korvelEV").setValue(7.0f), MS::kSuccess);
    const MObject lampXform = dag("transform", "lamp");
    dag("pointLight", "lampShape", lampXform);
    ASSERT_EQ(rara_host::setTranslate(lampXform, 1, 2, 3), MS::kSuccess);

    const fs::path ksx = folder / "cube.ksx";
    ASSERT_EQ(exporter->writeFile(ksx.c_str()), MS::kSuccess);

    const fs::path png = folder / "cube.png";
    std::string output;
    ASSERT_EQ(render(ksx, png, output), 0) << output;
    const Image8 image = readPng(png);
    // readPng sets width and height together, so this also stops the test before at() would index
    // an empty image.
    ASSERT_EQ(image.width, 64) << output;

    const unsigned char* centre = image.at(32, 32);
    // The three channels must add up to more than 60, an average above 20 out of 255.
    EXPECT_GT(centre[0] + centre[1] + centre[2], 3 * 20) << "the cube is shown dark";
    // Where each material shows, its own colour leads.
    int red = 0, blue = 0;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            const unsigned char* p = image.at(x, y);
            // A comparison adds 0 or 1. With the margin of 30 a pixel of red 90 and blue 55 counts
            // as red, as 90 > 85, while a grey one counts for neither colour.
            red += p[0] > p[2] + 30;
            blue += p[2] > p[0] + 30;
        }
    EXPECT_GT(red, 20) << "no lambert face shows";
    EXPECT_GT(blue, 20) << "no plastic face shows";
}

// The export itself succeeds with such a camera; the renderer is what must refuse it, naming the
// camera shape and leaving no image.
TEST_F(RenderedSceneTest, ACameraOfZeroFocalLengthFailsTheRenderByName) {
    const MObject shape = dag("mesh", "cubeShape", dag("transform", "cube"));
    ASSERT_EQ(rara_host::setMesh(shape, cube()), MS::kSuccess);
    ASSERT_EQ(plug(activeCamera(), "focalLength").setValue(0.0), MS::kSuccess);

    const fs::path ksx = folder / "flat.ksx";
    ASSERT_EQ(exporter->writeFile(ksx.c_str()), MS::kSuccess);
    const fs::path png = folder / "flat.png";
    std::string output;
    // the render cannot start: exit code 2, as for a camera without a lens
    EXPECT_EQ(render(ksx, png, output), 2 << 8) << output;
    const std::string line =
        "Cannot render with camera 'camShape' as its lens has focal length 0 mm.";
    // The matches are counted, not just searched for, so a message printed twice fails the test as
    // well.
    size_t count = 0;
    for (size_t at = output.find(line); at != std::string::npos; at = output.find(line, at + 1))
        ++count;
    EXPECT_EQ(count, 1u) << output;
    EXPECT_FALSE(fs::exists(png));
}
#endif

}  // namespace
