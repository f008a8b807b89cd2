#pragma once

#include <imgui.h>

#include <cstdint>

namespace hl::korvel_gui {

/// One GPU image that the GUI can draw, on the back end whose flag is set.
struct Texture {
    enum Kind : int { None = 0, Vulkan = 1, OpenGL = 2 };

    Texture() = default;
    ~Texture() { release(); }
    Texture(const Texture&) = delete;
    Texture& operator=(const Texture&) = delete;

    /// Releases what the texture held, then uploads `pixels` (RGBA8, width x height, 4
    /// channels). False (and nothing held) without a back end or when the upload fails.
    bool create(const unsigned char* pixels, int width, int height, int channels);
    /// Frees the back end's objects; every field returns to 0 / false.
    void release();
    /// The GUI texture id: the descriptor set under Vulkan, else the OpenGL name.
    ImTextureID guiId() const;

    bool ok = false;
    void* backend = nullptr;
    int kind = None;
    int width = 0;
    int height = 0;
    int channels = 0;
    uint64_t vulkanId = 0;
    uint32_t glId = 0;
};

/// An OpenGL texture: its name and size.
struct GlTexture {
    uint32_t name = 0;
    int width = 0;
    int height = 0;
    int channels = 0;
};

/// Uploads RGBA8 pixels into a new texture name of the current OpenGL context; false when the
/// context lacks the functions or refuses a name.
bool createGlTexture(GlTexture& texture, const unsigned char* pixels, int width, int height,
                     int channels);
/// Deletes the texture name.
void releaseGlTexture(GlTexture& texture);

}  // namespace hl::korvel_gui
