#pragma once

#include <cstdarg>
#include <cstdint>
#include <cstdio>

#include "hl/export.h"
#include "hl/refcounted.h"
#include "hl/string.h"
#include "hl/string_vector.h"

#define HL_PRINTF(fmtIndex, firstArg) __attribute__((format(printf, fmtIndex, firstArg)))

namespace hl {

/// Kind of a log message.
enum class LogType : int32_t { Info = 0, Warning = 1, Error = 2, Custom = 3, Progress = 4 };

/// Colours of the console tags.
enum class ConsoleColor : int32_t { Default = 0, Red = 1, Yellow = 2, Cyan = 3 };

/// Receives delivered messages; `text` is valid only during the call.
using LogCallback = void (*)(void* key, LogType type, const char* text);

// Printf-style senders. All end in the core logMessage(LogType, String). Thread-safe.
HL_API void logInfo(const char* format, ...) HL_PRINTF(1, 2);
HL_API void logWarning(const char* format, ...) HL_PRINTF(1, 2);
HL_API void logError(const char* format, ...) HL_PRINTF(1, 2);
HL_API void logCustom(const char* format, ...) HL_PRINTF(1, 2);
/// Time-stamped forms: "[dd-mm-YYYY hh:mm:ss] " (12-hour clock, local time) before the text.
HL_API void logInfoTs(const char* format, ...) HL_PRINTF(1, 2);
HL_API void logWarningTs(const char* format, ...) HL_PRINTF(1, 2);
HL_API void logErrorTs(const char* format, ...) HL_PRINTF(1, 2);
HL_API void logCustomTs(const char* format, ...) HL_PRINTF(1, 2);
HL_API void logMessage(LogType type, const char* format, ...) HL_PRINTF(2, 3);
HL_API void logMessagev(LogType type, const char* format, va_list args) HL_PRINTF(2, 0);
HL_API void logMessageTsv(LogType type, const char* format, va_list args) HL_PRINTF(2, 0);

/// The core: drops a repeat of the previous text and empty texts, keeps start-up messages,
/// delivers to subscribers after the flush, or prints on the console.
HL_API void logMessage(LogType type, String text);

/// Sends the Error messages of the calling thread to `held` (appended in order, repeats kept)
/// in place of the log, until the previous target is put back; answers that target (null: the
/// log), so that holds nest. Whoever holds them reports them.
HL_API StringVector* redirectErrors(StringVector* held);

/// The calling thread's Error messages, held for as long as the scope lasts: for an operation
/// that reports its failure with its reason in a channel of its own.
class HeldErrors {
public:
    HeldErrors() : outer_(redirectErrors(&lines_)) {}
    ~HeldErrors() { release(); }
    HeldErrors(const HeldErrors&) = delete;
    HeldErrors& operator=(const HeldErrors&) = delete;
    /// Ends the hold (once); later Error messages go where they went before.
    const StringVector& release() {
        if (holding_) redirectErrors(outer_);
        holding_ = false;
        return lines_;
    }
    const StringVector& lines() const { return lines_; }

private:
    StringVector lines_;
    StringVector* outer_ = nullptr;
    bool holding_ = true;
};

/// A Custom line of '=' around the text, 80 characters wide for texts of even length.
HL_API void logBanner(const char* format, ...) HL_PRINTF(1, 2);
/// A Custom line of 80 '='.
HL_API void logSeparator();
/// Sends the empty text: prints nothing, but the next message is never taken for a repeat.
HL_API void logNewLine();

// Progress messages: begin "0|name", step "value|text", end "1|".
HL_API void logProgress(double value, const char* format, ...) HL_PRINTF(2, 3);
HL_API void logProgressBegin(String name);
HL_API void logProgressEnd();
HL_API bool logIsProgressBegin(String text);
HL_API bool logIsProgressEnd(String text);
/// The number before the first '|', or -1.0 when it is not a number.
HL_API double logProgressValue(String text);
/// The text after the first '|', or empty.
HL_API String logProgressText(String text);

/// The console tag of a kind: "[INFO]", "[WARN]" or "[ERROR]"; empty for the others.
HL_API const char* logTag(LogType type);

/// Stores the callback for key (a known key keeps its place and gets the new callback).
HL_API void subscribeLog(void* key, LogCallback callback);
HL_API void unsubscribeLog(void* key);
/// Ends the start-up phase once: hands every kept message to every subscriber, then drops them.
HL_API void flushStartupMessages();

HL_API void setConsoleColor(ConsoleColor color);
HL_API void resetConsoleColor();

/// Appends every later message (in its plain console form, progress excluded) to the file.
/// Replaces an open log file. A file that cannot be opened is reported as an error.
HL_API void openLogFile(String path);
HL_API void closeLogFile();

namespace impl {
class LogProgress;
}

/// Reports the progress of `total` steps as Progress messages, at most about ten of them.
/// Copies share one progress; the last copy to go sends the end message if end() did not.
class HL_API LogProgress : public RefersTo<IRefCounted> {
public:
    /// Nothing is sent unless total > threshold. With start, the begin message goes out at once.
    LogProgress(String name, uint64_t total, uint64_t threshold = 0, bool start = true);
    LogProgress(const LogProgress& other) = default;
    LogProgress& operator=(const LogProgress& other) = default;

    void start();
    /// n >= 0 jumps to step n (never backwards); n < 0 advances by one.
    void step(int64_t n = -1);
    void end();
    uint64_t stepSize() const;

private:
    impl::LogProgress* self() const;
};

namespace impl {
/// Console redirection for tests and hosts that capture it: messages are printed to stream
/// (null: standard output); color 1 forces the ANSI colours on, 0 off, -1 uses them only on a
/// terminal.
HL_API void logSetConsole(FILE* stream, int color);
/// Back to a fresh start-up phase: no last message, no kept messages, no subscribers, no file.
HL_API void logReset();
}  // namespace impl

}  // namespace hl
