#pragma once

#include <cstdint>

#include "hl/bufref.h"
#include "hl/compress.h"
#include "hl/export.h"
#include "hl/math.h"
#include "hl/refcounted.h"
#include "hl/string.h"
#include "hl/string_io.h"
#include "hl/string_vector.h"
#include "hl/vector.h"

namespace hl {

namespace impl {
class File;
}

/// Owned, buffered file stream (1 MiB buffer). Copies share one stream, one position and one
/// error text. Nothing throws: operations return a result and leave their failure in error().
/// Binary values are little-endian with fixed widths; in Write mode with the Text format
/// values are written as text. Not synchronised: one thread at a time.
class HL_API File : public RefersTo<RefCounted> {
public:
    enum Mode : int32_t { Read = 0, Write = 1, Append = 2 };
    enum Format : int32_t { Text = 0, Binary = 1 };

    File();
    File(const File& other) = default;
    File& operator=(const File& other) = default;
    ~File() override = default;

    /// Closes any open stream first. True when the file opened; a failed open leaves the
    /// system's reason in the process-wide current error, not in error().
    bool open(String path, Mode mode, Format format);
    bool openReadBinary(String path) { return open(path, Read, Binary); }
    bool openReadText(String path) { return open(path, Read, Text); }
    bool openWriteBinary(String path) { return open(path, Write, Binary); }
    bool openWriteText(String path) { return open(path, Write, Text); }
    bool openAppendBinary(String path) { return open(path, Append, Binary); }
    bool openAppendText(String path) { return open(path, Append, Text); }

    /// Flushes and closes; true without an open stream.
    bool close();
    /// Writes out pending bytes (writing) or drops the read-ahead (reading).
    bool flush();

    bool ok() const;
    bool eof() const;
    String error() const;
    Format format() const;
    uint64_t pos() const;
    /// Length of the file in bytes as measured when it was opened for reading or appending.
    uint64_t size() const;

    /// Moves to an absolute offset / relative to pos(); returns the new offset, 0 on failure.
    uint64_t seek(int64_t offset);
    uint64_t skip(int64_t offset);
    /// The next byte without consuming it (Read mode only); 0 when there is none.
    unsigned char peek();

    /// printf-style text written as a String (length-prefixed in Write/Binary).
    bool print(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    bool printLn(const char* fmt, ...) __attribute__((format(printf, 2, 3)));

    /// The whole file as text (not in Binary read mode); the position is unchanged.
    String read();
    /// The whole file split at line feeds, empty lines dropped.
    StringVector readLines();

    // Single values: reads always take the binary form.
    bool read(bool& v);
    bool read(char& v);
    bool read(signed char& v);
    bool read(unsigned char& v);
    bool read(short& v);
    bool read(unsigned short& v);
    bool read(int& v);
    bool read(unsigned int& v);
    bool read(int64_t& v);
    bool read(uint64_t& v);
    bool read(float& v);
    bool read(double& v);
    bool read(String& v);
    bool read(StringIO& v);

    bool write(bool v);
    bool write(char v);
    bool write(signed char v);
    bool write(unsigned char v);
    bool write(short v);
    bool write(unsigned short v);
    bool write(int v);
    bool write(unsigned int v);
    bool write(int64_t v);
    bool write(uint64_t v);
    bool write(float v);
    bool write(double v);
    bool write(const char* s);
    bool write(String s);
    bool write(const StringIO& s);

    // Compound values: sequences of doubles (binary), or their texts joined by blanks.
    bool write(math::VecT<2, double> v);
    bool write(math::VecT<3, double> v);
    bool write(math::VecT<4, double> v);
    bool write(math::PosT<2, double> v);
    bool write(math::PosT<3, double> v);
    bool write(math::QuatT<double> v);
    bool write(math::RgbaT<double> v);
    bool write(math::MatT<3, double> v);
    bool write(math::MatT<4, double> v);
    bool read(math::VecT<2, double>& v);
    bool read(math::VecT<3, double>& v);
    bool read(math::VecT<4, double>& v);
    bool read(math::PosT<2, double>& v);
    bool read(math::PosT<3, double>& v);
    bool read(math::QuatT<double>& v);
    bool read(math::RgbaT<double>& v);
    bool read(math::MatT<3, double>& v);
    bool read(math::MatT<4, double>& v);

    /// Blocks: with Compression::None the bytes alone; otherwise the 21-byte header
    /// (".1.", uncompressed length, ".", stored length, ".") and the zlib stream (hex text in
    /// Write/Text).
    bool write(const ds::Vector<unsigned char>& bytes, Compression c);
    bool write(const void* data, uint64_t length, Compression c);
    /// Reads a block into bytes; with Compression::None an empty vector receives the rest of
    /// the file, a sized one exactly its size.
    bool read(ds::Vector<unsigned char>& bytes, Compression c);

    /// Typed buffers: one-byte components as one block, wider ones component by component.
    bool write(BufRef buf, bool compress);
    /// Reads into the memory that buf describes (stride and offset honoured).
    bool read(BufRef& buf);

    /// Decodes a binary block header at p (21 readable bytes); compression is 0 to 3.
    static bool decodeRawFileBlock(const unsigned char* p, int32_t& compression,
                                   uint64_t& storedLength, uint64_t& uncompressedLength,
                                   const unsigned char*& payload);
    /// True when v holds exactly one binary block.
    static bool decodeRawFileData(const ds::Vector<unsigned char>& v, int32_t& compression,
                                  uint64_t& storedLength, uint64_t& uncompressedLength,
                                  const unsigned char*& payload);

    template <class T>
    File& operator>>(T& v) {
        read(v);
        return *this;
    }
    template <class T>
    File& operator<<(const T& v) {
        write(v);
        return *this;
    }
    File& operator<<(const char* s) {
        write(s);
        return *this;
    }
    File& operator<<(BufRef buf) {
        write(buf, true);
        return *this;
    }

private:
    impl::File* self() const;
};

}  // namespace hl
