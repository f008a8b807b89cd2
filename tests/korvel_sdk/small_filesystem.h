#pragma once

// A small tmpfs of its own for one test, so that a save can run out of room part way through.
// Mounting needs the right to mount (root in the test containers); without it the test skips.

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace korvel_test {

class SmallFilesystem {
public:
    /// Mounts `bytes` of tmpfs at a new folder under the test's temporary folder; `inodes`, when
    /// not 0, caps the files and folders it can hold.
    explicit SmallFilesystem(size_t bytes = 512 * 1024, size_t inodes = 0) {
        static int counter = 0;
        m_path =
            (std::filesystem::temp_directory_path() /
             ("korvel_small_fs_" + std::to_string(::getpid()) + "_" + std::to_string(++counter)))
                .string();
        std::filesystem::create_directories(m_path);
        std::string options = "size=" + std::to_string(bytes) + ",mode=0777";
        if (inodes != 0) options += ",nr_inodes=" + std::to_string(inodes);
        if (::mount("tmpfs", m_path.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
            m_why = std::strerror(errno);
            std::filesystem::remove(m_path);
            m_path.clear();
        }
    }
    ~SmallFilesystem() {
        if (m_path.empty()) return;
        ::umount2(m_path.c_str(), MNT_DETACH);
        std::error_code ignored;
        std::filesystem::remove(m_path, ignored);
    }
    SmallFilesystem(const SmallFilesystem&) = delete;
    SmallFilesystem& operator=(const SmallFilesystem&) = delete;

    bool mounted() const { return !m_path.empty(); }
    /// Why mounting failed.
    const std::string& why() const { return m_why; }
    /// The folder it is mounted at.
    const std::string& path() const { return m_path; }
    /// A name inside the file system.
    std::string operator/(const std::string& name) const { return m_path + "/" + name; }

    /// Fills the file system with a file of its own until about `leave` bytes are free.
    void fill(size_t leave) {
        const int fd = ::open((*this / ".filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0) return;
        const std::vector<char> block(4096, 'f');
        size_t written = 0;
        while (::write(fd, block.data(), block.size()) == ssize_t(block.size()))
            written += block.size();
        ::ftruncate(fd, off_t(written > leave ? written - leave : 0));
        ::close(fd);
    }

    /// The names in the file system's top folder other than the filler, sorted.
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& e : std::filesystem::directory_iterator(m_path))
            if (e.path().filename() != ".filler") out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }

private:
    std::string m_path, m_why;
};

/// Writes a file whole; false when it cannot.
inline bool putFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    return bool(out.flush());
}

/// The bytes of a file; empty when it cannot be read.
inline std::string fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace korvel_test

/// Skips the test when the file system could not be mounted.
#define KORVEL_REQUIRE_SMALL_FS(fs)                                                  \
    do {                                                                             \
        if (!(fs).mounted()) GTEST_SKIP() << "cannot mount a tmpfs: " << (fs).why(); \
    } while (0)
