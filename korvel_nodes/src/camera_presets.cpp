// A camera's preset and resolution kept consistent: choosing a preset sets the resolution, a
// resolution edited by hand sets the preset back to "custom".
#include "guarded_edit.h"
#include "korvel_nodes.h"
#include "korvel_sdk/impl/input.h"

using namespace hl::korvel_nodes;

namespace {

// Looked up by name without regard to case, first match winning, so names must differ by more than
// case. Sizes may repeat: 540p and HD540 are both 960 x 540.
const CameraPreset kPresets[] = {
    {"240p", 426, 240},       {"360p", 640, 360},           {"480p", 854, 480},
    {"540p", 960, 540},       {"720p", 1280, 720},          {"1080p", 1920, 1080},
    {"1440p", 2560, 1440},    {"2160p", 3840, 2160},        {"4kDCI", 4096, 2160},
    {"8kUHDTV", 7680, 4320},  {"Res320", 320, 240},         {"Res640", 640, 480},
    {"Square1k", 1024, 1024}, {"Square2k", 2048, 2048},     {"Square3k", 3072, 3072},
    {"Square4k", 4096, 4096}, {"CCIRQuantelPAL", 720, 576}, {"CCIRQuantelNTSC", 720, 486},
    {"Full1024", 1024, 768},  {"Full1280", 1280, 1024},     {"HD540", 960, 540},
    {"HD720", 1280, 720},     {"HD1080", 1920, 1080},       {"NTSC4d", 646, 485},
    {"PAL768", 768, 576},     {"PAL780", 780, 576},         {"Targa486", 512, 486},
    {"TargaNTSC", 512, 482},  {"TargaPAL", 512, 576},
};

}  // namespace

namespace hl::korvel_nodes {

// The table is static, so the pointer stays valid and the caller must not free it; `count` may be
// null.
const CameraPreset* cameraPresets(uint64_t* count) {
    if (count) *count = std::size(kPresets);
    return kPresets;
}

}  // namespace hl::korvel_nodes

// Returns true on every path, including those that change nothing.
bool cameraChanged(interfaces::INode*, interfaces::IInput* input) {
    if (!input) return true;
    const auto* changed = static_cast<const hl::korvel_sdk::impl::Input*>(input);
    interfaces::INode* node = changed->node();
    if (!node) return true;
    interfaces::IInput* preset = node->inputAt(hl::String("preset"));
    interfaces::IInput* resolution = node->inputAt(hl::String("resolution"));
    if (!preset || !resolution) return true;
    hl::String presetText;
    preset->asString(presetText, false, nullptr);
    // Nothing to do in either direction: custom implies no size, and an edited resolution already
    // has the right preset.
    if (presetText == "custom") return true;  // case matters here
    const hl::String name = changed->name();
    if (name == "preset") {
        // Should setting the resolution arrive here as a change of its own, the other branch would
        // replace the chosen preset with "custom".
        guardedEdit(node, [&] {
            for (const CameraPreset& p : kPresets) {
                // "hd720" finds HD720 and sets 1280 x 720; an unknown name leaves the resolution
                // alone.
                if (presetText.compareNoCase(hl::String(p.name)) == 0) {
                    resolution->setVec2({p.width, p.height});
                    break;
                }
            }
        });
    } else if (name == "resolution") {
        // No comparison with the table: even typing in the preset's own size switches to "custom".
        guardedEdit(node, [&] { preset->setString(hl::String("custom")); });
    }
    return true;
}

bool ocioDisplayChanged(interfaces::INode*, interfaces::IInput*) { return true; }
