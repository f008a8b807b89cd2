#include "korvel_cli/viewer/fonts.h"

#include <imgui_internal.h>

#include <cstring>

#include "hl/log.h"
#include "korvel_cli/viewer/resources.h"
#include "korvel_cli/viewer/style.h"

namespace hl::korvel_gui {

std::atomic<int> fontsLoaded{0};

namespace {

// Fork Awesome's icons; the atlas keeps a pointer to the range, so it lives for the process.
const ImWchar kIconRange[] = {0xF000, 0xF372, 0};

// A copy of the bytes in the GUI library's own allocator: the atlas frees it.
void* atlasCopy(const void* data, int size) {
    void* copy = ImGui::MemAlloc(size_t(size));
    std::memcpy(copy, data, size_t(size));
    return copy;
}

ImFont* fontAt(int position) {
    ImFontAtlas* atlas = ImGui::GetIO().Fonts;
    // A context made after the fonts were loaded elsewhere has a shorter list.
    if (fontsLoaded.load() != 0 && position < atlas->Fonts.Size) return atlas->Fonts[position];
    return atlas->Fonts.Size > 0 ? ImGui::GetDefaultFont() : nullptr;
}

}  // namespace

ImFont* addFont(float pixelSize, const void* data, int size, const char* name) {
    ImFontAtlas* atlas = ImGui::GetIO().Fonts;
    if (!data || size <= 0) {
        hl::logError("Font %s has no data.", name);
        return nullptr;
    }
    ImFontConfig config;
    config.OversampleH = 1;
    config.OversampleV = 1;
    config.PixelSnapH = true;
    std::strncpy(config.Name, name, sizeof(config.Name) - 1);
    config.SizePixels = pixelSize;
    ImFont* font = atlas->AddFontFromMemoryTTF(atlasCopy(data, size), size, pixelSize, &config);
    if (!font) return nullptr;

    const Resource& icons = forkawesome_webfont_ttf();
    if (icons.size() == 0) return font;
    config.MergeMode = true;
    config.GlyphOffset = ImVec2(0.05f * pixelSize, pixelSize / 12.0f);
    config.GlyphMinAdvanceX = pixelSize;
    atlas->AddFontFromMemoryTTF(atlasCopy(icons.data(), int(icons.size())), int(icons.size()),
                                pixelSize, &config, kIconRange);
    return font;
}

void loadFonts() {
    applyStyle();
    const Resource& sans = dejavu_sans_ttf();
    const Resource& mono = dejavu_sans_mono_ttf();
    ImFont* fonts[] = {
        addFont(20, sans.data(), int(sans.size()), "DejaVu Sans"),
        addFont(18, sans.data(), int(sans.size()), "DejaVu Sans"),
        addFont(17, mono.data(), int(mono.size()), "DejaVu Sans Mono"),
    };
    fontsLoaded = 3;
    // Read when the atlas builds its lookup tables: a missing character becomes a space.
    for (ImFont* font : fonts)
        if (font) font->FallbackChar = ' ';
}

ImFont* toolbarFont() { return fontAt(1); }
ImFont* monoFont() { return fontAt(2); }

}  // namespace hl::korvel_gui
