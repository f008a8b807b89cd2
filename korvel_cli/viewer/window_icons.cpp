/*
 * Turns the embedded PNGs into RGBA pixels and gives the results to GLFW as one set of candidate
 * images for a window.
 */
#include "korvel_cli/viewer/window_icons.h"

#include <GLFW/glfw3.h>
#include <stb_image.h>

#include "korvel_cli/viewer/resources.h"

namespace hl::korvel_gui {

std::vector<WindowIcon> decodeWindowIcons() {
    const Resource* pngs[] = {&b16_png(), &b24_png(), &b32_png(), &b48_png(), &b64_png()};
    std::vector<WindowIcon> icons;
    for (const Resource* png : pngs) {
        if (png->size() == 0) continue;
        int w = 0, h = 0, channels = 0;
        // The final 4 forces four channels whatever the PNG holds, which the w * h * 4 copy below
        // relies on: 1024 bytes for a 16 x 16 icon.
        unsigned char* pixels =
            stbi_load_from_memory(png->data(), int(png->size()), &w, &h, &channels, 4);
        if (!pixels) continue;
        WindowIcon icon;
        icon.width = w;
        icon.height = h;
        icon.pixels.assign(pixels, pixels + size_t(w) * size_t(h) * 4);
        stbi_image_free(pixels);
        icons.push_back(std::move(icon));
    }
    return icons;
}

void setWindowIcons(GLFWwindow* window) {
    if (!window) return;
    std::vector<WindowIcon> icons = decodeWindowIcons();
    if (icons.empty()) return;
    std::vector<GLFWimage> images;
    // A GLFWimage only borrows its icon's pixels, so icons must outlive the glfwSetWindowIcon
    // call.
    for (WindowIcon& icon : icons) images.push_back({icon.width, icon.height, icon.pixels.data()});
    glfwSetWindowIcon(window, int(images.size()), images.data());
}

}  // namespace hl::korvel_gui
