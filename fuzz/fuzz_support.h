#pragma once

// What the fuzz harnesses share: one scratch file per process for the readers that only take a
// path, kept in memory-backed storage and rewritten for each input, and a quiet log.

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "hl/log.h"

namespace korvel_fuzz {

/// A folder in RAM when the system has one, else the temporary folder.
inline std::string scratchRoot() {
    struct stat st;
    if (::stat("/dev/shm", &st) == 0 && S_ISDIR(st.st_mode) && ::access("/dev/shm", W_OK) == 0)
        return "/dev/shm";
    const char* tmp = std::getenv("TMPDIR");
    return tmp && *tmp ? tmp : "/tmp";
}

/// The scratch file of this process for tag; removed when the process ends.
class ScratchFile {
public:
    explicit ScratchFile(const char* tag)
        : m_path(scratchRoot() + "/korvel_fuzz_" + tag + "_" + std::to_string(::getpid())) {}
    ~ScratchFile() { std::remove(m_path.c_str()); }
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;

    /// Replaces the file's bytes with data; the path of the file.
    const std::string& write(const uint8_t* data, size_t size) {
        writeTo(m_path, data, size);
        return m_path;
    }
    static void writeTo(const std::string& path, const uint8_t* data, size_t size) {
        if (FILE* out = std::fopen(path.c_str(), "wb")) {
            if (size) std::fwrite(data, 1, size, out);
            std::fclose(out);
        }
    }
    const std::string& path() const { return m_path; }

private:
    std::string m_path;
};

/// Sends the log to a sink that drops it: a fuzzer runs millions of inputs that are refused.
inline void quietLog() {
    static bool done = false;
    if (done) return;
    done = true;
    static int key;
    hl::subscribeLog(&key, [](void*, hl::LogType, const char*) {});
    hl::flushStartupMessages();
}

}  // namespace korvel_fuzz
