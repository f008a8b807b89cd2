#include "hl/os.h"
#include "hl/os_detail.h"
#include "hl/platform/error.h"

namespace hl::os {

namespace {
// One current error per thread, so a caller always reads the outcome of its own call.
ErrorInfo& current() {
    thread_local ErrorInfo info;
    return info;
}
}  // namespace

void clearCurrentError() {
    current() = ErrorInfo{};
    platform::resetErrno();
    platform::takeLoaderError();
}

void captureCurrentError(String caller) {
    int code = platform::lastErrno();
    std::string message = platform::errnoText(code);
    ErrorInfo& info = current();
    info.code = code;
    info.caller = caller;
    info.message = detail::text(detail::trimmed(message));
}

void setCurrentError(int64_t code, String caller, String message) {
    ErrorInfo& info = current();
    info.code = code;
    info.caller = caller;
    info.message = detail::text(detail::trimmed(detail::str(message)));
}

ErrorInfo currentError() { return current(); }
int64_t currentErrorCode() { return current().code; }
String currentErrorCaller() { return current().caller; }
String currentErrorMessage() { return current().message; }

namespace detail {

void captureLoaderOutcome(const char* caller, bool failed) {
    if (!failed) {
        // errno may hold leftovers of the loader's probing; the call itself succeeded.
        clearCurrentError();
        captureCurrentError(String(caller));
        return;
    }
    int code = platform::lastErrno();
    std::string message = platform::takeLoaderError();
    if (message.empty()) {
        message = platform::errnoText(code);
    } else if (code == 0) {
        // The loader reports no number of its own: a failure must not read as success.
        code = -1;
    }
    setCurrentError(code, String(caller), text(message));
}

std::string trimmed(const std::string& s) {
    const char* ws = " \t\r\n";
    size_t b = s.find_first_not_of(ws);
    if (b == std::string::npos) return std::string();
    size_t e = s.find_last_not_of(ws);
    return s.substr(b, e - b + 1);
}

}  // namespace detail
}  // namespace hl::os
