#include "hl/log.h"

#include <cerrno>
#include <cstring>
#include <mutex>

#include "hl/deliveries.h"
#include "hl/hashmap.h"
#include "hl/platform/console.h"
#include "hl/time.h"
#include "hl/vector.h"

namespace hl {

namespace {

struct StartupEntry {
    LogType type = LogType::Info;
    String text;
};

// Start-up messages kept for the first flush. A program that never flushes (no console
// subscribed) would otherwise keep every message of its life, a few per interactive edit.
constexpr uint64_t kStartupLimit = 4096;

// Delivery order is the table's: bucket 0 to 255, each bucket in subscription order.
using SubscriberMap = ds::HashMap<void*, LogCallback>;

struct LogState {
    std::recursive_mutex lock;
    Deliveries deliveries;
    String last;
    ds::Vector<StartupEntry> startup;
    bool flushed = false;
    SubscriberMap subscribers;
    String filePath;
    FILE* file = nullptr;
    FILE* console = nullptr;  // null: standard output
    int colorMode = -1;       // 1 on, 0 off, -1 on a terminal only
};

// Never destroyed, so that code running in static destructors can still log.
LogState& state() {
    static LogState* s = new LogState;
    return *s;
}

// Set while this thread replays the start-up list under the lock: an unsubscribe from there
// cannot wait for others, who need the lock to end their deliveries.
thread_local bool t_replaying = false;

// Where this thread's Error messages go instead of the log; null: the log.
thread_local StringVector* t_heldErrors = nullptr;

// Made before main runs, so that two threads logging first never race to create it.
[[maybe_unused]] const bool g_stateReady = (state(), true);

const char* const Tags[] = {"[INFO]", "[WARN]", "[ERROR]"};
// Bright cyan, bright yellow, bright red: the console attributes 11, 14 and 12.
const char* const TagColors[] = {"\x1b[96m", "\x1b[93m", "\x1b[91m"};
const char* const ColorReset = "\x1b[0m";

FILE* consoleStream() {
    FILE* c = state().console;
    return c ? c : stdout;
}

bool useColor(FILE* out) {
    const int mode = state().colorMode;
    return mode < 0 ? platform::isTerminal(out) : mode == 1;
}

void writeTagged(FILE* out, bool color, int kind, const char* rest) {
    if (color) fputs(TagColors[kind], out);
    fputs(Tags[kind], out);
    if (color) fputs(ColorReset, out);
    fprintf(out, " %s\n", rest);
}

// One message in its console form; Progress (and anything unknown) writes nothing.
void writeMessage(FILE* out, bool color, LogType type, const String& text) {
    const int kind = static_cast<int>(type);
    if (kind >= 0 && kind <= 2) {
        writeTagged(out, color, kind, text.buf());
        return;
    }
    if (type != LogType::Custom) return;
    // A Custom text that starts with a tag prints as a message of that kind.
    const char* s = text.buf();
    const char* bracket = strchr(s, ']');
    if (bracket) {
        const size_t headLen = static_cast<size_t>(bracket - s) + 1;
        for (int k = 0; k < 3; ++k) {
            if (strlen(Tags[k]) == headLen && strncmp(s, Tags[k], headLen) == 0) {
                writeTagged(out, color, k, bracket + 1);
                return;
            }
        }
    }
    fprintf(out, "%s\n", s);
}

void printOnConsole(LogType type, const String& text) {
    if (type == LogType::Progress) return;
    FILE* out = consoleStream();
    flockfile(out);
    writeMessage(out, useColor(out), type, text);
    fflush(out);
    funlockfile(out);
}

String formatTimeStamped(const char* format, va_list args) {
    const String stamp = sys::Time().format(sys::Time::Fmt_KorvelDateTime, true);
    return String("[") + stamp + "] " + String::formatv(format, args);
}

}  // namespace

void logMessage(LogType type, String text) {
    // Held before the repeat test: a second failure of the same kind still has its reason.
    if (type == LogType::Error && t_heldErrors) {
        if (!text.isEmpty()) t_heldErrors->push_back(text);
        return;
    }
    LogState& s = state();
    {
        std::lock_guard<std::recursive_mutex> guard(s.lock);
        if (text == s.last) return;
        s.last = text;
    }
    if (text.isEmpty()) return;

    std::unique_lock<std::recursive_mutex> guard(s.lock);
    if (s.file && type != LogType::Progress) {
        writeMessage(s.file, false, type, text);
        fflush(s.file);
    }
    if (s.flushed && !s.subscribers.empty()) {
        SubscriberMap copy(s.subscribers);
        const uint64_t ticket = s.deliveries.begin();
        guard.unlock();
        for (const auto& e : copy) {
            if (e.value) e.value(e.key, type, text.buf());
        }
        s.deliveries.end(ticket, s.lock);
        return;
    }
    if (!s.flushed && s.startup.size() < kStartupLimit)
        s.startup.push_back(StartupEntry{type, text});
    guard.unlock();
    printOnConsole(type, text);
}

void logMessagev(LogType type, const char* format, va_list args) {
    logMessage(type, String::formatv(format, args));
}

void logMessageTsv(LogType type, const char* format, va_list args) {
    logMessage(type, formatTimeStamped(format, args));
}

#define HL_LOG_FORWARD(name, type, sender) \
    void name(const char* format, ...) {   \
        va_list args;                      \
        va_start(args, format);            \
        sender(type, format, args);        \
        va_end(args);                      \
    }

HL_LOG_FORWARD(logInfo, LogType::Info, logMessagev)
HL_LOG_FORWARD(logWarning, LogType::Warning, logMessagev)
HL_LOG_FORWARD(logError, LogType::Error, logMessagev)
HL_LOG_FORWARD(logCustom, LogType::Custom, logMessagev)
HL_LOG_FORWARD(logInfoTs, LogType::Info, logMessageTsv)
HL_LOG_FORWARD(logWarningTs, LogType::Warning, logMessageTsv)
HL_LOG_FORWARD(logErrorTs, LogType::Error, logMessageTsv)
HL_LOG_FORWARD(logCustomTs, LogType::Custom, logMessageTsv)

#undef HL_LOG_FORWARD

void logMessage(LogType type, const char* format, ...) {
    va_list args;
    va_start(args, format);
    logMessagev(type, format, args);
    va_end(args);
}

void logBanner(const char* format, ...) {
    va_list args;
    va_start(args, format);
    const String text = String::formatv(format, args);
    va_end(args);
    const int32_t n = (78 - static_cast<int32_t>(text.len())) / 2;
    if (n < 1) {
        logMessage(LogType::Custom, String("==== ") + text + " ====");
        return;
    }
    const String bar('=', static_cast<uint64_t>(n));
    logMessage(LogType::Custom, bar + " " + text + " " + bar);
}

void logSeparator() { logMessage(LogType::Custom, String('=', 80)); }

void logNewLine() { logMessage(LogType::Custom, String()); }

void logProgress(double value, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const String text = String::formatv(format, args);
    va_end(args);
    logMessage(LogType::Progress, String::format(value) + "|" + text);
}

void logProgressBegin(String name) { logMessage(LogType::Progress, String("0|") + name); }

void logProgressEnd() { logMessage(LogType::Progress, String("1|")); }

bool logIsProgressBegin(String text) { return text.startsWith("0|"); }

bool logIsProgressEnd(String text) { return text.startsWith("1|"); }

double logProgressValue(String text) {
    double value = 0.0;
    if (!String::parse(text.toFirst('|'), value)) return -1.0;
    return value;
}

String logProgressText(String text) { return text.fromFirst('|'); }

const char* logTag(LogType type) {
    const int kind = static_cast<int>(type);
    return kind >= 0 && kind < 3 ? Tags[kind] : "";
}

StringVector* redirectErrors(StringVector* held) {
    StringVector* outer = t_heldErrors;
    t_heldErrors = held;
    return outer;
}

void subscribeLog(void* key, LogCallback callback) {
    LogState& s = state();
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    s.subscribers.set(key, callback);
}

void unsubscribeLog(void* key) {
    LogState& s = state();
    std::unique_lock<std::recursive_mutex> guard(s.lock);
    s.subscribers.erase(key);
    // The caller may free what the key points to once this returns.
    if (!t_replaying) s.deliveries.waitForEarlier(guard);
}

void flushStartupMessages() {
    LogState& s = state();
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    if (s.flushed) return;
    // Take the list out and end the start-up phase first: a subscriber that logs while the list
    // is replayed then goes through ordinary delivery instead of growing the list being read.
    ds::Vector<StartupEntry> entries;
    entries.swap(s.startup);
    s.flushed = true;
    if (s.subscribers.empty()) return;
    SubscriberMap copy(s.subscribers);
    t_replaying = true;
    for (uint64_t i = 0; i < entries.size(); ++i) {
        const StartupEntry& e = entries[i];
        for (const auto& sub : copy) {
            if (sub.value) sub.value(sub.key, e.type, e.text.buf());
        }
    }
    t_replaying = false;
}

void setConsoleColor(ConsoleColor color) {
    const char* code = nullptr;
    switch (color) {
        case ConsoleColor::Default:
            code = ColorReset;
            break;
        case ConsoleColor::Red:
            code = TagColors[2];
            break;
        case ConsoleColor::Yellow:
            code = TagColors[1];
            break;
        case ConsoleColor::Cyan:
            code = TagColors[0];
            break;
        default:
            return;
    }
    FILE* out = consoleStream();
    if (!useColor(out)) return;
    fputs(code, out);
    fflush(out);
}

void resetConsoleColor() { setConsoleColor(ConsoleColor::Default); }

void openLogFile(String path) {
    LogState& s = state();
    FILE* f = path.isEmpty() ? nullptr : fopen(path.buf(), "a");
    const int err = f ? 0 : (path.isEmpty() ? ENOENT : errno);
    {
        std::lock_guard<std::recursive_mutex> guard(s.lock);
        if (s.file) fclose(s.file);
        s.file = f;
        s.filePath = f ? path : String();
    }
    if (!f) logError("Cannot open the log file '%s': %s", path.buf(), strerror(err));
}

void closeLogFile() {
    LogState& s = state();
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    if (s.file) fclose(s.file);
    s.file = nullptr;
    s.filePath = String();
}

namespace impl {

void logSetConsole(FILE* stream, int color) {
    LogState& s = state();
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    s.console = stream;
    s.colorMode = color < 0 ? -1 : (color ? 1 : 0);
}

void logReset() {
    closeLogFile();
    LogState& s = state();
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    s.last = hl::String();
    s.startup.clear();
    s.flushed = false;
    s.subscribers = SubscriberMap();
}

}  // namespace impl
}  // namespace hl
