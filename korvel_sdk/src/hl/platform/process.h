#pragma once

#include <string>
#include <vector>

// Child processes through posix_spawn and waitpid. Arguments always travel as a vector: no shell
// ever sees them.
namespace hl::platform {

struct SpawnOptions {
    bool searchPath = false;                                // look the program up on PATH
    const std::vector<std::string>* environment = nullptr;  // null: inherit ours
    bool captureOutput = false;                             // the child's stdout goes to a pipe
    bool quietErrors = false;                               // the child's stderr goes to /dev/null
};

struct SpawnedProcess {
    int error = 0;  // errno of a failed start, else 0
    int pid = -1;
    int outputFd = -1;  // read end of the stdout pipe when captured
};

/// Starts program with argv[0] = program followed by args.
SpawnedProcess spawnProcess(const std::string& program, const std::vector<std::string>& args,
                            const SpawnOptions& options);
/// Waits for the child; its exit code, or 128 + the signal that ended it; -1 when the wait fails
/// (errno says why).
int waitForExit(int pid);
/// True with the exit code when the child has already ended (and is reaped); false while it runs.
bool pollExit(int pid, int& code);
/// Reaps the child on a background thread once it ends, so it never lingers as a zombie.
void reapWhenDone(int pid);
/// Reads the descriptor to its end and closes it.
std::string readAllAndClose(int fd);
/// True when the program is an executable file in one of the folders of a PATH-style list.
bool isOnPath(const std::string& program, const std::string& pathList);
/// True when standard output is a terminal.
bool stdoutIsTerminal();

}  // namespace hl::platform
