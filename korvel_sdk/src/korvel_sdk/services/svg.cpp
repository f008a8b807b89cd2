/*
 * Renders SVG text to a bitmap held in memory and writes it as PNG. The inner Svg keeps the text,
 * the parsed document and the pixels; render() resets all of it, then parses and rasterizes
 * through the function table from svgLibrary(). Pixels are stored with straight alpha in a byte
 * order given by m_bgr, and write() turns them back into the premultiplied words the library
 * takes. The outer Svg is a handle that forwards each call and gives a default value when it holds
 * no object.
 */
#include "korvel_sdk/svg.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "hl/fs.h"
#include "hl/log.h"
#include "korvel_sdk/services/svg_library.h"

namespace hl::korvel_sdk::impl {

class Svg : public RefCounted, public interfaces::ISvg {
public:
    Svg() = default;
    ~Svg() override { clear(); }

    // Both bases take part in the counting: the interface's calls are passed on to the one counter
    // in RefCounted.
    void incRef() override { RefCounted::incRef(); }
    void decRef() override { RefCounted::decRef(); }

    bool render(int width, int height, String svg, unsigned int bg, bool bgr) override;
    void clear() override;
    String svg() const override { return m_svg; }
    bool ok() const override { return m_ok; }
    String status() const override { return m_status; }
    int xres() const override { return m_width; }
    int yres() const override { return m_height; }
    BufRef buf() override;
    unsigned int bg() const override { return m_bg; }
    bool bgr() const override { return m_bgr; }
    bool swapRB() override;
    math::Rgba8 getPixel(int x, int y) const override;
    bool write(String path) const override;

private:
    // Returns false so that render() can leave with one statement. The text and any parsed
    // document stay until the next clear().
    bool fail(const char* status) {
        m_status = status;
        m_ok = false;
        return false;
    }
    bool rasterize(int width, int height);

    String m_svg;
    bool m_ok = false;
    String m_status;
    unsigned int m_bg = 0;
    bool m_bgr = false;
    const SvgApi* m_library = nullptr;  // set with the document
    // Owned here and released by clear() through m_library, which is why clear() leaves that
    // pointer set.
    void* m_document = nullptr;
    std::vector<unsigned char> m_pixels;  // empty when there is no bitmap
    int m_width = 0;
    int m_height = 0;
};

namespace {

// The byte sink given to encodePng; closure is the ReplacingWrite that write() has on its stack,
// and a false result stops the encoding.
bool writeToFile(void* closure, const unsigned char* data, unsigned int length) {
    return static_cast<fs::ReplacingWrite*>(closure)->write(data, length);
}

}  // namespace

void Svg::clear() {
    m_svg = String();
    m_status = String();
    m_ok = false;
    m_bg = 0;
    m_bgr = false;
    if (m_document) m_library->release(m_document);
    m_document = nullptr;
    // Swapping with an empty vector gives the memory back, which m_pixels.clear() would not
    // promise.
    std::vector<unsigned char>().swap(m_pixels);
    m_width = m_height = 0;
}

bool Svg::render(int width, int height, String svg, unsigned int bg, bool bgr) {
    // Taken before clear() wipes m_svg, because an empty argument means rendering the stored text
    // again, perhaps at another size or background.
    const String text = (svg.isEmpty() ? m_svg : svg).removeUtf8Bom();
    clear();
    m_svg = text;
    m_bg = bg;
    m_bgr = bgr;
    if (m_svg.isEmpty()) return fail("The given SVG text was blank.");

    m_library = svgLibrary();
    if (!m_library) return fail("The SVG library could not be loaded.");
    m_document = m_library->parse(m_svg.buf(), std::strlen(m_svg.buf()));
    if (!m_document) return fail("Failed to parse the SVG text.");

    // Never the document's own size: anything below 10 becomes 10.
    if (!rasterize(std::max(width, 10), std::max(height, 10))) {
        return fail("The rendered SVG bitmap is null.");
    }
    if (m_width < 1) return fail("The rendered SVG bitmap is zero-width.");
    if (m_height < 1) return fail("The rendered SVG bitmap is zero-height.");
    if (m_pixels.empty()) return fail("The rendered SVG bitmap has no data.");
    m_ok = true;
    m_status = String();
    return true;
}

bool Svg::rasterize(int width, int height) {
    // Sides up to 32767 pass; a larger one ends as the null bitmap status in render().
    if (width >= 32768 || height >= 32768) return false;
    // Every word is written by the library: no need to clear them first.
    const std::unique_ptr<uint32_t[]> words(new (std::nothrow) uint32_t[size_t(width) * height]);
    if (!words || !m_library->rasterize(m_document, width, height, m_bg, words.get())) return false;

    // Premultiplied native-endian ARGB words to straight bytes in the requested order.
    m_pixels.resize(size_t(width) * size_t(height) * 4);
    for (int y = 0; y < height; ++y) {
        const uint32_t* row = words.get() + size_t(y) * width;
        unsigned char* dst = m_pixels.data() + size_t(y) * width * 4;
        for (int x = 0; x < width; ++x, dst += 4) {
            const uint32_t p = row[x];
            const unsigned a = p >> 24;
            unsigned r = 0, g = 0, b = 0;
            // A fully transparent pixel has no colour to recover and would divide by zero, so it
            // becomes four zero bytes. Otherwise 64 at alpha 128 gives 64 * 255 / 128 = 127.
            if (a) {
                r = ((p >> 16) & 0xff) * 255 / a;
                g = ((p >> 8) & 0xff) * 255 / a;
                b = (p & 0xff) * 255 / a;
            }
            // With m_bgr set, red is in byte 0 and blue in byte 2; without it, the other way
            // round. write() relies on the same rule.
            dst[0] = static_cast<unsigned char>(m_bgr ? r : b);
            dst[1] = static_cast<unsigned char>(g);
            dst[2] = static_cast<unsigned char>(m_bgr ? b : r);
            dst[3] = static_cast<unsigned char>(a);
        }
    }
    // Set only once the pixels are complete, so a failed render leaves the zeros from clear().
    m_width = width;
    m_height = height;
    return true;
}

BufRef Svg::buf() {
    BufRef b;
    // The pointer goes into m_pixels, so it holds only until the next render() or clear(), and
    // swapRB() changes the bytes behind it. count is in pixels, not bytes, and is 0 without a
    // bitmap.
    b.ptr = m_pixels.empty() ? nullptr : m_pixels.data();
    b.type = DataType::Rgba8;
    b.count = uint64_t(m_width) * uint64_t(m_height);
    b.stride = 4;
    return b;
}

bool Svg::swapRB() {
    if (!m_ok) return false;
    for (size_t i = 0; i + 3 < m_pixels.size(); i += 4) std::swap(m_pixels[i], m_pixels[i + 2]);
    // The flag has to turn with the bytes, or write() would exchange red and blue.
    m_bgr = !m_bgr;
    return true;
}

math::Rgba8 Svg::getPixel(int x, int y) const {
    if (!m_ok) return {};
    // Coordinates outside the picture give the nearest edge pixel. The m_ok check above ensures a
    // size of at least 1, which clamp needs for its bounds. The bytes come back in stored order.
    x = std::clamp(x, 0, m_width - 1);
    y = std::clamp(y, 0, m_height - 1);
    const unsigned char* p = m_pixels.data() + (size_t(y) * m_width + x) * 4;
    return {p[0], p[1], p[2], p[3]};
}

bool Svg::write(String path) const {
    if (!path.endsWith(".png", true)) {
        logError("Svg::write currently supports writing to PNG only.");
        return false;
    }
    if (!m_ok) {
        logError("Svg::write cannot be called when ok()==false. [status: %s]", m_status.buf());
        return false;
    }
    // The PNG holds the true colours whatever the byte order: back to premultiplied ARGB words.
    std::vector<uint32_t> words(size_t(m_width) * size_t(m_height));
    for (size_t i = 0; i < words.size(); ++i) {
        const unsigned char* src = m_pixels.data() + i * 4;
        // Adding 127 rounds to nearest and makes up for the truncation in rasterize(): 127 at
        // alpha 128 gives 16383 / 255 = 64, the value it came from.
        const unsigned r = m_bgr ? src[0] : src[2], g = src[1], b = m_bgr ? src[2] : src[0];
        const unsigned a = src[3];
        words[i] = (a << 24) | ((r * a + 127) / 255 << 16) | ((g * a + 127) / 255 << 8) |
                   ((b * a + 127) / 255);
    }
    // Written beside the target and renamed over it, so a failed write leaves no torn file.
    fs::ReplacingWrite save(path);
    // An encoding failure is recorded on save instead of returning here, so commit() alone decides
    // the outcome.
    if (!m_library->encodePng(words.data(), m_width, m_height, writeToFile, &save))
        save.fail(String("the picture could not be encoded"));
    if (!save.commit()) {
        logError("Svg::write failed to write %s.", path.buf());
        return false;
    }
    return true;
}

}  // namespace hl::korvel_sdk::impl

