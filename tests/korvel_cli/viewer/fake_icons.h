#pragma once

#include <cstdint>

#include "korvel_cli/viewer/widgets.h"

// Icon look-ups that hand out a dummy texture of the asked size, so that the image widgets
// draw (and can be clicked) in headless frames.
struct FakeIcons {
    FakeIcons() {
        hl::korvel_gui::IconLookups lookups;
        lookups.named = [](const hl::String&, int size, hl::korvel_gui::IconImage& out) {
            out = {reinterpret_cast<ImTextureID>(intptr_t(1)), size, size};
            return true;
        };
        lookups.node = [](const hl::korvel_sdk::Node&, int size, hl::korvel_gui::IconImage& out) {
            out = {reinterpret_cast<ImTextureID>(intptr_t(2)), size, size};
            return true;
        };
        hl::korvel_gui::setIconLookups(lookups);
    }
    ~FakeIcons() { hl::korvel_gui::setIconLookups({}); }
};
