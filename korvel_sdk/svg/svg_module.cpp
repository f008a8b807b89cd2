// The SVG library's module: every call into librsvg and cairo is here, behind the plain types
// of korvel_sdk/services/svg_library.h. The SDK opens it on first use.
#include <cairo.h>
#include <librsvg/rsvg.h>

#include <cstring>

#include "hl/export.h"
#include "korvel_sdk/services/svg_library.h"

namespace hl::korvel_sdk::impl {

namespace {

// Returns null when the text does not parse; the error's details are dropped here. The caller owns
// the result and gives it back through release.
void* parse(const char* text, uint64_t length) {
    GError* error = nullptr;
    RsvgHandle* document =
        rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(text), length, &error);
    if (error) g_error_free(error);
    // At 96 dpi one inch is 96 pixels, so sizes written in physical units resolve to CSS pixels.
    if (document) rsvg_handle_set_dpi(document, 96);
    return document;
}

void release(void* document) {
    if (document) g_object_unref(document);
}

// The document's own size in pixels: its width and height, else its view box; 0 when neither.
void documentSize(RsvgHandle* doc, double& w, double& h) {
    w = h = 0;
    if (rsvg_handle_get_intrinsic_size_in_pixels(doc, &w, &h)) return;
    gboolean hasW = false, hasH = false, hasBox = false;
    RsvgLength lw, lh;
    RsvgRectangle box;
    rsvg_handle_get_intrinsic_dimensions(doc, &hasW, &lw, &hasH, &lh, &hasBox, &box);
    if (hasBox) {
        w = box.width;
        h = box.height;
    } else {
        // Zeroed again so that nothing the failed size query may have written is taken for a size.
        w = h = 0;
    }
}

// Draws the document into a cairo surface and copies it to pixels, which must hold width * height
// values. The result is cairo's ARGB32: native-endian words with premultiplied alpha.
bool rasterize(void* document, int width, int height, uint32_t bg, uint32_t* pixels) {
    auto* doc = static_cast<RsvgHandle*>(document);
    double docW, docH;
    documentSize(doc, docW, docH);
    // Written as a negated comparison so that NaN is refused along with zero and negative sizes,
    // before they become divisors below.
    if (!(docW > 0) || !(docH > 0)) return false;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    // Cairo reports failure through the status of a non-null surface, which still has to be
    // destroyed.
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return false;
    }
    cairo_t* cr = cairo_create(surface);
    // bg is packed as 0xRRGGBBAA with straight alpha: 0xff000080 is red at 128 / 255. Zero skips
    // the paint and leaves the new surface transparent.
    if (bg != 0) {
        cairo_set_source_rgba(cr, ((bg >> 24) & 0xff) / 255.0, ((bg >> 16) & 0xff) / 255.0,
                              ((bg >> 8) & 0xff) / 255.0, (bg & 0xff) / 255.0);
        cairo_paint(cr);
    }
    // Each direction is scaled on its own: the picture is stretched, not letter-boxed.
    cairo_scale(cr, width / docW, height / docH);
    const RsvgRectangle viewport{0, 0, docW, docH};
    GError* error = nullptr;
    rsvg_handle_render_document(doc, cr, &viewport, &error);
    if (error) g_error_free(error);
    cairo_destroy(cr);
    // Pending drawing must reach the memory before it is read directly.
    cairo_surface_flush(surface);

    const unsigned char* src = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    // Copied row by row because stride counts bytes and may include padding, while the rows of
    // pixels are packed tightly.
    for (int y = 0; y < height; ++y)
        std::memcpy(pixels + size_t(y) * width, src + size_t(y) * stride, size_t(width) * 4);
    cairo_surface_destroy(surface);
    return true;
}

// Cairo passes a single closure pointer, so the sink and its own closure travel together. It can
// live on encodePng's stack because the stream is written before that call returns.
struct SinkCall {
    SvgByteSink sink;
    void* closure;
};

cairo_status_t toSink(void* closure, const unsigned char* data, unsigned int length) {
    const auto* call = static_cast<const SinkCall*>(closure);
    return call->sink(call->closure, data, length) ? CAIRO_STATUS_SUCCESS
                                                   : CAIRO_STATUS_WRITE_ERROR;
}

bool encodePng(const uint32_t* pixels, int width, int height, SvgByteSink sink, void* closure) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    unsigned char* dst = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    // dst is null when the surface could not be made; the copy is then skipped and the write below
    // reports the surface's error.
    for (int y = 0; y < height && dst; ++y)
        std::memcpy(dst + size_t(y) * stride, pixels + size_t(y) * width, size_t(width) * 4);
    // Cairo must be told that the memory was changed behind its back.
    cairo_surface_mark_dirty(surface);
    SinkCall call{sink, closure};
    const bool ok =
        cairo_surface_write_to_png_stream(surface, toSink, &call) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(surface);
    return ok;
}

// Filled by position, so the order must follow the fields of SvgApi.
const SvgApi kApi = {kSvgVersion, parse, release, rasterize, encodePng};

}  // namespace

}  // namespace hl::korvel_sdk::impl

// The table is static data of this module, so the pointer holds only while the module stays
// loaded.
HL_C_API const hl::korvel_sdk::impl::SvgApi* korvelSvgApi() { return &hl::korvel_sdk::impl::kApi; }
