#pragma once

#include <vector>

struct GLFWwindow;

namespace hl::korvel_gui {

/// One decoded window icon: 8-bit RGBA pixels, rows top first.
struct WindowIcon {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> pixels;
};

/// The embedded icons (16, 24, 32, 48 and 64 pixels, in that order) that decode; an icon that
/// does not decode is left out.
std::vector<WindowIcon> decodeWindowIcons();

/// Gives the window the icons that decode; with none (or no window) nothing changes.
void setWindowIcons(GLFWwindow* window);

}  // namespace hl::korvel_gui
