/*
 * Gives access to data blocks compiled into the program in compressed form. One macro list
 * declares the packed bytes and both sizes of each block, and a second macro writes an accessor
 * that inflates its block into a function-local static. All accessors go through inflate(), which
 * also keeps the process-wide count.
 */
#include "korvel_cli/viewer/resources.h"

#include <atomic>

#include "hl/compress.h"

// The compressed blocks written at build time by korvel_embed_knd --symbol.
#define KORVEL_VIEWER_RESOURCE(Name)                \
    extern const unsigned char k##Name##Packed[];   \
    extern const uint64_t k##Name##PackedSize;      \
    extern const uint64_t k##Name##Size;
// A new block needs an entry here, an accessor line below and a declaration in the header.
#define KORVEL_VIEWER_RESOURCES(X) \
    X(B16Png)                      \
    X(B24Png)                      \
    X(B32Png)                      \
    X(B48Png)                      \
    X(B64Png)                      \
    X(ForkAwesomeTtf)              \
    X(DejaVuSansTtf)               \
    X(DejaVuSansMonoTtf)           \
    X(GuiVertSpv)                  \
    X(GuiFragSpv)

namespace hl::korvel_sdk::impl {
// Each entry expands to three declarations; B16Png gives kB16PngPacked, kB16PngPackedSize and
// kB16PngSize.
KORVEL_VIEWER_RESOURCES(KORVEL_VIEWER_RESOURCE)
}  // namespace hl::korvel_sdk::impl

namespace hl::korvel_gui {

namespace {

// Relaxed order is enough, as the counter guards no other data.
std::atomic<uint64_t> g_inflations{0};

// Counts before decompressing, so a block that fails to inflate is counted too.
Resource inflate(const unsigned char* packed, uint64_t packedSize, uint64_t size) {
    g_inflations.fetch_add(1, std::memory_order_relaxed);
    return hl::decompress(packed, packedSize, false, size);
}

}  // namespace

// A function-local static is initialised exactly once, also when threads race for it.
#define KORVEL_VIEWER_ACCESSOR(function, Name)                                     \
    const Resource& function() {                                                   \
        using namespace hl::korvel_sdk::impl;                                      \
        static const Resource bytes =                                              \
            inflate(k##Name##Packed, k##Name##PackedSize, k##Name##Size);          \
        return bytes;                                                              \
    }

// The returned reference points to the static, so callers can hold it without copying the bytes.
KORVEL_VIEWER_ACCESSOR(b16_png, B16Png)
KORVEL_VIEWER_ACCESSOR(b24_png, B24Png)
KORVEL_VIEWER_ACCESSOR(b32_png, B32Png)
KORVEL_VIEWER_ACCESSOR(b48_png, B48Png)
KORVEL_VIEWER_ACCESSOR(b64_png, B64Png)
KORVEL_VIEWER_ACCESSOR(forkawesome_webfont_ttf, ForkAwesomeTtf)
KORVEL_VIEWER_ACCESSOR(dejavu_sans_ttf, DejaVuSansTtf)
KORVEL_VIEWER_ACCESSOR(dejavu_sans_mono_ttf, DejaVuSansMonoTtf)
KORVEL_VIEWER_ACCESSOR(gui_vert_spv, GuiVertSpv)
KORVEL_VIEWER_ACCESSOR(gui_frag_spv, GuiFragSpv)

uint64_t resourceInflations() { return g_inflations.load(std::memory_order_relaxed); }

}  // namespace hl::korvel_gui
