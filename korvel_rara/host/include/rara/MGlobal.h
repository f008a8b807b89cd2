#pragma once

#include "rara/MString.h"

/// The host's global services.
class RARA_API MGlobal {
public:
    enum RaraState { kInteractive = 0, kBatch = 1, kLibraryApp = 2, kBaseUIMode = 3 };
    /// Set by the test (rara_host::setRaraState); kInteractive at start.
    static RaraState raraState(MStatus* status = nullptr);
    /// Messages to the user: journalled, with their thread; main thread only.
    static void displayInfo(const MString& text);
    static void displayWarning(const MString& text);
    static void displayError(const MString& text);
    /// Queues a script command; rara_host::runIdle runs the queue. Nothing interprets it.
    static MStatus executeCommandOnIdle(const MString& command, bool displayEnabled = false);
};
