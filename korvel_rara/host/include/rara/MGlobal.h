#pragma once

#include "rara/MObject.h"
#include "rara/MString.h"

class MSelectionList;
class MTime;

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

    /// Script commands go to the stand-in's responder: it interprets nothing and answers what
    /// the test scripted for the text (rara_host::answer); an unscripted command fails with
    /// kFailure. A scripted result of another type than the one asked for fails with
    /// kInvalidParameter and leaves the result alone. Main thread only.
    static MStatus executeCommand(const MString& command, bool displayEnabled = false,
                                  bool undoEnabled = false);
    static MStatus executeCommand(const MString& command, int& result, bool displayEnabled = false,
                                  bool undoEnabled = false);
    static MStatus executeCommand(const MString& command, double& result,
                                  bool displayEnabled = false, bool undoEnabled = false);
    static MStatus executeCommand(const MString& command, MString& result,
                                  bool displayEnabled = false, bool undoEnabled = false);
    static MStatus executeCommand(const MString& command, MStringArray& result,
                                  bool displayEnabled = false, bool undoEnabled = false);
    static MString executeCommandStringResult(const MString& command, bool displayEnabled = false,
                                              bool undoEnabled = false, MStatus* status = nullptr);
    /// Journalled; reads no file. Succeeds unless a failure is injected or scripted for the
    /// text "source \"<file>\"".
    static MStatus sourceFile(const MString& file);

    /// The sets (shading groups among them) that hold any item of the list; a path item asks
    /// for its own instance.
    static MStatus getAssociatedSets(const MSelectionList& list, MObjectArray& sets);
    /// Makes the time current and fires the time-change callbacks.
    static MStatus viewFrame(const MTime& time);
    static MStatus viewFrame(double time);
};
