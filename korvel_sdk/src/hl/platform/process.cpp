/*
 * Starts child processes, collects their output and exit codes, and searches PATH-style lists.
 * spawnProcess hands the caller a pid to reap, through waitForExit, pollExit or reapWhenDone, and
 * on capture a descriptor that readAllAndClose consumes. Captured output must be drained before a
 * blocking wait: a child that fills the pipe stops until someone reads.
 */
#include "hl/platform/process.h"

#include <errno.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

extern char** environ;

namespace hl::platform {

namespace {
// The pointers borrow from texts, which must outlive them and stay unchanged. The null at the end
// marks the end of the array for posix_spawn.
std::vector<char*> pointers(const std::vector<std::string>& texts) {
    std::vector<char*> out;
    out.reserve(texts.size() + 1);
    for (const std::string& t : texts) out.push_back(const_cast<char*>(t.c_str()));
    out.push_back(nullptr);
    return out;
}

int exitCodeOf(int status) {
    // A child killed by signal 9 gives 137, as in a shell.
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}
}  // namespace

SpawnedProcess spawnProcess(const std::string& program, const std::vector<std::string>& args,
                            const SpawnOptions& options) {
    SpawnedProcess result;
    std::vector<std::string> argvTexts;
    argvTexts.reserve(args.size() + 1);
    argvTexts.push_back(program);
    argvTexts.insert(argvTexts.end(), args.begin(), args.end());
    std::vector<char*> argv = pointers(argvTexts);
    std::vector<char*> envp;
    if (options.environment) envp = pointers(*options.environment);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    int pipeFds[2] = {-1, -1};
    if (options.captureOutput) {
        // Close-on-exec keeps the pipe out of other children started meanwhile; dup2 clears it
        // on the child's stdout.
        if (pipe2(pipeFds, O_CLOEXEC) != 0) {
            result.error = errno;
            posix_spawn_file_actions_destroy(&actions);
            return result;
        }
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    }
    if (options.quietErrors) {
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    }

    // Stays -1 unless the spawn fills it in.
    pid_t pid = -1;
    char** env = options.environment ? envp.data() : environ;
    int rc = options.searchPath
                 ? posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), env)
                 : posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), env);
    posix_spawn_file_actions_destroy(&actions);
    // The parent must drop its write end, or the reader would never see end of file, even after
    // the child exits.
    if (options.captureOutput) close(pipeFds[1]);
    if (rc != 0) {
        if (options.captureOutput) close(pipeFds[0]);
        // posix_spawn returns the error number instead of setting errno.
        result.error = rc;
        return result;
    }
    result.pid = pid;
    result.outputFd = options.captureOutput ? pipeFds[0] : -1;
    return result;
}

int waitForExit(int pid) {
    int status = 0;
    pid_t rc;
    do {
        rc = waitpid(pid, &status, 0);
    } while (rc < 0 && errno == EINTR);
    return rc < 0 ? -1 : exitCodeOf(status);
}

bool pollExit(int pid, int& code) {
    int status = 0;
    // A failed wait also gives false, and code is then left untouched.
    if (waitpid(pid, &status, WNOHANG) != pid) return false;
    code = exitCodeOf(status);
    return true;
}

void reapWhenDone(int pid) {
    std::thread([pid] { waitForExit(pid); }).detach();
}

std::string readAllAndClose(int fd) {
    std::string out;
    char buf[4096];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof(buf));
        if (n > 0) {
            out.append(buf, static_cast<size_t>(n));
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            // End of file or a read error; what was read so far is still returned.
            break;
        }
    }
    close(fd);
    return out;
}

bool isOnPath(const std::string& program, const std::string& dirs) {
    size_t start = 0;
    // The <= lets an empty last entry count: for "/bin:" start reaches 5, the size, and "./" plus
    // the program is tried.
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        // An empty entry means the current folder.
        std::string candidate =
            (end > start ? dirs.substr(start, end - start) : std::string(".")) + "/" + program;
        if (access(candidate.c_str(), X_OK) == 0) return true;
        start = end + 1;
    }
    return false;
}

bool stdoutIsTerminal() { return isatty(STDOUT_FILENO) == 1; }

}  // namespace hl::platform
