/*
 * Gathers the USD layer's messages in memory and writes them to the log in batches. The sink's
 * four callbacks append under the delegate's mutex, and flushDiagnostics takes the same mutex to
 * log and empty the lists. A failing import ends through failImport, which flushes before it
 * unregisters the sink.
 */
#include "usd_diagnostics.h"

#include "hl/log.h"
#include "hl/os.h"

namespace hl::korvel_sdk {

namespace {

void append(DiagnosticsDelegate& d, hl::StringVector& list, const std::string& text) {
    std::lock_guard<std::mutex> lock(d.mutex);
    list.push_back(hl::String(text.c_str()));
}

}  // namespace

DiagnosticsDelegate::~DiagnosticsDelegate() = default;

void DiagnosticsDelegate::issueError(const std::string& text) { append(*this, errors, text); }
// Fatal errors share the error list, so they are logged and numbered as ordinary errors.
void DiagnosticsDelegate::issueFatalError(const std::string& text) { append(*this, errors, text); }
void DiagnosticsDelegate::issueStatus(const std::string& text) { append(*this, statuses, text); }
void DiagnosticsDelegate::issueWarning(const std::string& text) { append(*this, warnings, text); }

}  // namespace hl::korvel_sdk

namespace hl::korvel_sdk::importers {

void flushDiagnostics(DiagnosticsDelegate& delegate) {
    // Held until the lists are cleared, so no message is lost in between. The mutex is not
    // recursive: logging here must not report back into this delegate.
    std::lock_guard<std::mutex> lock(delegate.mutex);
    for (uint64_t i = 0; i < delegate.warnings.size(); ++i)
        hl::logWarning("USD:  %d. %s", int(i + 1), delegate.warnings[i].trim().buf());
    for (uint64_t i = 0; i < delegate.errors.size(); ++i)
        hl::logError("USD:  %d. %s", int(i + 1), delegate.errors[i].trim().buf());
    delegate.errors.clear();
    delegate.warnings.clear();
    delegate.statuses.clear();
}

int failImport(DiagnosticsDelegate& delegate, const hl::String& message) {
    hl::logError("USD: %s", message.buf());
    flushDiagnostics(delegate);
    usd::Diagnostics::removeSink(&delegate);
    return 1;
}

bool usdDebugEnabled() {
    static const bool enabled = hl::os::getEnv(hl::String("HL_USD_DEBUG")) == hl::String("1");
    return enabled;
}

}  // namespace hl::korvel_sdk::importers
