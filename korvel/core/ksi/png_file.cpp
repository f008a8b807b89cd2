#include "korvel/core/ksi/png_file.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <vector>

#include "hl/fs.h"
#include "korvel/core/runtime/hand_off.h"

// The image library writes a PNG file on one thread, and deflate takes most of its time. Here
// the rows are filtered as the library's PNG writer filters them, then deflated in strips at
// once: each strip starts from the last 32 KiB before it as its dictionary and ends on a byte
// boundary, so the strips join into one zlib stream about as small as the serial one.
namespace hl::korvel {

namespace {

using korvel_sdk::impl::ImageAttribute;
using korvel_sdk::impl::ImageIoApi;
using korvel_sdk::impl::ImagePixelType;
using korvel_sdk::impl::ImageWriteRequest;
using korvel_sdk::impl::ImageWriteResult;
using Bytes = std::vector<uint8_t>;

constexpr uint8_t kSignature[8] = {137, 80, 78, 71, 13, 10, 26, 10};
constexpr size_t kStripBytes = 64 * 1024;  // filtered bytes per strip
constexpr size_t kWindow = 32 * 1024;      // deflate's history
constexpr size_t kIdatBytes = 8192;        // the library's chunk size
// The zlib header of a 32 KiB window at the default level, as the library writes it.
constexpr uint8_t kZlibHeader[2] = {0x78, 0x9C};

uint32_t readBe32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

void appendBe32(Bytes& out, uint32_t v) {
    const uint8_t b[4] = {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
    out.insert(out.end(), b, b + 4);
}

void appendChunk(Bytes& out, const char type[4], const uint8_t* data, size_t size) {
    appendBe32(out, uint32_t(size));
    const size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data, data + size);
    appendBe32(out, uint32_t(crc32_z(0, out.data() + start, size + 4)));
}

// What the library writes around the image data: IHDR's fields, then the chunks between IHDR
// and the first IDAT, and those between the last IDAT and IEND, each whole.
struct Frame {
    uint8_t header[13] = {};
    Bytes before;
    Bytes after;
};

// The colour chunks the library writes for the two colour spaces it marks by name.
void appendColourChunks(Bytes& out, const std::string& space) {
    if (space == "sRGB") {
        const uint8_t gamma[4] = {0x00, 0x00, 0xb1, 0x8f};  // 1 / 2.2 in units of 1e-5
        const uint8_t intent[1] = {3};                      // absolute colorimetric
        // The sRGB primaries and D65 white in units of 1e-5.
        const uint8_t chroma[32] = {0x00, 0x00, 0x7a, 0x26, 0x00, 0x00, 0x80, 0x84,
                                    0x00, 0x00, 0xfa, 0x00, 0x00, 0x00, 0x80, 0xe8,
                                    0x00, 0x00, 0x75, 0x30, 0x00, 0x00, 0xea, 0x60,
                                    0x00, 0x00, 0x3a, 0x98, 0x00, 0x00, 0x17, 0x70};
        appendChunk(out, "gAMA", gamma, 4);
        appendChunk(out, "sRGB", intent, 1);
        appendChunk(out, "cHRM", chroma, 32);
    } else if (space == "linear") {
        const uint8_t gamma[4] = {0x00, 0x01, 0x86, 0xa0};  // 1.0
        appendChunk(out, "gAMA", gamma, 4);
    }
}

// The chunks between IHDR and the image data as the library writes them for the attributes
// our writers set, when every one is of a kind it is known to write so: false for anything
// else (another attribute, one given twice, a colour space it marks otherwise, a time it would
// turn into a tIME chunk).
bool ownFrame(const ImageWriteRequest& request, Frame& frame) {
    const std::string* space = nullptr;
    for (size_t i = 0; i < request.attributes.size(); ++i) {
        const ImageAttribute& a = request.attributes[i];
        for (size_t j = 0; j < i; ++j) {
            if (request.attributes[j].name == a.name) return false;
        }
        if (a.name == "oiio:ColorSpace") {
            if (!pngFramedWithoutLibrary(a.value)) return false;
            space = &a.value;
        } else if (a.name == "DateTime") {
            // "YYYY-MM-DDThh:mm:ss": the library reads only "YYYY:MM:DD hh:mm:ss" as a time.
            if (a.value.size() < 5 || a.value[4] != '-') return false;
        } else if (a.name != "Software" && a.name != "DocumentName") {
            return false;
        }
    }
    frame = Frame();
    frame.header[8] = 8;
    frame.header[9] = request.channels == 4 ? 6 : 2;
    if (space) appendColourChunks(frame.before, *space);
    const uint8_t offsets[9] = {};  // no offset, in pixels
    appendChunk(frame.before, "oFFs", offsets, 9);
    for (const ImageAttribute& a : request.attributes) {
        if (a.name == "DateTime") continue;
        const std::string keyword = a.name == "DocumentName" ? "Title" : a.name;
        Bytes text(keyword.begin(), keyword.end());
        text.push_back(0);
        text.insert(text.end(), a.value.begin(), a.value.end());
        appendChunk(frame.before, "tEXt", text.data(), text.size());
    }
    return true;
}

// The frame of a one-pixel file of the request's kind; false when the library gives none or a
// header this writer does not make (only 8-bit, non-interlaced RGB or RGBA).
bool libraryFrame(const ImageIoApi& io, const ImageWriteRequest& request, Frame& frame) {
    if (!io.encodeImage) return false;
    ImageWriteRequest one = request;
    const uint8_t pixel[4] = {0, 0, 0, 255};
    one.width = one.height = 1;
    one.pixels = pixel;
    Bytes file;
    std::string error;
    if (io.encodeImage(one, file, error) != ImageWriteResult::Written) return false;
    if (file.size() < 8 || std::memcmp(file.data(), kSignature, 8) != 0) return false;
    bool header = false, data = false;
    for (size_t at = 8; at + 12 <= file.size();) {
        const size_t size = readBe32(file.data() + at);
        if (size > file.size() - at - 12) return false;
        const uint8_t* type = file.data() + at + 4;
        const uint8_t* whole = file.data() + at;
        at += size + 12;
        if (std::memcmp(type, "IHDR", 4) == 0) {
            if (header || size != 13) return false;
            std::memcpy(frame.header, type + 4, 13);
            header = true;
        } else if (std::memcmp(type, "IDAT", 4) == 0) {
            data = true;
        } else if (std::memcmp(type, "IEND", 4) == 0) {
            break;
        } else if (header) {
            Bytes& to = data ? frame.after : frame.before;
            to.insert(to.end(), whole, whole + size + 12);
        }
    }
    const uint8_t colourType = request.channels == 4 ? 6 : 2;
    return header && data && frame.header[8] == 8 && frame.header[9] == colourType &&
           frame.header[10] == 0 && frame.header[11] == 0 && frame.header[12] == 0;
}

inline uint32_t cost(uint8_t v) { return v < 128 ? v : 256u - v; }

inline uint8_t paeth(int a, int b, int c) {
    const int p = a + b - c;
    const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    return uint8_t(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}

// One row with the filter the library's writer picks: the one whose bytes, read as signed,
// have the smallest absolute sum, the earlier one on a tie. `scratch` holds 2 x n bytes.
void filterRow(const uint8_t* row, const uint8_t* up, size_t n, size_t bpp, uint8_t* out,
               uint8_t* scratch) {
    uint8_t* best = scratch;
    uint8_t* trial = scratch + n;
    uint32_t bestCost = 0;
    for (size_t i = 0; i < n; ++i) bestCost += cost(row[i]);
    uint8_t bestType = 0;
    std::memcpy(best, row, n);
    for (uint8_t type = 1; type <= 4; ++type) {
        uint32_t sum = 0;
        for (size_t i = 0; i < n; ++i) {
            const int a = i >= bpp ? row[i - bpp] : 0, b = up[i], c = i >= bpp ? up[i - bpp] : 0;
            const int predicted = type == 1   ? a
                                  : type == 2 ? b
                                  : type == 3 ? (a + b) >> 1
                                              : paeth(a, b, c);
            trial[i] = uint8_t(row[i] - predicted);
            sum += cost(trial[i]);
        }
        if (sum < bestCost) {
            bestCost = sum;
            bestType = type;
            std::swap(best, trial);
        }
    }
    out[0] = bestType;
    std::memcpy(out + 1, best, n);
}

struct Strip {
    Bytes bytes;
    uLong adler = 1;
    bool ok = false;
};

// Deflates filtered bytes [begin, end) of `all` as raw deflate: the last strip ends the stream,
// the others end on a byte boundary with the stream open.
void deflateStrip(const uint8_t* all, size_t begin, size_t end, bool last, Strip& strip) {
    z_stream z{};
    if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return;
    const size_t history = std::min(begin, kWindow);
    bool ok =
        history == 0 || deflateSetDictionary(&z, all + begin - history, uInt(history)) == Z_OK;
    strip.bytes.resize(deflateBound(&z, uLong(end - begin)) + 64);
    z.next_in = const_cast<Bytef*>(all + begin);
    z.avail_in = uInt(end - begin);
    size_t written = 0;
    while (ok) {
        z.next_out = strip.bytes.data() + written;
        z.avail_out = uInt(strip.bytes.size() - written);
        const int r = deflate(&z, last ? Z_FINISH : Z_SYNC_FLUSH);
        written = strip.bytes.size() - z.avail_out;
        if (last ? r == Z_STREAM_END : r == Z_OK && z.avail_in == 0 && z.avail_out > 0) break;
        ok = (r == Z_OK || r == Z_BUF_ERROR) && z.avail_out == 0;
        if (ok) strip.bytes.resize(strip.bytes.size() * 2);
    }
    deflateEnd(&z);
    strip.bytes.resize(written);
    strip.adler = adler32_z(1, all + begin, end - begin);
    strip.ok = ok;
}

bool opaque(const ImageWriteRequest& request) {
    if (request.channels == 3) return true;
    const uint8_t* p = static_cast<const uint8_t*>(request.pixels);
    const size_t n = size_t(request.width) * size_t(request.height);
    for (size_t i = 0; i < n; ++i) {
        if (p[4 * i + 3] != 255) return false;
    }
    return true;
}

// The whole file in memory; false when the rows cannot be compressed.
bool encode(const ImageWriteRequest& request, const Frame& frame, Bytes& file) {
    const size_t width = size_t(request.width), height = size_t(request.height);
    const size_t bpp = size_t(request.channels), n = width * bpp, stride = n + 1;
    const uint8_t* pixels = static_cast<const uint8_t*>(request.pixels);
    std::unique_ptr<uint8_t[]> filtered(new (std::nothrow) uint8_t[stride * height]);
    std::unique_ptr<uint8_t[]> zeros(new (std::nothrow) uint8_t[n]());
    if (!filtered || !zeros) return false;

    // Each row needs only itself and the unfiltered row above.
    parallelForHandedOff(
        tbb::blocked_range<size_t>(0, height, 8), [&](const tbb::blocked_range<size_t>& rows) {
            std::unique_ptr<uint8_t[]> scratch(new uint8_t[2 * n]);
            for (size_t y = rows.begin(); y < rows.end(); ++y) {
                const uint8_t* up = y ? pixels + (y - 1) * n : zeros.get();
                filterRow(pixels + y * n, up, n, bpp, filtered.get() + y * stride, scratch.get());
            }
        });

    // Strips of whole rows: the file depends on the image alone, not on the thread count.
    const size_t rowsPerStrip = std::max<size_t>(1, (kStripBytes + stride - 1) / stride);
    const size_t count = (height + rowsPerStrip - 1) / rowsPerStrip;
    std::vector<Strip> strips(count);
    tbb::parallel_for(size_t(0), count, [&](size_t k) {
        const size_t begin = k * rowsPerStrip * stride;
        const size_t end = std::min(height, (k + 1) * rowsPerStrip) * stride;
        deflateStrip(filtered.get(), begin, end, k + 1 == count, strips[k]);
    });

    Bytes stream(kZlibHeader, kZlibHeader + 2);
    uLong adler = 1;
    for (size_t k = 0; k < count; ++k) {
        if (!strips[k].ok) return false;
        stream.insert(stream.end(), strips[k].bytes.begin(), strips[k].bytes.end());
        const size_t begin = k * rowsPerStrip * stride;
        const size_t end = std::min(height, (k + 1) * rowsPerStrip) * stride;
        adler = adler32_combine(adler, strips[k].adler, z_off_t(end - begin));
    }
    appendBe32(stream, uint32_t(adler));

    uint8_t header[13];
    std::memcpy(header, frame.header, 13);
    const uint8_t size[8] = {uint8_t(width >> 24), uint8_t(width >> 16),  uint8_t(width >> 8),
                             uint8_t(width),       uint8_t(height >> 24), uint8_t(height >> 16),
                             uint8_t(height >> 8), uint8_t(height)};
    std::memcpy(header, size, 8);
    file.clear();
    file.reserve(stream.size() + stream.size() / kIdatBytes * 12 + frame.before.size() +
                 frame.after.size() + 64);
    file.insert(file.end(), kSignature, kSignature + 8);
    appendChunk(file, "IHDR", header, 13);
    file.insert(file.end(), frame.before.begin(), frame.before.end());
    for (size_t at = 0; at < stream.size(); at += kIdatBytes)
        appendChunk(file, "IDAT", stream.data() + at, std::min(kIdatBytes, stream.size() - at));
    file.insert(file.end(), frame.after.begin(), frame.after.end());
    appendChunk(file, "IEND", nullptr, 0);
    return true;
}

}  // namespace

bool pngFramedWithoutLibrary(const std::string& colourSpace) {
    return colourSpace == "sRGB" || colourSpace == "linear";
}

ImageWriteResult encodePngFile(const ImageWriteRequest& request, std::vector<uint8_t>& file,
                               std::string& error) {
    file.clear();
    const bool rows = request.fileType == ImagePixelType::UInt8 &&
                      request.bufferType == ImagePixelType::UInt8 &&
                      (request.channels == 3 || request.channels == 4) && request.width > 0 &&
                      request.height > 0 && request.pixels && request.path;
    // The library unassociates translucent alpha as it writes: such rows stay with it.
    const bool ours = rows && opaque(request);
    try {
        // The library is opened only when the file needs it: its load binds hundreds of
        // libraries and takes a core for half a second.
        Frame frame;
        if (!ours || !ownFrame(request, frame)) {
            const ImageIoApi* io = korvel_sdk::impl::imageIo();
            if (!io) {
                error = "the image library is not available";
                return ImageWriteResult::CreateFailed;
            }
            if (!ours || !libraryFrame(*io, request, frame))
                return io->encodeImage(request, file, error);
        }
        if (!encode(request, frame, file)) {
            error = "cannot compress the rows";
            return ImageWriteResult::WriteFailed;
        }
        return ImageWriteResult::Written;
    } catch (const std::exception& e) {
        error = e.what();
    }
    return ImageWriteResult::WriteFailed;
}

ImageWriteResult writePngFile(const ImageWriteRequest& request, std::string& error) {
    Bytes file;
    const ImageWriteResult encoded = encodePngFile(request, file, error);
    if (encoded != ImageWriteResult::Written) return encoded;
    hl::fs::ReplacingWrite save(hl::String(request.path, 0));
    if (save.failed()) {
        error = save.error().buf();
        return ImageWriteResult::OpenFailed;
    }
    save.write(file.data(), file.size());
    if (!save.commit()) {
        error = save.error().buf();
        return ImageWriteResult::WriteFailed;
    }
    return ImageWriteResult::Written;
}

}  // namespace hl::korvel
