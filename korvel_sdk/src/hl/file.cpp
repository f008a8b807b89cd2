/*
 * Reads and writes files in text or binary form through one buffer over a C stream. The public
 * File is a handle that passes its work to impl::File, where values and strings end in readBytes
 * or writeBytes. Those two keep position, the caller's place, apart from streamPosition, which
 * runs ahead when reading and lags behind when writing; flush brings them together, and seekTo
 * calls it first. Errors are left as text in error, while the first failed write is also kept
 * until close reports it.
 */
#include "hl/file.h"

#include <bit>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "file_impl.h"
#include "hl/fs.h"
#include "hl/path.h"

namespace hl {

// Numbers and string lengths are copied to and from the file as they lie in memory, so the
// machine's byte order is the file's.
static_assert(std::endian::native == std::endian::little, "binary values are little-endian");

namespace impl {

// Not zero-filled: only bytes a read or write has put there are ever taken from the buffer, and
// clearing a mebibyte at every open touched pages a small file never uses.
File::File() : buffer(static_cast<unsigned char*>(hl::blockAllocate(kBufferSize))) {}

File::~File() { close(); }

void File::setError(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    char text[512];
    std::vsnprintf(text, sizeof(text), fmt, ap);
    va_end(ap);
    error = hl::String(text, 0);
}

// All three are zero when nothing is buffered. In reading, chunkStart and chunkEnd are the file
// offsets the buffer covers and cursor is the next byte in it; in writing, cursor is the number of
// bytes waiting.
void File::resetBuffer() { chunkStart = chunkEnd = cursor = 0; }

// Keeps the first failure and ignores later ones. Call it straight after the failing call, before
// something else changes errno; EIO stands in when errno is zero.
void File::noteWriteFailure() {
    if (writeFailure.isEmpty() && mode != hl::File::Read)
        writeFailure = hl::String(std::strerror(errno ? errno : EIO), 0);
}

bool File::checkRead() {
    if (!stream) {
        error = "File not successfully opened, cannot read.";
        return false;
    }
    if (mode == hl::File::Write) {
        error = "Cannot read while in write mode.";
        return false;
    }
    return true;
}

bool File::checkWrite() {
    if (!stream) {
        error = "File not successfully opened, cannot write.";
        return false;
    }
    if (mode == hl::File::Read) {
        error = "Cannot write while in read mode.";
        return false;
    }
    return true;
}

// Fills dst with exactly n bytes or returns false. The bound subtracts because position + n could
// overflow: with length 100 and position 90, n = 20 fails as 90 > 80, while n = 10 passes.
bool File::readBytes(void* dst, uint64_t n) {
    // The bound is checked before anything is fetched, so a failed read never skips data.
    if (n > length || position > length - n) {
        error = "Attempted to read beyond file size.";
        return false;
    }
    auto* out = static_cast<unsigned char*>(dst);
    while (n > 0) {
        uint64_t held = chunkEnd - chunkStart;
        // The buffer may be bypassed only when it is used up, or bytes already fetched would be
        // lost. With 10 bytes held, the first pass copies those 10 and the next gets here if at
        // least kBufferSize bytes are still wanted.
        if (cursor >= held && n >= kBufferSize) {
            // A large read past the buffered bytes goes straight to its destination.
            resetBuffer();
            const uint64_t got = fs::Fread(out, 1, n, stream);
            streamPosition += got;
            position += got;
            if (got != n) {
                setError("Fread failed. Requested %llu, read %llu.", (unsigned long long)n,
                         (unsigned long long)got);
                return false;
            }
            return true;
        }
        if (cursor >= held) {
            resetBuffer();
            uint64_t chunk = std::min<uint64_t>(kBufferSize, length - streamPosition);
            uint64_t got = chunk ? fs::Fread(buffer.get(), 1, chunk, stream) : 0;
            // A zero chunk has to fail: it would add nothing to the buffer and the loop would not
            // end.
            if (got != chunk || chunk == 0) {
                setError("Fread failed. Requested %llu, read %llu.", (unsigned long long)chunk,
                         (unsigned long long)got);
                return false;
            }
            chunkStart = streamPosition;
            chunkEnd = chunkStart + chunk;
            streamPosition += chunk;
            held = chunk;
        }
        uint64_t take = std::min(n, held - cursor);
        std::memcpy(out, buffer.get() + cursor, take);
        out += take;
        cursor += take;
        position += take;
        n -= take;
    }
    return true;
}

bool File::writeBytes(const void* src, uint64_t n) {
    if (n == 0) return true;
    // Waiting bytes must reach the stream before a direct write, or the file would hold them in
    // the wrong order. With room for 100 bytes and 300 to add, the buffer goes out first and the
    // 300 start a new one.
    if (cursor + n > kBufferSize && cursor > 0) {
        uint64_t put = fs::Fwrite(buffer.get(), 1, cursor, stream);
        if (put != cursor) {
            noteWriteFailure();
            setError("Fwrite failed. Requested %llu, wrote %llu.", (unsigned long long)cursor,
                     (unsigned long long)put);
            return false;
        }
        streamPosition += put;
        cursor = 0;
    }
    if (n <= kBufferSize) {
        std::memcpy(buffer.get() + cursor, src, n);
        cursor += n;
        position += n;
        return true;
    }
    uint64_t put = fs::Fwrite(src, 1, n, stream);
    if (put != n) {
        noteWriteFailure();
        setError("Fwrite failed. Requested %llu, wrote %llu.", (unsigned long long)n,
                 (unsigned long long)put);
        return false;
    }
    streamPosition += n;
    position += n;
    return true;
}

// Leaves the stream at the caller's position with nothing buffered. It clears error on entry, so
// an earlier message does not survive it. The result covers this call; earlier write failures come
// out in close.
bool File::flush() {
    error = hl::String();
    if (!stream) return true;
    if (mode == hl::File::Read) {
        resetBuffer();
        // The stream has read ahead. After taking 10 bytes from a 5000-byte file that fits the
        // buffer, it stands at 5000 and must go back to 10.
        fs::Fseek(stream, int64_t(position), SEEK_SET);
        streamPosition = position;
        return true;
    }
    bool writeFailed = false;
    if (cursor > 0) {
        uint64_t put = fs::Fwrite(buffer.get(), 1, cursor, stream);
        if (put != cursor) {
            noteWriteFailure();
            error = "Fwrite failed. ";
            writeFailed = true;
        }
    }
    resetBuffer();
    bool flushFailed = fs::Fflush(stream) != 0;
    if (flushFailed) noteWriteFailure();
    if (writeFailed || flushFailed) error = error + "fflush failed.";
    int64_t at = fs::Ftell(stream);
    if (at == -1) {
        error = "Tell failed.";
        position = streamPosition;
    } else {
        streamPosition = position = uint64_t(at);
    }
    return !(writeFailed || flushFailed);
}

bool File::close() {
    error = hl::String();
    if (!stream) return true;
    bool flushed = flush();
    bool closed = fs::Fclose(stream) == 0;
    if (!closed) noteWriteFailure();
    // A write that failed earlier fails the close too: the file does not hold what was written.
    error = hl::String();
    if (!writeFailure.isEmpty()) {
        // If a full buffer could not be written but later writes went through, flush and Fclose
        // may both succeed here, yet the kept reason still makes the result false.
        error = writeFailure;
        flushed = false;
    } else if (!flushed || !closed) {
        error = "Fclose failed.";
    }
    writeFailure = hl::String();
    stream = nullptr;
    mode = hl::File::Read;
    format = hl::File::Text;
    length = streamPosition = position = 0;
    resetBuffer();
    return flushed && closed;
}

uint64_t File::seekTo(int64_t offset, int origin) {
    if (!stream) {
        error = "Cannot seek, file is not opened.";
        return 0;
    }
    // SEEK_CUR counts from the stream, not from the caller's place. With position 10 and the
    // stream at 5000, skip(4) lands on 14 only because flush has moved the stream back to 10.
    flush();
    if (fs::Fseek(stream, offset, origin) != 0) {
        error = "Seek failed, returning zero.";
        return 0;
    }
    int64_t at = fs::Ftell(stream);
    if (at == -1) {
        error = "Tell failed.";
    } else {
        streamPosition = uint64_t(at);
    }
    position = streamPosition;
    return uint64_t(at);
}

}  // namespace impl

// ---- Handle ----

File::File() : RefersTo<RefCounted>(new impl::File()) {}

// The cast holds because the constructor above puts an impl::File behind the pointer.
impl::File* File::self() const { return static_cast<impl::File*>(m_ptr); }

bool File::open(String path, Mode mode, Format format) {
    impl::File* f = self();
    f->close();
    // Set after close, which puts mode and format back to Read and Text.
    f->mode = mode;
    f->format = format;
    if (!f->buffer) return false;
    Path p(path, true);
    if (p.isFile()) path = p.canonical();
    switch (mode) {
        case Write:
            f->stream = fs::Fopen(path, "wb");
            break;
        case Append:
            f->stream = fs::Fopen(path, "ab");
            if (f->stream) {
                fs::Fseek(f->stream, 0, SEEK_END);
                int64_t end = fs::Ftell(f->stream);
                f->length = end > 0 ? uint64_t(end) : 0;
                f->streamPosition = f->position = f->length;
            }
            break;
        case Read:
        default:
            f->stream = fs::Fopen(path, "rb");
            if (f->stream) {
                fs::Fseek(f->stream, 0, SEEK_END);
                int64_t end = fs::Ftell(f->stream);
                // The size is measured once, here, and later reads are bounded by it.
                f->length = end > 0 ? uint64_t(end) : 0;
                if (fs::Fseek(f->stream, 0, SEEK_SET) != 0 || fs::Ftell(f->stream) != 0) {
                    // close wipes error, so the message is set after it.
                    f->close();
                    f->error = "Failed to rewind file while opening.";
                    return false;
                }
            }
            break;
    }
    return f->stream != nullptr;
}

bool File::close() { return self()->close(); }
bool File::flush() { return self()->flush(); }
bool File::ok() const { return self()->error.isEmpty(); }
bool File::eof() const { return self()->position >= self()->length; }
String File::error() const { return self()->error; }
File::Format File::format() const { return self()->format; }
uint64_t File::pos() const { return self()->position; }
uint64_t File::size() const { return self()->length; }
uint64_t File::seek(int64_t offset) { return self()->seekTo(offset, SEEK_SET); }
uint64_t File::skip(int64_t offset) { return self()->seekTo(offset, SEEK_CUR); }

// Reads one byte the normal way and seeks back, so the position is unchanged. At the end of an
// open file it returns 0, as it does for a zero byte, and the seek clears the failed read's error.
unsigned char File::peek() {
    impl::File* f = self();
    if (f->mode != Read) {
        f->error = "File::peek() only supported in read mode.";
        return 0;
    }
    uint64_t at = f->position;
    unsigned char c = 0;
    bool got = read(c);
    seek(int64_t(at));
    return got ? c : 0;
}

static String formatArgs(const char* fmt, va_list ap, bool newline) {
    const String text = String::formatv(fmt, ap);
    return newline ? text + "\n" : text;
}

bool File::print(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    String text = formatArgs(fmt, ap, false);
    va_end(ap);
    return write(text);
}

bool File::printLn(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    String text = formatArgs(fmt, ap, true);
    va_end(ap);
    return write(text);
}

// Returns the whole file from its start, wherever the position is, and then restores the position.
// An empty String can mean an empty file or a failure.
String File::read() {
    impl::File* f = self();
    if (!f->checkRead()) return String();
    if (f->mode == Read && f->format == Binary) {
        f->error = "read() is not supported in binary mode.";
        return String();
    }
    std::unique_ptr<char[]> text(new (std::nothrow) char[f->length + 1]);
    if (!text) {
        f->error = "Failed to read file.";
        return String();
    }
    uint64_t at = f->position;
    // The Fread below goes round the buffer and its counters, so seek has to drop the buffered
    // bytes and move the stream itself.
    seek(0);
    uint64_t got = f->length ? fs::Fread(text.get(), 1, f->length, f->stream) : 0;
    // Comes before the failure test because seek clears error and would wipe the message.
    seek(int64_t(at));
    if (got != f->length) {
        f->error = "Failed to read file.";
        return String();
    }
    text[got] = 0;
    return String(text.get(), 0);
}

// Splits the text at newlines and drops empty lines, so a, an empty line and b give two entries. A
// carriage return stays in its line, and a last line without a newline still counts.
StringVector File::readLines() {
    String all = read();
    StringVector lines;
    const char* p = all.buf();
    const char* end = p + all.len();
    while (p < end) {
        const char* nl = static_cast<const char*>(std::memchr(p, '\n', size_t(end - p)));
        const char* stop = nl ? nl : end;
        if (stop > p) lines.push_back(String(p, uint64_t(stop - p)));
        p = stop + 1;
    }
    return lines;
}

// ---- Single values ----

namespace {

// Goes through tmp so that v keeps its value when the read fails. It takes the raw bytes of T
// without looking at the format, which lets peek use it on text files.
template <class T>
bool readScalar(impl::File* f, T& v) {
    if (!f->checkRead()) return false;
    T tmp;
    if (!f->readBytes(&tmp, sizeof(T))) return false;
    v = tmp;
    return true;
}

// The caller supplies both forms and textForm picks one: the int 300 goes out as three digits or
// as the four bytes 2C 01 00 00. Nothing is put between values, so separators are up to the
// caller.
template <class T>
bool writeScalar(impl::File* f, T v, const String& text) {
    if (!f->checkWrite()) return false;
    if (f->textForm()) return f->writeBytes(text.buf(), text.len());
    return f->writeBytes(&v, sizeof(T));
}

template <class T>
String decimal(T v) {
    return String(std::to_string(v).c_str(), 0);
}

}  // namespace

bool File::read(bool& v) {
    unsigned char b = 0;
    if (!readScalar(self(), b)) return false;
    v = b != 0;
    return true;
}
bool File::read(char& v) { return readScalar(self(), v); }
bool File::read(signed char& v) { return readScalar(self(), v); }
bool File::read(unsigned char& v) { return readScalar(self(), v); }
bool File::read(short& v) { return readScalar(self(), v); }
bool File::read(unsigned short& v) { return readScalar(self(), v); }
bool File::read(int& v) { return readScalar(self(), v); }
bool File::read(unsigned int& v) { return readScalar(self(), v); }
bool File::read(int64_t& v) { return readScalar(self(), v); }
bool File::read(uint64_t& v) { return readScalar(self(), v); }
bool File::read(float& v) { return readScalar(self(), v); }
bool File::read(double& v) { return readScalar(self(), v); }

bool File::write(bool v) {
    unsigned char b = v ? 1 : 0;
    return writeScalar(self(), b, String(v ? "true" : "false", 0));
}
// Goes out as one raw byte in either format, while the signed and unsigned variants become digits
// in text: 'A' stays A, but an unsigned char of 65 is written as 65.
bool File::write(char v) {
    impl::File* f = self();
    return f->checkWrite() && f->writeBytes(&v, 1);
}
bool File::write(signed char v) { return writeScalar(self(), v, decimal(int(v))); }
bool File::write(unsigned char v) { return writeScalar(self(), v, decimal(unsigned(v))); }
bool File::write(short v) { return writeScalar(self(), v, decimal(int(v))); }
bool File::write(unsigned short v) { return writeScalar(self(), v, decimal(unsigned(v))); }
bool File::write(int v) { return writeScalar(self(), v, decimal(v)); }
bool File::write(unsigned int v) { return writeScalar(self(), v, decimal(v)); }
bool File::write(int64_t v) { return writeScalar(self(), v, decimal(v)); }
bool File::write(uint64_t v) { return writeScalar(self(), v, decimal(v)); }
bool File::write(float v) { return writeScalar(self(), v, String::format(v)); }
bool File::write(double v) { return writeScalar(self(), v, String::format(v)); }

// ---- Strings ----

bool File::write(const char* s) {
    impl::File* f = self();
    if (!f->checkWrite()) return false;
    uint64_t n = s ? std::strlen(s) : 0;
    return f->writeText(s, n);
}

bool File::write(String s) { return write(s.buf()); }

bool File::write(const StringIO& s) { return write(s.str()); }

// A file in binary Write mode gets an 8-byte length before the characters, so "abc" takes 11 bytes
// and an empty string 8 zero bytes. readText depends on that prefix.
bool impl::File::writeText(const char* s, uint64_t n) {
    if (mode == hl::File::Write && format == hl::File::Binary) writeBytes(&n, sizeof(n));
    return n == 0 ? true : writeBytes(s, n);
}

bool impl::File::readText(hl::String& out) {
    if (!checkRead()) return false;
    uint64_t n = 0;
    if (!readBytes(&n, sizeof(n))) return false;
    if (n == 0) {
        out = hl::String();
        return true;
    }
    // The stored length must fit in what remains before anything is allocated.
    if (n > length - position) {
        error = "Attempted to read beyond file size.";
        return false;
    }
    // Names and paths are short: they go through a block on the stack.
    char small[256];
    std::unique_ptr<char[]> large;
    char* text = small;
    // One byte is kept for the terminator: 255 characters still fit the block, and 256 go to the
    // heap.
    if (n >= sizeof small) {
        large.reset(new (std::nothrow) char[n + 1]);
        if (!large) {
            error = "Attempted to read beyond file size.";
            return false;
        }
        text = large.get();
    }
    if (!readBytes(text, n)) return false;
    text[n] = 0;
    // A reader that reads into the same String again (a record's type) keeps an equal text.
    const uint64_t count = strnlen(text, n);
    if (out.len() == count && std::memcmp(out.buf(), text, count) == 0) return true;
    out = hl::String(text, 0);
    return true;
}

// A text file stores no lengths, so the string is the whole file; v is left alone if that is
// empty.
bool File::read(String& v) {
    impl::File* f = self();
    if (f->stream && f->mode == Read && f->format == Text) {
        String all = read();
        if (all.isEmpty()) return false;
        v = all;
        return true;
    }
    return f->readText(v);
}

bool File::read(StringIO& v) {
    String s;
    impl::File* f = self();
    if (f->stream && f->mode == Read && f->format == Text) {
        s = read();
        v = s;
        return !s.isEmpty();
    }
    if (!f->readText(s)) return false;
    v = s;
    return true;
}

}  // namespace hl
