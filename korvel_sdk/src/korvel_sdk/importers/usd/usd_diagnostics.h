#pragma once

// What the USD layer reports during an import: collected by a sink of our own and written to
// the log, numbered, at fixed points of the import.

#include <mutex>
#include <string>

#include "hl/export.h"
#include "hl/string.h"
#include "hl/string_vector.h"
#include "korvel_sdk/usd/diagnostics.h"

namespace hl::korvel_sdk {

/// Collects the USD layer's diagnostics while it is registered; it only appends.
class HL_API DiagnosticsDelegate : public usd::DiagnosticSink {
public:
    ~DiagnosticsDelegate() override;
    void issueError(const std::string& text) override;
    void issueFatalError(const std::string& text) override;
    void issueStatus(const std::string& text) override;
    void issueWarning(const std::string& text) override;

    // Appends and the flush run on any thread; the mutex keeps them apart.
    std::mutex mutex;
    hl::StringVector errors;
    hl::StringVector warnings;
    hl::StringVector statuses;
};

}  // namespace hl::korvel_sdk

namespace hl::korvel_sdk::importers {

/// Logs the warnings, then the errors, each numbered from 1 ("USD:  %d. %s"), and empties the
/// lists; statuses are dropped unwritten.
HL_API void flushDiagnostics(DiagnosticsDelegate& delegate);
/// Logs "USD: <message>", flushes, unregisters the delegate; returns 1, the import's failure.
HL_API int failImport(DiagnosticsDelegate& delegate, const hl::String& message);
/// HL_USD_DEBUG is exactly "1"; read once per process.
HL_API bool usdDebugEnabled();

}  // namespace hl::korvel_sdk::importers
