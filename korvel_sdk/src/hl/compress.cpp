/*
 * Compresses and expands zlib data held as raw bytes, as hex digits or as a dotted text with a
 * header. The binary decompress overloads lead to inflateStream, after decodeHex when the input is
 * hex. The text overload first checks the header, then uses the same path and compares the result
 * with the declared length. Failure is an empty vector; only the text overloads also set an error
 * string.
 */
#include "hl/compress.h"

#include <zlib.h>

#include <algorithm>
#include <climits>

#include "hl/log.h"

namespace hl {

namespace {

using Bytes = ds::Vector<unsigned char>;

// Outputs stay below 2^32 - 1 bytes, the largest length the block format has ever carried.
constexpr uint64_t kOutputCap = 0xFFFFFFFFull - 1;
// Deflate never expands data by more than about 1032:1, so a larger length hint is not trusted
// for the first allocation (a damaged header must not make us allocate gigabytes up front).
constexpr uint64_t kMaxDeflateRatio = 1032;

constexpr char kHexDigits[] = "0123456789abcdef";

// Characters that are not hex digits count as 0 and are not reported, so "g1" decodes to 1.
unsigned char hexValue(unsigned char c) {
    if (c >= '0' && c <= '9') return static_cast<unsigned char>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<unsigned char>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return static_cast<unsigned char>(c - 'A' + 10);
    return 0;
}

// Streams the input through inflate, growing the output by doubling up to the cap. The first
// data error ends it: a damaged stream is never retried with bigger buffers.
Bytes inflateStream(const unsigned char* src, uint64_t n, uint64_t expectedLength) {
    Bytes out;
    if (!src || n == 0) return out;
    // Without a hint the input length is the first guess, and doubling makes up the difference.
    const uint64_t base = expectedLength ? expectedLength : n;
    if (base > kOutputCap) return out;
    // For 100 input bytes the first allocation is at most 100 * 1032 + 64 = 103264 bytes, whatever
    // the hint says. The division keeps the estimate from passing the cap.
    const uint64_t plausible =
        n > kOutputCap / kMaxDeflateRatio ? kOutputCap : n * kMaxDeflateRatio + 64;
    const uint64_t first = std::max<uint64_t>(1, std::min({base, plausible, kOutputCap}));

    // Zeroed fields select zlib's default allocators and start with no input, so the first round
    // of the loop supplies it.
    z_stream zs{};
    if (inflateInit(&zs) != Z_OK) return out;
    out.resize(first, false, 0);

    uint64_t inPos = 0;
    uint64_t outPos = 0;
    bool ok = false;
    for (;;) {
        if (zs.avail_in == 0 && inPos < n) {
            // zlib counts available bytes in a uInt, so longer input is fed in pieces. Output room
            // is limited the same way below.
            const uint64_t chunk = std::min<uint64_t>(n - inPos, UINT_MAX);
            zs.next_in = const_cast<unsigned char*>(src + inPos);
            zs.avail_in = static_cast<uInt>(chunk);
            inPos += chunk;
        }
        const uint64_t room = std::min<uint64_t>(out.size() - outPos, UINT_MAX);
        // Recomputed every round because growing out may move its storage.
        zs.next_out = out.data() + outPos;
        zs.avail_out = static_cast<uInt>(room);
        const int rc = inflate(&zs, Z_NO_FLUSH);
        // avail_out now holds the unused room, so the difference is what this call wrote.
        outPos += room - zs.avail_out;
        if (rc == Z_STREAM_END) {
            ok = true;
            break;
        }
        // Z_BUF_ERROR only means that no progress was possible; the checks below decide whether
        // output room or input ran out.
        if (rc != Z_OK && rc != Z_BUF_ERROR) break;  // data error, dictionary, memory
        if (outPos == out.size()) {
            if (out.size() >= kOutputCap) break;
            out.resize(std::min(out.size() * 2, kOutputCap), false, 0);
        } else if (zs.avail_in == 0 && inPos == n) {
            break;  // the stream ends before its last block
        }
    }
    inflateEnd(&zs);
    // Partial output is discarded, so a caller never receives the front of a broken stream.
    if (!ok) return Bytes();
    out.reserve(outPos);  // exact length; 0 gives the empty vector
    return out;
}

// An empty field, as between two adjacent dots, is a failure and not a zero.
bool parseDecimal(const char* begin, const char* end, uint64_t& value) {
    if (begin == end) return false;
    return String::parse(String(begin, static_cast<uint64_t>(end - begin)), value,
                         String::Radix::Dec);
}

}  // namespace

Bytes compress(const void* data, uint64_t n, bool hex, Compression c) {
    if (c != Compression::Zlib) {
        logError("Invalid compression specified (only zlib currently supported).");
        return Bytes();
    }
    // Null data is compressed as zero bytes. The result is still a complete zlib stream, not an
    // empty vector, and compress2 gets a valid pointer.
    static const unsigned char kNothing = 0;
    const auto* src = data ? static_cast<const unsigned char*>(data) : &kNothing;
    if (!data) n = 0;
    uLongf outLen = compressBound(static_cast<uLong>(n));
    Bytes out(outLen, false, 0);
    if (compress2(out.data(), &outLen, src, static_cast<uLong>(n), Z_DEFAULT_COMPRESSION) != Z_OK)
        return Bytes();
    // out began at the worst-case size from compressBound; outLen now holds the bytes written, and
    // the hex step must cover just those.
    out.reserve(outLen);
    if (hex) return encodeHex(out.data(), out.size());
    return out;
}

Bytes compress(const Bytes& data, bool hex, Compression c) {
    return compress(data.cdata(), data.size(), hex, c);
}

// Here expectedLength only guides the first allocation; a different final length is not an error.
// The text overload does enforce it.
Bytes decompress(const void* data, uint64_t n, bool hex, uint64_t expectedLength) {
    if (!data) return Bytes();
    if (hex) {
        const Bytes raw = decodeHex(data, n);
        return inflateStream(raw.cdata(), raw.size(), expectedLength);
    }
    return inflateStream(static_cast<const unsigned char*>(data), n, expectedLength);
}

Bytes decompress(const Bytes& data, bool hex, uint64_t expectedLength) {
    return decompress(data.cdata(), data.size(), hex, expectedLength);
}

// Reads ".method.length.hexLength.payload". With length 3 and hexLength 22, the 22 digits decode
// to 11 bytes, which must inflate to exactly 3. Text after the counted digits is ignored. error is
// cleared on entry and set on each rejected path.
Bytes decompress(const char* text, uint64_t n, String& error, uint64_t expectedLength) {
    error = String();
    auto invalid = [&error]() {
        error = String("invalid compressed byte array");
        return Bytes();
    };
    if (!text || n == 0 || text[0] == 0) return invalid();

    // Positions of the first four dots; anything before the first one is ignored.
    const char* dots[4];
    int found = 0;
    for (uint64_t i = 0; i < n && found < 4; ++i)
        if (text[i] == '.') dots[found++] = text + i;
    if (found < 4) return invalid();

    unsigned char method = 0;
    if (dots[1] == dots[0] + 1 ||
        !String::parse(String(dots[0] + 1, static_cast<uint64_t>(dots[1] - dots[0] - 1)), method,
                       String::Radix::Dec))
        return invalid();
    // Methods 1 to 3 pass this range check, but only the zlib one gets past the next; the two
    // cases log different messages.
    if (method == 0 || method >= 4) {
        logError("Invalid compression strategy specified: %llu.",
                 static_cast<unsigned long long>(method));
        return invalid();
    }
    if (method != static_cast<unsigned char>(Compression::Zlib)) {
        logError("Invalid compression specified (only zlib is currently supported).");
        return invalid();
    }
    uint64_t length = 0;
    uint64_t hexLength = 0;
    if (!parseDecimal(dots[1] + 1, dots[2], length) ||
        !parseDecimal(dots[2] + 1, dots[3], hexLength))
        return invalid();
    const char* payload = dots[3] + 1;
    // The fourth dot lies inside the text, so payload is at most text + n and the subtraction
    // cannot wrap.
    const uint64_t available = n - static_cast<uint64_t>(payload - text);
    if (hexLength > available) return invalid();  // never read past the text

    // Checked before any inflating, so a mismatch costs no work. An expectedLength of 0 means the
    // caller has no expectation.
    if (expectedLength != 0 && expectedLength != length) {
        error = String::format("decompressed length mismatch, expected %llu, found %llu",
                               static_cast<unsigned long long>(expectedLength),
                               static_cast<unsigned long long>(length));
        return Bytes();
    }
    Bytes out = decompress(payload, hexLength, true, length);
    // A stream that fails to inflate comes back empty, so for a nonzero length it is reported here
    // as "found 0".
    if (out.size() != length) {
        error = String::format("decompressed length mismatch, expected %llu, found %llu",
                               static_cast<unsigned long long>(length),
                               static_cast<unsigned long long>(out.size()));
        return Bytes();
    }
    return out;
}

Bytes decompress(const String& text, String& error, uint64_t expectedLength) {
    return decompress(text.buf(), text.len(), error, expectedLength);
}

Bytes encodeHex(const void* data, uint64_t n) {
    if (!data || n == 0) return Bytes();
    const auto* src = static_cast<const unsigned char*>(data);
    Bytes out(2 * n, false, 0);
    unsigned char* dst = out.data();
    for (uint64_t i = 0; i < n; ++i) {
        // The high half of the byte comes first: 0xAF becomes "af". decodeHex relies on the same
        // order.
        dst[2 * i] = static_cast<unsigned char>(kHexDigits[src[i] >> 4]);
        dst[2 * i + 1] = static_cast<unsigned char>(kHexDigits[src[i] & 0x0F]);
    }
    return out;
}

Bytes encodeHex(const Bytes& data) { return encodeHex(data.cdata(), data.size()); }

// Takes digits in pairs and ignores an odd last one: "4Fa" gives the single byte 4 * 16 + 15 = 79.
// Fewer than two digits give an empty vector.
Bytes decodeHex(const void* text, uint64_t n) {
    if (!text || n < 2) return Bytes();
    const auto* src = static_cast<const unsigned char*>(text);
    Bytes out(n / 2, false, 0);
    unsigned char* dst = out.data();
    for (uint64_t i = 0; i < n / 2; ++i)
        dst[i] = static_cast<unsigned char>(hexValue(src[2 * i]) * 16 + hexValue(src[2 * i + 1]));
    return out;
}

Bytes decodeHex(const Bytes& text) { return decodeHex(text.cdata(), text.size()); }

}  // namespace hl
