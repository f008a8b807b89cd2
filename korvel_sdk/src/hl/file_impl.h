#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>

#include "hl/blocks.h"
#include "hl/file.h"

namespace hl::impl {

// The stream behind hl::File. Reads and writes pass through one 1 MiB buffer.
class File : public RefCounted {
    struct BlockDeleter {
        void operator()(unsigned char* block) const { hl::blockFree(block); }
    };

public:
    static constexpr uint64_t kBufferSize = 0x100000;

    File();
    ~File() override;

    FILE* stream = nullptr;
    hl::File::Mode mode = hl::File::Read;
    hl::File::Format format = hl::File::Text;
    hl::String error;
    /// The system's reason for the first write that failed since the open; close() then fails.
    hl::String writeFailure;
    uint64_t length = 0;          // measured at open for Read and Append
    uint64_t streamPosition = 0;  // where the stdio stream stands
    uint64_t chunkStart = 0;      // file offsets of the bytes the buffer holds while reading
    uint64_t chunkEnd = 0;
    uint64_t cursor = 0;  // reading: bytes of the chunk handed out; writing: bytes waiting
    std::unique_ptr<unsigned char[], BlockDeleter> buffer;
    uint64_t position = 0;  // what pos() reports

    bool readBytes(void* dst, uint64_t n);
    bool writeBytes(const void* src, uint64_t n);
    bool flush();
    bool close();
    uint64_t seekTo(int64_t offset, int origin);

    bool checkRead();
    bool checkWrite();
    // Writes take the text form only in Write mode with the Text format.
    bool textForm() const { return mode == hl::File::Write && format == hl::File::Text; }
    bool binaryRead() const { return mode == hl::File::Read && format == hl::File::Binary; }
    uint64_t remaining() const { return position < length ? length - position : 0; }

    // A string: length-prefixed in Write/Binary, the bytes alone otherwise.
    bool writeText(const char* s, uint64_t n);
    bool readText(hl::String& out);

    void setError(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    void resetBuffer();
    void noteWriteFailure();
};

}  // namespace hl::impl
