#pragma once

// A small scene whose ball hangs below a hierarchy of xforms nested many levels deep, for the
// test and the bench of deep hierarchies.
#include <string>

namespace korvel_cli_test {

// The pinhole camera 1.5 above the ground looks along +y at a grey ball 8 ahead at its height,
// under a sky dome; the ball hangs below `levels` xforms, the last of which places it.
inline std::string deepScene(int levels) {
    std::string text =
        "# korvel scene\n# version: 20260424\n"
        "global global:\n  .states[*] = state;\n"
        "state state:\n  .settings = settings;\n  .world = world;\n"
        "xform world:\n  .children[*] = camXform;\n  .children[*] = x0;\n"
        "settings settings:\n  .beautyPass = beauty;\n  .camera = cam;\n  .environment = sky;\n"
        "camera cam:\n  .lens = lens;\n  .pinhole = true;\n  .resolution = vec2(32 24);\n"
        "  .sensor = sensor;\n"
        "xform camXform:\n  .children[*] = cam;\n"
        "  .steps[0].xform = mat4(1 0 0 0 0 0 -1 0 0 1 0 0 0 0 1.5 1);\n"
        "thinLens lens:\n  .steps[0].focalLen = 24f;\n  .steps[0].fStop = 22f;\n"
        "sensor sensor:\n  .size = vec2(36 24);\n"
        "beautyPass beauty:\n  .samplesLimit = 0.016f;\n"
        "skyDome sky:\n  .hour = 12;\n"
        "lambert grey:\n  .reflectance = rgba(0.5 0.5 0.5 1);\n"
        "sphere ball:\n  .radius = 1.5f;\n";
    for (int k = 0; k + 1 < levels; ++k)
        text += "xform x" + std::to_string(k) + ":\n  .children[*] = x" + std::to_string(k + 1) +
                ";\n";
    text += "xform x" + std::to_string(levels - 1) +
            ":\n  .children[*] = ball;\n  .material = grey;\n"
            "  .steps[0].xform = mat4(1 0 0 0 0 1 0 0 0 0 1 0 0 8 1.5 1);\n";
    return text;
}

}  // namespace korvel_cli_test
