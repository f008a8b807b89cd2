#pragma once

// Scene texts of a floor under a sky dome at a known place and time, with or without a sun node
// for the same place and time; shared by the compile's tests and korvel_cli's renders.
#include <string>

namespace korvel_test {

/// Minneapolis, 21 June 2023, 10:00 standard time, as the inputs of a solar context.
inline constexpr const char* kMinneapolisMorning =
    "  .latitude = 44.9778;\n  .longitude = -93.265;\n  .year = 2023;\n"
    "  .month = \"june\";\n  .day = 21;\n  .hour = 10;\n  .minute = 0;\n";

/// `body` (a camera "cam" under the xform "camXform", a floor under "floorXform" and what else
/// the settings name) under the sky dome "sky" and, with `withSunNode`, the sun node "sun", both
/// at Minneapolis in the morning; `settings` adds to the settings node.
inline std::string skyScene(bool withSunNode, const std::string& body,
                            const std::string& settings) {
    const std::string when = kMinneapolisMorning;
    std::string text = "# korvel scene\n# version: 20260424\n" + body +
                       "xform world:\n  .children[*] = camXform;\n  .children[*] = floorXform;\n"
                       "skyDome sky:\n" +
                       when;
    if (withSunNode) text += "sun sun:\n" + when;
    text += "settings settings:\n  .camera = cam;\n  .environment = sky;\n" + settings;
    if (withSunNode) text += "  .sun = sun;\n";
    return text +
           "state state:\n  .settings = settings;\n  .world = world;\n"
           "global global:\n  .states[*] = state;\n";
}

/// A 32 x 32 pinhole camera 1 m below the origin (its node gets `camera` too) looking down on
/// a Lambert floor (albedo 0.2, 8 x 8) 2 m below the origin, which fills its view, under the
/// sky; the beauty pass "beauty" gets `pass`, the settings `settings`.
inline std::string floorUnderSky(bool withSunNode, const std::string& camera,
                                 const std::string& pass, const std::string& settings) {
    return skyScene(withSunNode,
                    "thinLens lens:\n  .steps[0].focalLen = 18f;\n  .steps[0].focusDist = 1f;\n"
                    "  .steps[0].fStop = 8f;\n"
                    "sensor sensor:\n  .size = vec2(24 24);\n"
                    "camera cam:\n  .lens = lens;\n  .sensor = sensor;\n  .pinhole = true;\n"
                    "  .resolution = vec2(32 32);\n" +
                        camera +
                        "xform camXform:\n"
                        "  .steps[0].xform = mat4(1 0 0 0 0 -1 0 0 0 0 -1 0 0 0 -1 1);\n"
                        "  .children[*] = cam;\n"
                        "lambert grey:\n  .reflectance = rgba(0.2 0.2 0.2 1);\n"
                        "plane floor:\n  .sizeX = 8f;\n  .sizeY = 8f;\n"
                        "xform floorXform:\n  .material = grey;\n"
                        "  .steps[0].xform = mat4(1 0 0 0 0 1 0 0 0 0 1 0 0 0 -2 1);\n"
                        "  .children[*] = floor;\n"
                        "beautyPass beauty:\n" +
                        pass,
                    "  .beautyPass = beauty;\n" + settings);
}

}  // namespace korvel_test
