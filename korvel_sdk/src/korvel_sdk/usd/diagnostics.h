#pragma once

// The USD layer's diagnostics: one process-wide list of sinks that receive every error, fatal
// error, warning and status as text. The importer registers a sink for the length of an import.

#include <string>

#include "hl/export.h"

namespace hl::korvel_sdk::usd {

/// Receives diagnostics. Calls arrive on whichever thread issues them, one at a time: the
/// sink list's mutex is held while a diagnostic is delivered.
class HL_API DiagnosticSink {
public:
    virtual ~DiagnosticSink();
    virtual void issueError(const std::string& text) = 0;
    virtual void issueFatalError(const std::string& text) = 0;
    virtual void issueStatus(const std::string& text) = 0;
    virtual void issueWarning(const std::string& text) = 0;
};

/// The process-wide sink list and quiet switch.
class HL_API Diagnostics {
public:
    /// Adds a sink (a sink added twice receives everything once); the caller keeps ownership
    /// and removes it before destroying it.
    static void addSink(DiagnosticSink* sink);
    static void removeSink(DiagnosticSink* sink);
    /// When quiet is off (the initial state) every diagnostic is also printed to standard error.
    static void setQuiet(bool quiet);
    static bool isQuiet();

    static void error(const std::string& text);
    static void fatalError(const std::string& text);
    static void warning(const std::string& text);
    static void status(const std::string& text);
};

}  // namespace hl::korvel_sdk::usd
