/*
 * Stores and loads the larger values of File: math types made of doubles, byte blocks with
 * optional compression, and typed arrays described by a BufRef. They end in readBytes and
 * writeBytes of impl::File, and the file's mode and format choose between raw bytes and text. A
 * compressed block starts with a header giving its two lengths, which the reader checks before it
 * allocates. Typed arrays with one-byte components can be stored as such blocks. The decodeRaw
 * functions take the binary form of that header from memory, without an open file.
 */
#include <cstring>
#include <string>
#include <vector>

#include "file_impl.h"
#include "hl/file.h"

namespace hl {

namespace {

constexpr unsigned char kDot = '.';

// Deflate cannot expand data by more than about 1032:1; a header that claims more is corrupt,
// and believing it would reserve memory for data that cannot be there.
constexpr uint64_t kMaxInflateRatio = 1032;
constexpr uint64_t kInflateSlack = 1024;

// A type of 24 bytes gives 3. The assert refuses at compile time a type whose size leaves a
// remainder.
template <class T>
constexpr uint64_t doublesIn() {
    static_assert(sizeof(T) % sizeof(double) == 0, "compound values are doubles");
    return sizeof(T) / sizeof(double);
}

// Views the value as a row of doubles, so T must hold nothing else. Binary gets 8 bytes for each;
// text gets the numbers with one blank between them and none at the end.
template <class T>
bool writeCompound(hl::File& file, impl::File* f, const T& v) {
    const double* d = reinterpret_cast<const double*>(&v);
    constexpr uint64_t n = doublesIn<T>();
    if (f->mode == hl::File::Write && f->format == hl::File::Binary) {
        for (uint64_t i = 0; i < n; ++i)
            if (!file.write(d[i])) return false;
        return true;
    }
    if (!f->checkWrite()) return false;
    std::string text;
    for (uint64_t i = 0; i < n; ++i) {
        if (i) text += ' ';
        String s = String::format(d[i]);
        text.append(s.buf(), s.len());
    }
    return f->writeBytes(text.data(), text.size());
}

// Reads the binary form; name is there for the error given otherwise. Components are stored as
// they arrive, so a failure part-way leaves the earlier ones already replaced.
template <class T>
bool readCompound(impl::File* f, T& v, const char* name) {
    if (!f->binaryRead()) {
        f->setError("read(%s&) not supported in text mode.", name);
        return false;
    }
    double* d = reinterpret_cast<double*>(&v);
    for (uint64_t i = 0; i < doublesIn<T>(); ++i) {
        if (!f->checkRead()) return false;
        double x;
        if (!f->readBytes(&x, sizeof(x))) return false;
        d[i] = x;
    }
    return true;
}

// Takes characters up to a dot and consumes the dot, so the next field starts right after it: from
// "1200.600." the first call gives 1200 and the second 600. An empty field or one over 32
// characters fails, and the caller sets the message.
bool readDecimalField(impl::File* f, uint64_t& value) {
    std::string digits;
    for (;;) {
        unsigned char c = 0;
        if (!f->readBytes(&c, 1)) return false;
        if (c == kDot) break;
        // Without a cap, a damaged header with no dot would pull the rest of the file into digits.
        if (digits.size() >= 32) return false;
        digits += char(c);
    }
    if (digits.empty()) return false;
    return String::parse(String(digits.c_str(), 0), value, String::Radix::Dec);
}

}  // namespace

// ---- Compound values ----

bool File::write(math::VecT<2, double> v) { return writeCompound(*this, self(), v); }
bool File::write(math::VecT<3, double> v) { return writeCompound(*this, self(), v); }
bool File::write(math::VecT<4, double> v) { return writeCompound(*this, self(), v); }
bool File::write(math::PosT<2, double> v) { return writeCompound(*this, self(), v); }
bool File::write(math::PosT<3, double> v) { return writeCompound(*this, self(), v); }
bool File::write(math::QuatT<double> v) { return writeCompound(*this, self(), v); }
bool File::write(math::RgbaT<double> v) { return writeCompound(*this, self(), v); }
bool File::write(math::MatT<3, double> v) { return writeCompound(*this, self(), v); }
bool File::write(math::MatT<4, double> v) { return writeCompound(*this, self(), v); }

bool File::read(math::VecT<2, double>& v) { return readCompound(self(), v, "Vec2"); }
bool File::read(math::VecT<3, double>& v) { return readCompound(self(), v, "Vec3"); }
bool File::read(math::VecT<4, double>& v) { return readCompound(self(), v, "Vec4"); }
bool File::read(math::PosT<2, double>& v) { return readCompound(self(), v, "Pos2"); }
bool File::read(math::PosT<3, double>& v) { return readCompound(self(), v, "Pos3"); }
bool File::read(math::QuatT<double>& v) { return readCompound(self(), v, "Quat"); }
bool File::read(math::RgbaT<double>& v) { return readCompound(self(), v, "Rgba"); }
bool File::read(math::MatT<3, double>& v) { return readCompound(self(), v, "Mat3"); }
bool File::read(math::MatT<4, double>& v) { return readCompound(self(), v, "Mat4"); }

// ---- Blocks ----

bool File::write(const ds::Vector<unsigned char>& bytes, Compression c) {
    return write(bytes.cdata(), bytes.size(), c);
}

// With None the bytes go out bare, so the reader has to know their number. Otherwise a header
// comes first: 1200 bytes that deflate to 300 start with ".1.1200.600." in text form, where hex
// doubles the payload to 600 characters.
bool File::write(const void* data, uint64_t length, Compression c) {
    impl::File* f = self();
    if (!f->checkWrite()) return false;
    if (c == Compression::None) return f->writeBytes(data, data ? length : 0);

    ds::Vector<unsigned char> packed;
    // Must stay a uint64_t: write(stored) picks its overload by type, and in binary the readers
    // expect 8 bytes here.
    uint64_t stored = 0;
    if (data && length > 0) {
        packed = hl::compress(static_cast<const unsigned char*>(data), length, f->textForm(), c);
        if (packed.empty()) {
            f->error = "Compression failed.";
            return false;
        }
        stored = packed.size();
    } else {
        // With nothing to pack, both lengths go out as zero and no payload follows, which reads
        // back as an empty vector.
        length = 0;
    }
    return write('.') && write('1') && write('.') && write(length) && write('.') && write(stored) &&
           write('.') && f->writeBytes(packed.cdata(), stored);
}

// With None, a vector that already has a size is filled exactly. With compression, bytes is
// cleared first and gets its content only after the block has passed its checks.
bool File::read(ds::Vector<unsigned char>& bytes, Compression c) {
    impl::File* f = self();
    if (!f->checkRead()) return false;
    if (c == Compression::None) {
        // An empty vector receives the rest of the file from the current position.
        if (bytes.empty()) bytes.resize(f->remaining(), true, 0);
        return f->readBytes(bytes.data(), bytes.size());
    }

    bytes.clear();
    auto headerFailed = [f] {
        f->error = "Failed to read un/compressed length.";
        return false;
    };
    unsigned char head[3];
    if (!f->readBytes(head, 3) || head[0] != kDot || head[1] != '1' || head[2] != kDot)
        return headerFailed();
    uint64_t uncompressed = 0, stored = 0;
    // Binary lengths are 8 raw bytes each, so the payload starts 3 + 8 + 1 + 8 + 1 = 21 bytes
    // after the header's start.
    if (f->binaryRead()) {
        unsigned char dot1 = 0, dot2 = 0;
        if (!f->readBytes(&uncompressed, 8) || !f->readBytes(&dot1, 1) ||
            !f->readBytes(&stored, 8) || !f->readBytes(&dot2, 1) || dot1 != kDot || dot2 != kDot)
            return headerFailed();
    } else {
        if (!readDecimalField(f, uncompressed) || !readDecimalField(f, stored))
            return headerFailed();
    }
    if (stored == 0) return true;

    // Tested before the resize below, so a damaged length cannot ask for more memory than the file
    // has bytes left.
    if (stored > f->remaining()) {
        f->error = "Failed to read compressed buffer.";
        return false;
    }
    const bool hex = f->mode == Read && f->format == Text;
    // In hex two characters stand for one byte, so 600 stored characters are 300 deflated bytes.
    const uint64_t deflated = hex ? stored / 2 : stored;
    auto inflateFailed = [f, stored, uncompressed] {
        f->setError("Failed to decompress data (compressed size: %llu, decompressed size: %llu).",
                    (unsigned long long)stored, (unsigned long long)uncompressed);
        return false;
    };
    // For 300 deflated bytes the limit is 300 * 1032 + 1024 = 310624: a header claiming 1200
    // passes, and one claiming a million fails before memory is reserved.
    if (uncompressed > deflated * kMaxInflateRatio + kInflateSlack) return inflateFailed();

    ds::Vector<unsigned char> payload;
    payload.resize(stored, false, 0);
    if (!f->readBytes(payload.data(), stored)) {
        f->error = "Failed to read compressed buffer.";
        return false;
    }
    ds::Vector<unsigned char> inflated = hl::decompress(payload.cdata(), stored, hex, uncompressed);
    // A block that inflates to another size than its header gives is damaged.
    if (inflated.empty() || inflated.size() != uncompressed) return inflateFailed();
    bytes.swap(inflated);
    return true;
}

// Splits a binary block header held in memory. No size is passed, so a non-null p must have at
// least 21 readable bytes. On success payload points into that same memory and lasts no longer
// than it does; on failure it is null, though the other outputs may already be set.
bool File::decodeRawFileBlock(const unsigned char* p, int32_t& compression, uint64_t& storedLength,
                              uint64_t& uncompressedLength, const unsigned char*& payload) {
    compression = 0;
    storedLength = uncompressedLength = 0;
    payload = nullptr;
    if (!p || p[0] != kDot) return false;
    if (p[1] < '0' || p[1] > '3') return false;
    compression = p[1] - '0';
    if (p[2] != kDot) return false;
    // Copied with memcpy because the address need not be aligned for a 64-bit load.
    std::memcpy(&uncompressedLength, p + 3, 8);
    if (p[11] != kDot) return false;
    std::memcpy(&storedLength, p + 12, 8);
    if (p[20] != kDot) return false;
    payload = p + 21;
    return true;
}

bool File::decodeRawFileData(const ds::Vector<unsigned char>& v, int32_t& compression,
                             uint64_t& storedLength, uint64_t& uncompressedLength,
                             const unsigned char*& payload) {
    compression = 0;
    storedLength = uncompressedLength = 0;
    payload = nullptr;
    // Ensures the 21 header bytes the decoder reads and keeps the subtraction below from wrapping.
    if (v.size() <= 20) return false;
    if (!decodeRawFileBlock(v.cdata(), compression, storedLength, uncompressedLength, payload))
        return false;
    // The payload must fill the rest exactly: with a stored length of 300, a vector of 321 bytes
    // passes and other sizes fail.
    return v.size() - 21 == storedLength;
}

// ---- Typed buffers ----

namespace {

bool checkBuf(impl::File* f, const BufRef& r) {
    const uint64_t size = typeSize(r.type);
    const uint64_t elem = typeElemSize(r.type);
    if (!r.ptr) {
        f->error = "BufRef 'ptr' is null.";
    } else if (r.count == 0) {
        f->error = "BufRef 'count' is zero.";
    } else if (size == 0) {
        f->error = "BufRef typeSize is zero.";
    } else if (elem == 0) {
        f->error = "BufRef typeElemSize is zero.";
    } else if (size != elem * (size / elem)) {
        // Integer division drops the remainder: size 12 with elem 8 gives 8 * 1, which is not 12,
        // while elem 4 gives three whole components.
        f->error = "BufRef typeSize != typeElemSize * typeElemCount.";
    } else {
        return true;
    }
    return false;
}

// A stride of zero means packed elements, one right after another.
uint64_t stepOf(const BufRef& r) { return r.stride ? r.stride : typeSize(r.type); }

// With offset 8 and stride 16, element 2 starts at byte 8 + 2 * 16 = 40.
unsigned char* elementAt(const BufRef& r, uint64_t i) {
    return static_cast<unsigned char*>(r.ptr) + r.offset + i * stepOf(r);
}

// Copies instead of casting, since offset and stride may put a value at an unaligned address.
template <class T>
T load(const unsigned char* p) {
    T v;
    std::memcpy(&v, p, sizeof(T));
    return v;
}

template <class T>
String decimalText(T v) {
    return String(std::to_string(v).c_str(), 0);
}

// The text of one component, or an empty String for a type without a text form.
String componentText(DataType t, const unsigned char* p) {
    switch (t) {
        case DataType::Bool:
            return String(*p ? "true" : "false", 0);
        case DataType::Char:
            return decimalText(int(load<signed char>(p)));
        case DataType::Byte:
            return decimalText(unsigned(*p));
        case DataType::Int16:
            return decimalText(int(load<int16_t>(p)));
        case DataType::Int32:
            return decimalText(load<int32_t>(p));
        case DataType::Int64:
            return decimalText(load<int64_t>(p));
        case DataType::UInt16:
            return decimalText(unsigned(load<uint16_t>(p)));
        case DataType::UInt32:
            return decimalText(load<uint32_t>(p));
        case DataType::UInt64:
            return decimalText(load<uint64_t>(p));
        case DataType::Float:
            return String::format(load<float>(p));
        case DataType::Double:
            return String::format(load<double>(p));
        default:
            return String();
    }
}

// Parses into v and copies it on success, so a bad token leaves the component as it was.
template <class T>
bool parseInto(const String& token, unsigned char* p) {
    T v{};
    if (!String::parse(token, v, String::Radix::Dec)) return false;
    std::memcpy(p, &v, sizeof(T));
    return true;
}

template <class T>
bool parseReal(const String& token, unsigned char* p) {
    T v{};
    if (!String::parse(token, v)) return false;
    std::memcpy(p, &v, sizeof(T));
    return true;
}

bool parseComponent(DataType t, const String& token, unsigned char* p) {
    switch (t) {
        case DataType::Bool: {
            bool b = false;
            if (!String::parse(token, b)) return false;
            *p = b ? 1 : 0;
            return true;
        }
        case DataType::Char:
            return parseInto<signed char>(token, p);
        case DataType::Byte:
            return parseInto<unsigned char>(token, p);
        case DataType::Int16:
            return parseInto<short>(token, p);
        case DataType::Int32:
            return parseInto<int>(token, p);
        case DataType::Int64:
            return parseInto<int64_t>(token, p);
        case DataType::UInt16:
            return parseInto<unsigned short>(token, p);
        case DataType::UInt32:
            return parseInto<unsigned int>(token, p);
        case DataType::UInt64:
            return parseInto<uint64_t>(token, p);
        case DataType::Float:
            return parseReal<float>(token, p);
        case DataType::Double:
            return parseReal<double>(token, p);
        default:
            return false;
    }
}

// Lists the same types as componentText and parseComponent. A new type has to go into all three:
// added here alone, it would be written as empty text.
bool hasTextForm(DataType t) {
    switch (t) {
        case DataType::Bool:
        case DataType::Char:
        case DataType::Byte:
        case DataType::Int16:
        case DataType::Int32:
        case DataType::Int64:
        case DataType::UInt16:
        case DataType::UInt32:
        case DataType::UInt64:
        case DataType::Float:
        case DataType::Double:
            return true;
        default:
            return false;
    }
}

// Bytes up to the next blank or the end of the file; the end is not an error here.
// A token ends at a blank or at the failed read past the end of the file, which leaves its
// error text behind as any read past the end does.
bool readToken(impl::File* f, std::string& token) {
    token.clear();
    for (;;) {
        // Taken before the read, so that running out of file can be told from a read that failed
        // with bytes still left.
        const bool atEnd = f->remaining() == 0;
        unsigned char c = 0;
        if (!f->readBytes(&c, 1)) return atEnd;
        if (c == ' ') break;
        if (token.size() > 128) return false;
        token += char(c);
    }
    return true;
}

}  // namespace

// One-byte components go out as plain bytes or a compressed block. Wider ones ignore compress and
// follow the file's form: raw bytes, or numbers separated by blanks.
bool File::write(BufRef r, bool compress) {
    impl::File* f = self();
    if (!f->checkWrite() || !checkBuf(f, r)) return false;
    const uint64_t size = typeSize(r.type);
    const uint64_t elem = typeElemSize(r.type);
    const uint64_t comps = size / elem;
    const uint64_t step = stepOf(r);

    if (elem == 1) {
        const Compression c = compress ? Compression::Zlib : Compression::None;
        // Packed elements are already one run of bytes. With a stride the gaps are left out first:
        // 3 elements of 4 bytes at stride 16 become 12 bytes, which the reader spreads out again.
        if (step == size) return write(elementAt(r, 0), r.count * size, c);
        std::vector<unsigned char> packed(r.count * size);
        for (uint64_t i = 0; i < r.count; ++i)
            std::memcpy(packed.data() + i * size, elementAt(r, i), size);
        return write(packed.data(), packed.size(), c);
    }

    bool ok = true;
    if (f->mode == Write && f->format == Binary) {
        for (uint64_t i = 0; i < r.count; ++i) {
            const unsigned char* e = elementAt(r, i);
            for (uint64_t j = 0; j < comps; ++j) {
                const unsigned char* p = e + j * elem;
                switch (elem) {
                    case 2:
                        ok = f->writeBytes(p, 2) && ok;
                        break;
                    case 4:
                        ok = f->writeBytes(p, 4) && ok;
                        break;
                    case 8:
                        ok = f->writeBytes(p, 8) && ok;
                        break;
                    default:
                        f->setError("Invalid typeElemSize: %d", int(elem));
                        return false;
                }
            }
        }
        return ok;
    }

    const DataType ct = typeElemType(r.type);
    if (!hasTextForm(ct)) {
        f->setError("Invalid typeElemType: %s", dataTypeName(ct));
        return false;
    }
    std::string text;
    for (uint64_t i = 0; i < r.count; ++i) {
        const unsigned char* e = elementAt(r, i);
        for (uint64_t j = 0; j < comps; ++j) {
            // The blank goes before each component but the very first, not after it. Pieces sent
            // separately below therefore still join with one blank between numbers, and none is
            // left at the end.
            if (i || j) text += ' ';
            String s = componentText(ct, e + j * elem);
            text.append(s.buf(), s.len());
        }
        // Large buffers go out in pieces rather than one huge string.
        if (text.size() >= impl::File::kBufferSize) {
            if (!f->writeBytes(text.data(), text.size())) return false;
            text.clear();
        }
    }
    return f->writeBytes(text.data(), text.size());
}

// The caller must describe the same type and count as were written, since neither is stored with
// the data. The stride may differ, because gaps are not stored.
bool File::read(BufRef& r) {
    impl::File* f = self();
    if (!f->checkRead() || !checkBuf(f, r)) return false;
    const uint64_t size = typeSize(r.type);
    const uint64_t elem = typeElemSize(r.type);
    const uint64_t comps = size / elem;
    const uint64_t step = stepOf(r);
    uint64_t total = 0;
    // A product that wraps could pass for a small size: 2^61 elements of 8 bytes make 2^64, which
    // is 0 in 64 bits.
    if (__builtin_mul_overflow(r.count, size, &total)) {
        f->error = "Attempted to read beyond file size.";
        return false;
    }

    if (elem == 1) {
        // peek puts the position back, so the block reader meets the dot again as the start of its
        // header.
        if (peek() == kDot) {
            ds::Vector<unsigned char> bytes;
            // The block must hold exactly the elements described: no partial fill.
            if (!read(bytes, Compression::Zlib) || bytes.size() != total) {
                f->setError("Decompression failed attempting to read %s[%llu] using stride %llu.",
                            dataTypeName(r.type), (unsigned long long)r.count,
                            (unsigned long long)step);
                return false;
            }
            for (uint64_t i = 0; i < r.count; ++i)
                std::memcpy(elementAt(r, i), bytes.cdata() + i * size, size);
            return true;
        }
        if (!f->checkRead()) return false;
        if (step == size) return f->readBytes(elementAt(r, 0), total);
        // Uncompressed bytes are stored packed; spread them over the strided elements.
        for (uint64_t i = 0; i < r.count; ++i)
            if (!f->readBytes(elementAt(r, i), size)) return false;
        return true;
    }

    bool ok = true;
    if (f->binaryRead()) {
        if (elem != 2 && elem != 4 && elem != 8) {
            f->setError("Invalid typeElemSize: %d", int(elem));
            return false;
        }
        // Packed elements are the file's bytes in order: one read fills them all.
        if (step == size) return f->readBytes(elementAt(r, 0), total);
        for (uint64_t i = 0; i < r.count; ++i) {
            unsigned char* e = elementAt(r, i);
            for (uint64_t j = 0; j < comps; ++j) ok = f->readBytes(e + j * elem, elem) && ok;
        }
        return ok;
    }

    const DataType ct = typeElemType(r.type);
    if (!hasTextForm(ct)) {
        f->setError("Invalid typeElemType: %s", dataTypeName(ct));
        return false;
    }
    std::string token;
    for (uint64_t i = 0; i < r.count; ++i) {
        unsigned char* e = elementAt(r, i);
        for (uint64_t j = 0; j < comps; ++j) {
            if (!readToken(f, token)) return false;
            // The parse stands before && ok, so a bad token makes the result false while the
            // tokens after it are still read into their own components.
            ok = parseComponent(ct, String(token.c_str(), 0), e + j * elem) && ok;
        }
    }
    return ok;
}

}  // namespace hl