hl::korvel_sdk::interfaces::ISvg* impl_createSvg() { return new hl::korvel_sdk::impl::Svg(); }

namespace hl::korvel_sdk {

Svg::Svg() : RefersTo(impl_createSvg()) {}
Svg::Svg(interfaces::ISvg* p) : RefersTo(p) {}
Svg::Svg(const Svg& other) : RefersTo(other) {}
Svg& Svg::operator=(const Svg& other) {
    RefersTo::operator=(other);
    return *this;
}
Svg& Svg::operator=(interfaces::ISvg* p) {
    RefersTo::operator=(p);
    return *this;
}
Svg::~Svg() = default;

bool Svg::render(int width, int height, String svg, unsigned int bg, bool bgr) {
    return m_ptr ? m_ptr->render(width, height, svg, bg, bgr) : false;
}
void Svg::clear() {
    if (m_ptr) m_ptr->clear();
}
String Svg::svg() const { return m_ptr ? m_ptr->svg() : String(); }
bool Svg::ok() const { return m_ptr ? m_ptr->ok() : false; }
String Svg::status() const { return m_ptr ? m_ptr->status() : String(); }
// -1 means the handle holds no object; an object without a bitmap gives 0.
int Svg::xres() const { return m_ptr ? m_ptr->xres() : -1; }
int Svg::yres() const { return m_ptr ? m_ptr->yres() : -1; }
BufRef Svg::buf() { return m_ptr ? m_ptr->buf() : BufRef{}; }
unsigned int Svg::bg() const { return m_ptr ? m_ptr->bg() : 0; }
bool Svg::bgr() const { return m_ptr ? m_ptr->bgr() : false; }
bool Svg::swapRB() { return m_ptr ? m_ptr->swapRB() : false; }
math::Rgba8 Svg::getPixel(int x, int y) const { return m_ptr ? m_ptr->getPixel(x, y) : math::Rgba8{}; }
bool Svg::write(String path) const { return m_ptr ? m_ptr->write(path) : false; }

}  // namespace hl::korvel_sdk
