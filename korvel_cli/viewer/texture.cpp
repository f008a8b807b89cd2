/*
 * Uploads RGBA8 pixels to the GPU through whichever back end is active and gives the GUI one id
 * for the image. Texture::create drops the old image, then builds a Vulkan or OpenGL record on the
 * heap, which the texture owns through an untyped pointer and a kind tag. Texture::release reads
 * the tag to choose the type to delete, so pointer and tag must change together.
 */
#include "korvel_cli/viewer/texture.h"

// The GUI library's OpenGL loader declares the functions; GLFW must not include its own.
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <backends/imgui_impl_opengl3_loader.h>

#include "korvel_cli/viewer/backend.h"
#include "korvel_cli/viewer/vulkan_texture.h"

namespace hl::korvel_gui {

bool createGlTexture(GlTexture& t, const unsigned char* pixels, int width, int height,
                     int channels) {
    // The GUI library's loader has the functions once its OpenGL back end is set up.
    if (!glfwGetCurrentContext() || !glGenTextures) return false;
    GLuint name = 0;
    glGenTextures(1, &name);
    if (name == 0) return false;
    glBindTexture(GL_TEXTURE_2D, name);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    // Row length 0 means tightly packed rows of `width` pixels; a value left set elsewhere in this
    // context would skew the image.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    t = {name, width, height, channels};
    return true;
}

void releaseGlTexture(GlTexture& t) {
    if (t.name != 0 && glfwGetCurrentContext() && glDeleteTextures) {
        const GLuint name = t.name;
        glDeleteTextures(1, &name);
    }
    // Cleared even when no context is current, so a second call finds name 0 and deletes nothing.
    t = {};
}

namespace {

// Makes the back end's record and takes the size from it once it is made.
template <class Record, class Make>
Record* makeRecord(Texture& t, int kind, Make make) {
    auto* record = new Record;
    // Pointer and kind are stored before the upload runs, so after a failure release() can find
    // the record and free it.
    t.backend = record;
    t.kind = kind;
    if (make(*record)) {
        t.width = record->width;
        t.height = record->height;
        t.channels = record->channels;
        return record;
    }
    return nullptr;
}

}  // namespace

bool Texture::create(const unsigned char* pixels, int w, int h, int c) {
    release();
    if (!pixels || w <= 0 || h <= 0 || c != 4) return false;
    if (usingVulkan) {
        auto make = [&](VulkanTexture& r) { return createVulkanTexture(r, pixels, w, h, c); };
        if (VulkanTexture* r = makeRecord<VulkanTexture>(*this, Vulkan, make))
            vulkanId = r->descriptorSet;
    } else if (usingOpenGL) {
        auto make = [&](GlTexture& r) { return createGlTexture(r, pixels, w, h, c); };
        if (GlTexture* r = makeRecord<GlTexture>(*this, OpenGL, make)) glId = r->name;
    } else {
        return false;
    }
    // A failed upload leaves the sizes at 0, so this is false and the record is released below.
    ok = width != 0 && height != 0 && channels != 0 && guiId() != nullptr;
    if (!ok) release();
    return ok;
}

void Texture::release() {
    if (kind == Vulkan) {
        auto* record = static_cast<VulkanTexture*>(backend);
        releaseVulkanTexture(*record);
        delete record;
    } else if (kind == OpenGL) {
        auto* record = static_cast<GlTexture*>(backend);
        releaseGlTexture(*record);
        delete record;
    }
    ok = false;
    backend = nullptr;
    kind = None;
    width = height = channels = 0;
    vulkanId = 0;
    glId = 0;
}

ImTextureID Texture::guiId() const {
    return kind == Vulkan ? reinterpret_cast<ImTextureID>(uintptr_t(vulkanId))
                          : reinterpret_cast<ImTextureID>(uintptr_t(glId));
}

}  // namespace hl::korvel_gui
