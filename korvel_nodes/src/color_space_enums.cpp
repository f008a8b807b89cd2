/*
 * Appends the ColorConfig colour space names to the caller's list, for some inputs after a leading
 * "None" or "Auto"; the list is not cleared first, and a null one is ignored.
 */
#include "hl/string.h"
#include "korvel_nodes.h"
#include "korvel_sdk/color_config.h"

namespace {

void appendAfter(const char* first, hl::StringVector* values) {
    if (!values) return;
    values->push_back(hl::String(first));
    ocioDisplay_colorSpace_enumValues(values);
}

}  // namespace

void ocioDisplay_colorSpace_enumValues(hl::StringVector* values) {
    if (!values) return;
    const hl::StringVector spaces = hl::korvel_sdk::ColorConfig::colorSpaces();
    for (uint64_t i = 0; i < spaces.size(); ++i) values->push_back(spaces[i]);
}

void optional_colorSpace_enumValues(hl::StringVector* values) { appendAfter("None", values); }

void renderPass_colorSpace_enumValues(hl::StringVector* values) { appendAfter("Auto", values); }

void settings_colorSpace_enumValues(hl::StringVector* values) {
    ocioDisplay_colorSpace_enumValues(values);
}

// Goes through the render pass list, so a change to its leading "Auto" shows here too.
void fileTexture_colorSpace_enumValues(hl::StringVector* values) {
    renderPass_colorSpace_enumValues(values);
}
