#pragma once

#include <cstdint>

// SVG rendering through librsvg and cairo, which live in a module of their own
// ("libkorvel_svg.so" beside the SDK library): they bind some fifty libraries, which every
// program would load at start for pictures that only an editor draws. The module is opened on
// first use; only plain types cross the boundary.
namespace hl::korvel_sdk::impl {

/// Receives the next piece of an encoded file; false stops the encoding.
using SvgByteSink = bool (*)(void* closure, const unsigned char* data, unsigned int length);

/// The module's entry points; a document is used by one thread at a time.
struct SvgApi {
    uint32_t version;
    /// The parsed document at 96 dots per inch, or null when the text is not SVG.
    void* (*parse)(const char* text, uint64_t length);
    void (*release)(void* document);
    /// The document stretched to width x height over the background 0xRRGGBBAA (0: none) into
    /// `pixels`: width x height premultiplied native-endian ARGB words, rows packed. False when
    /// the document has no size of its own or the bitmap cannot be made.
    bool (*rasterize)(void* document, int width, int height, uint32_t bg, uint32_t* pixels);
    /// Premultiplied native-endian ARGB words (rows packed) as an 8-bit RGBA PNG, handed to the
    /// sink piece by piece; false when the bitmap cannot be made or the sink refuses.
    bool (*encodePng)(const uint32_t* pixels, int width, int height, SvgByteSink sink,
                      void* closure);
};

inline constexpr uint32_t kSvgVersion = 1;
/// The module's one exported symbol: `const SvgApi* korvelSvgApi()`.
inline constexpr const char* kSvgEntry = "korvelSvgApi";

/// The SVG library, opened by the first call (callers meanwhile wait for it). Null after one
/// error line naming the cause when the module cannot be loaded; later calls stay quiet.
const SvgApi* svgLibrary();

}  // namespace hl::korvel_sdk::impl
