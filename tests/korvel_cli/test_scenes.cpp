/*
 * Builds scene texts by joining pieces that refer to one another by fixed node names such as
 * "beauty", "cam" and "camXform". The order matters: sceneHead() comes first and ends inside the
 * open node "world", so extra children can follow directly, and the blank line that starts
 * pinholeCamera() closes it. A beauty pass then supplies the node the settings point to.
 */
#include "tests/korvel_cli/test_scenes.h"

#include <OpenImageIO/imageio.h>

#include <cstdio>
#include <vector>

namespace korvel_cli_test {

std::string sceneHead() {
    return "# korvel scene\n# version: 20260424\n\n"
           "global global:\n  .states[*] = state;\n\n"
           "state state:\n  .settings = settings;\n  .world = world;\n\n"
           "xform world:\n  .children[*] = camXform;\n";
}

std::string pinholeCamera(const PinholeCamera& camera) {
    const std::string pixels = std::to_string(camera.size);
    // %g keeps the number short, so 50 becomes "50" and the scene reads "50f".
    char focal[32];
    std::snprintf(focal, sizeof focal, "%g", camera.focalLength);
    return "\nsettings settings:\n  .beautyPass = beauty;\n  .camera = cam;\n" +
           (camera.environment.empty() ? "" : "  .environment = " + camera.environment + ";\n") +
           "\ncamera cam:\n  .lens = lens;\n  .pinhole = true;\n  .resolution = vec2(" + pixels +
           " " + pixels + ");\n  .sensor = sensor;\n" + camera.cameraInputs +
           "\nxform camXform:\n  .children[*] = cam;\n  .steps[0].xform = mat4(" + camera.xform +
           ");\n\nthinLens lens:\n  .steps[0].focalLen = " + focal + "f;\n" + camera.lensInputs +
           "\nsensor sensor:\n  .size = vec2(36 36);\n\n";
}

std::string plainBeautyPass() {
    return "beautyPass beauty:\n  .outputDepth = 16;\n  .denoiseImage = \"never\";\n\n";
}

std::string exrBeautyPass(const std::string& inputs) {
    return "beautyPass beauty:\n  .outputExt = \".exr\";\n  .outputDepth = 32;\n"
           "  .denoiseImage = \"never\";\n" +
           inputs + "\n";
}

std::string cameraInADome() {
    return pinholeCamera({.xform = "1 0 0 0 0 0 -1 0 0 1 0 0 0 0 0 1", .environment = "dome"}) +
           plainBeautyPass() + "colorDome dome:\n  .multiplier = 0.25;\n\n";
}

// Swaps the type in the pass's header line but keeps the name "beauty", so the settings' reference
// still resolves. A text without that exact header comes back unchanged, with no error.
std::string withLegacyMode(std::string text, const std::string& mode) {
    if (mode.empty()) return text;
    const std::string pass = "beautyPass beauty:\n";
    const size_t at = text.find(pass);
    if (at == std::string::npos) return text;
    text.replace(at, pass.size(), "beautyPassDev2 beauty:\n  .engineMode = \"" + mode + "\";\n");
    return text;
}

// The chain stops at the first step that fails, a null writer included. close() counts too, since
// a file may be completed only there.
bool writeWhiteImage(const std::string& dir) {
    const std::vector<float> white(8 * 4 * 3, 1.0f);
    const std::string path = dir + "/white.exr";
    auto out = OIIO::ImageOutput::create(path);
    return out && out->open(path, OIIO::ImageSpec(8, 4, 3, OIIO::TypeDesc::FLOAT)) &&
           out->write_image(OIIO::TypeDesc::FLOAT, white.data()) && out->close();
}

}  // namespace korvel_cli_test
