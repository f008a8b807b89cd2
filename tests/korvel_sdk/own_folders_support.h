#pragma once

// Extraction folders as other processes leave them: made by makeOwnTempFolder in a child
// process that is then killed (no clean-up of its own runs), or that lives on until killed.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "hl/fs_own_folders.h"

namespace korvel_test {

/// A child process holding a folder of its own ("korvel-<name>.XXXXXX") with one file in it.
struct FolderOwner {
    pid_t pid = -1;
    std::string folder;

    explicit FolderOwner(const char* name) {
        int report[2];
        if (::pipe(report) != 0) return;
        pid = ::fork();
        if (pid == 0) {
            ::close(report[0]);
            const hl::String made = hl::fs::makeOwnTempFolder(hl::String(name));
            const std::string file = std::string(made.buf()) + "/extracted.txt";
            if (FILE* f = std::fopen(file.c_str(), "w")) {
                std::fputs("extracted", f);
                std::fclose(f);
            }
            if (::write(report[1], made.buf(), made.len()) < 0) ::_exit(1);
            ::close(report[1]);
            for (;;) ::pause();
        }
        ::close(report[1]);
        char buffer[4096];
        ssize_t n;
        while ((n = ::read(report[0], buffer, sizeof buffer)) > 0) folder.append(buffer, size_t(n));
        ::close(report[0]);
    }
    /// Kills the child (no clean-up of its own runs) and reaps it; its folder stays as it was.
    void kill() {
        if (pid <= 0) return;
        ::kill(pid, SIGKILL);
        int status = 0;
        ::waitpid(pid, &status, 0);
        pid = -1;
    }
    ~FolderOwner() { kill(); }
};

/// The folders of imports that ran at once and were killed (one made later would have swept
/// those killed before).
inline std::vector<std::string> foldersOfKilledImports(std::initializer_list<const char*> names) {
    std::vector<std::unique_ptr<FolderOwner>> owners;
    for (const char* name : names) owners.push_back(std::make_unique<FolderOwner>(name));
    std::vector<std::string> folders;
    for (auto& owner : owners) {
        owner->kill();
        folders.push_back(owner->folder);
    }
    return folders;
}

inline std::string folderOfAKilledImport(const char* name) {
    return foldersOfKilledImports({name})[0];
}

}  // namespace korvel_test
