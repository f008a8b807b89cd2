// The stdio stream wrappers of hl::fs: UTF-8 names go to the C library as they are.

#include <cstdio>

#include "hl/fs.h"
#include "hl/os.h"

namespace hl::fs {

// The error state is cleared just before the C call and captured straight after it, so no other
// call may come between them and change errno. The capture runs on success too.
FILE* Fopen(String path, String mode) {
    os::clearCurrentError();
    FILE* f = std::fopen(path.buf(), mode.buf());
    os::captureCurrentError("Fopen");
    return f;
}

FILE* Freopen(String path, String mode, FILE* stream) {
    os::clearCurrentError();
    FILE* f = std::freopen(path.buf(), mode.buf(), stream);
    os::captureCurrentError("Freopen");
    return f;
}

int Fclose(FILE* stream) { return std::fclose(stream); }
int Fflush(FILE* stream) { return std::fflush(stream); }

// The result counts whole items, not bytes; a short count means end of file or an error.
uint64_t Fread(void* buffer, uint64_t size, uint64_t count, FILE* stream) {
    return std::fread(buffer, size, count, stream);
}

uint64_t Fwrite(const void* data, uint64_t size, uint64_t count, FILE* stream) {
    return std::fwrite(data, size, count, stream);
}

int Fseek(FILE* stream, int64_t offset, int origin) { return ::fseeko(stream, offset, origin); }
int64_t Ftell(FILE* stream) { return ::ftello(stream); }

// Success is true here, but 0 from Frename, which passes on the C result.
bool Fremove(String path) { return std::remove(path.buf()) == 0; }
int Frename(String from, String to) { return std::rename(from.buf(), to.buf()); }

}  // namespace hl::fs
