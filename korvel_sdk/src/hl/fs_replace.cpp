// Saves that replace a file only once the new content is complete.
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <random>

#include "hl/fs.h"

namespace hl::fs {

namespace {

// Callers pass errno straight from the failed call, because any later library call may overwrite
// it.
String errnoText(int code) { return String(std::strerror(code), 0); }

}  // namespace

// The random noise keeps names from different processes apart. The counter, atomic so that threads
// can share it, changes with each call even when the clock does not. The name is only unlikely to
// be taken; it is the exclusive create in the constructor that settles it.
String uniqueSuffix() {
    static std::atomic<uint64_t> counter{0};
    std::random_device device;
    const uint64_t noise = (uint64_t(device()) << 32) ^ uint64_t(device()) ^
                           uint64_t(std::chrono::steady_clock::now().time_since_epoch().count());
    return String::format("%llx%llx", static_cast<unsigned long long>(noise),
                          static_cast<unsigned long long>(counter.fetch_add(1)));
}

ReplacingWrite::ReplacingWrite(String target, bool keepExtension) : m_target(target) {
    const String ext = keepExtension ? Path::ext(target, true) : String();
    // Created new ("x"): a name that happens to exist is never truncated, only skipped.
    for (int attempt = 0; attempt < 100 && m_temp.isEmpty(); ++attempt) {
        // The temporary file lies beside the target because a rename cannot cross file systems.
        const String name = target + "." + uniqueSuffix() + ".part" + ext;
        FILE* f = Fopen(name, "wbx");
        const int code = errno;
        if (!f) {
            // Only a name already in use is worth another try; any other error, such as a missing
            // folder, would come back on all 100 attempts.
            if (code == EEXIST) continue;
            m_error = errnoText(code);
            return;
        }
        m_temp = name;
        if (Fclose(f) != 0) fail(errnoText(errno));
    }
    if (m_temp.isEmpty() && m_error.isEmpty()) m_error = "no free temporary name";
}

ReplacingWrite::~ReplacingWrite() {
    if (!m_done) abandon();
}

String ReplacingWrite::target() const { return m_target; }
String ReplacingWrite::tempPath() const { return m_temp; }
bool ReplacingWrite::failed() const { return !m_error.isEmpty(); }
String ReplacingWrite::error() const { return m_error; }

// Keeps the first reason, as later failures often just follow from it. An empty reason is replaced
// because failed() tells failure by a non-empty text.
void ReplacingWrite::fail(String reason) {
    if (m_error.isEmpty()) m_error = reason.isEmpty() ? String("write failed") : reason;
}

FILE* ReplacingWrite::stream() {
    // Opened on first use, so content can also be written through tempPath() and committed without
    // a stream.
    if (!m_stream && !failed() && !m_done) {
        m_stream = Fopen(m_temp, "w+b");
        if (!m_stream) fail(errnoText(errno));
    }
    return m_stream;
}

bool ReplacingWrite::write(const void* data, uint64_t size) {
    FILE* f = stream();
    if (!f) return false;
    // With size 0 the data pointer is not used and may be null.
    if (size && Fwrite(data, 1, size, f) != size) fail(errnoText(errno));
    return !failed();
}

bool ReplacingWrite::commit() {
    if (m_done) return false;
    if (m_stream) {
        // Buffered bytes fail at the flush or the close on a full disk, not at the write.
        if (Fflush(m_stream) != 0) fail(errnoText(errno));
        if (Fclose(m_stream) != 0) fail(errnoText(errno));
        m_stream = nullptr;
    }
    // The stream is closed by now, so the target gets its new content only after all the bytes
    // were accepted. A failed rename goes through abandon() like a failed write.
    if (!failed() && Frename(m_temp, m_target) != 0) fail(errnoText(errno));
    if (failed()) {
        abandon();
        return false;
    }
    m_done = true;
    return true;
}

// Leaves m_error alone, so error() still tells the reason afterwards. Setting m_done keeps the
// destructor from doing this again.
void ReplacingWrite::abandon() {
    if (m_stream) Fclose(m_stream);
    m_stream = nullptr;
    if (!m_temp.isEmpty()) Fremove(m_temp);
    m_done = true;
}

bool replaceFile(String path, const void* data, uint64_t size, String* error) {
    ReplacingWrite save(path);
    // The result can be ignored: a failure stays recorded and makes commit() return false.
    save.write(data, size);
    const bool ok = save.commit();
    if (!ok && error) *error = save.error();
    return ok;
}

}  // namespace hl::fs
