#include "tests/korvel_cli/test_scenes.h"

namespace korvel_cli_test {

std::string sceneHead() {
    return "# korvel scene\n# version: 20260424\n\n"
           "global global:\n  .states[*] = state;\n\n"
           "state state:\n  .settings = settings;\n  .world = world;\n\n"
           "xform world:\n  .children[*] = camXform;\n";
}

std::string pinholeCamera(const std::string& xform, const std::string& environment, int size,
                          const std::string& lensInputs) {
    const std::string pixels = std::to_string(size);
    return "\nsettings settings:\n  .beautyPass = beauty;\n  .camera = cam;\n"
           "  .environment = " +
           environment +
           ";\n\n"
           "camera cam:\n  .lens = lens;\n  .pinhole = true;\n  .resolution = vec2(" +
           pixels + " " + pixels +
           ");\n"
           "  .sensor = sensor;\n\n"
           "xform camXform:\n  .children[*] = cam;\n"
           "  .steps[0].xform = mat4(" +
           xform +
           ");\n\n"
           "thinLens lens:\n  .steps[0].focalLen = 50f;\n" +
           lensInputs +
           "\n"
           "sensor sensor:\n  .size = vec2(36 36);\n\n";
}

std::string cameraInADome() {
    return pinholeCamera("1 0 0 0 0 0 -1 0 0 1 0 0 0 0 0 1", "dome") +
           "beautyPass beauty:\n  .outputDepth = 16;\n  .denoiseImage = \"never\";\n\n"
           "colorDome dome:\n  .multiplier = 0.25;\n\n";
}

}  // namespace korvel_cli_test
