#pragma once

// An Xvfb server of the test's own on a display number the server picks itself, optionally
// with its screen in a file (-fbdir) for pixel checks. Stopped when the object goes.
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

namespace korvel_test {

class XvfbServer {
public:
    /// `screen` as Xvfb takes it ("WxHxD"); a non-empty `fbdir` keeps the screen in
    /// fbdir/Xvfb_screen0 (XWD format).
    explicit XvfbServer(const std::string& screen = "1600x1200x24", const std::string& fbdir = "") {
        if (access("/usr/bin/Xvfb", X_OK) != 0) return;
        int fds[2];
        if (pipe(fds) != 0) return;
        const std::string fd = std::to_string(fds[1]);
        std::vector<const char*> argv = {"/usr/bin/Xvfb", "-displayfd", fd.c_str(), "-screen",
                                         "0", screen.c_str(), "-nolisten", "tcp"};
        if (!fbdir.empty()) {
            argv.push_back("-fbdir");
            argv.push_back(fbdir.c_str());
        }
        argv.push_back(nullptr);
        if (posix_spawn(&m_pid, argv[0], nullptr, nullptr, const_cast<char**>(argv.data()),
                        environ) != 0)
            m_pid = -1;
        close(fds[1]);
        std::string number;
        pollfd p{fds[0], POLLIN, 0};
        char c = 0;
        while (m_pid > 0 && poll(&p, 1, 10000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n')
            number += c;
        close(fds[0]);
        if (!number.empty()) m_display = ":" + number;
        if (!fbdir.empty()) m_screenFile = fbdir + "/Xvfb_screen0";
    }
    ~XvfbServer() {
        if (m_exported) unsetenv("DISPLAY");
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
    }
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    /// ":<n>", or empty when the server did not start.
    const std::string& display() const { return m_display; }
    const std::string& screenFile() const { return m_screenFile; }
    /// Points DISPLAY at the server until it stops.
    void exportDisplay() {
        setenv("DISPLAY", m_display.c_str(), 1);
        m_exported = true;
    }

private:
    pid_t m_pid = -1;
    std::string m_display;
    std::string m_screenFile;
    bool m_exported = false;
};

}  // namespace korvel_test
