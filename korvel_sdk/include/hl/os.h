#pragma once

#include <cstdint>
#include <thread>

#include "hl/export.h"
#include "hl/hashmap.h"
#include "hl/math.h"
#include "hl/string.h"
#include "hl/string_vector.h"

namespace hl::os {

/// One recorded failure of an operating-system call: the error number, the name of the
/// operation that recorded it and the system's text for it. A default record means "no error".
struct HL_API ErrorInfo {
    int64_t code = 0;
    String caller;
    String message;
};

// ---- Current error ----
// The current error belongs to the calling thread: every wrapper clears it, makes its call and
// captures the outcome under its own name, so a caller reads its own failure and never another
// thread's.

/// Resets the current error to code 0 with empty texts, and errno to 0.
HL_API void clearCurrentError();
/// Records errno and its system text under the given caller name.
HL_API void captureCurrentError(String caller);
/// Records the given error; the message is trimmed of white space at both ends.
HL_API void setCurrentError(int64_t code, String caller, String message);
/// A copy of the current error.
HL_API ErrorInfo currentError();
HL_API int64_t currentErrorCode();
HL_API String currentErrorCaller();
HL_API String currentErrorMessage();

// ---- Environment ----
// Every read and write through these functions is serialised by one process-wide lock.

/// The value of the variable; empty when the name is empty or the variable is not set.
HL_API String getEnv(String name);
/// Sets the variable (an empty value removes it). Returns 0 on success, also when an existing
/// non-empty value was kept because overwrite is false; -1 on failure or for an empty name.
HL_API int setEnv(String name, String value, bool overwrite);
/// Removes the variable; 0 on success, -1 on failure.
HL_API int unsetEnv(String name);
/// Takes "name=value": sets the variable, or removes it when the value is empty. Logs an error
/// and returns -1 when the name is empty.
HL_API int putEnv(String text);
/// Every variable as "name=value", in the order of the process environment.
HL_API StringVector env();
HL_API String getPath();
HL_API int setPath(String path);

// ---- Dynamic libraries ----

/// Opens a shared library. The search folders are tried first, in order, as explicit paths
/// (a folder entry that names a file stands for its folder); then the system's own search.
/// An empty name gives the module that holds this code. Returns null on failure; the current
/// error says why and lists search folders that do not exist. Never changes PATH or
/// LD_LIBRARY_PATH.
HL_API void* dlOpen(String name, StringVector searchDirs);
/// The address of an exported symbol, or null. A null handle means the module holding this code.
HL_API void* dlSym(String symbol, void* handle);
/// Releases a library. True when released, or for null and the module holding this code
/// (nothing is done); false when the release failed.
HL_API bool dlClose(void* handle);

// ---- Processes and documents ----

/// Starts a program (a path, not searched on PATH) with the arguments, each passed to it as one
/// argument, and the given environment ("name=value" entries; entries starting with "QT_" in
/// any case are left out; an empty list gives an empty environment).
/// Returns the errno of a failed start; with wait, the exit code (128 + signal number when a
/// signal ended it); without wait, 0 while it runs (or its exit code when it already ended).
HL_API int64_t execV(String program, StringVector args, bool wait, StringVector environment);
/// Opens a document or an address with the desktop's handler (xdg-open). On failure returns
/// false and puts the reason into error.
HL_API bool openPath(String target, String& error);

// ---- Processors and threads ----

/// The number of logical processors this process may run on, in group 0 or all groups (-1);
/// 0 for any other group. Linux has one processor group.
HL_API int numLogicalProcessors(int32_t group = -1);
HL_API int numProcessorGroups();
/// Pins the thread to the index-th processor this process may run on; an index beyond the last
/// processor pins to the first one. A thread that is not running is left alone.
HL_API void setThreadAffinity(std::thread& thread, uint32_t index);
/// The same for the running thread with this handle.
HL_API void setThreadAffinity(std::thread::native_handle_type thread, uint32_t index);
/// True when the standard library reports fewer hardware threads than the active processors and
/// than the thread count.
HL_API bool shouldSetThreadAffinity(uint32_t threadCount);

// ---- Priority ----

HL_API void enableHighPriority();
HL_API void disableHighPriority();
HL_API bool useHighPriority();

// ---- Machine and language ----

/// The machine's host name, or "unknown" when it cannot be read.
HL_API String machineName();
/// The language of localised texts: "en".
HL_API String currentLocale();
/// The text for key; else the entry of the current locale; else the "en" entry; else empty.
HL_API String localizedItem(const ds::HashMap<String, String>& items, String key);

// ---- Dialogs ----
// Dialogs block the calling thread. They use zenity when it is installed and a display is set;
// otherwise they log a warning and give the cancel result.

enum class DialogType : int32_t { OkCancel = 0, YesNo = 1, YesNoCancel = 2 };

HL_API void beep();
HL_API void errorBox(String title, String message);
HL_API void infoBox(String title, String message);
HL_API void warningBox(String title, String message);
/// True when the user chose OK.
HL_API bool okCancelBox(String title, String message, bool defaultOk);
/// True when the user chose Yes.
HL_API bool yesNoBox(String title, String message, bool defaultYes);
/// True when the user chose Yes; cancelled (when given) receives whether the user cancelled.
HL_API bool yesNoCancelBox(String title, String message, bool defaultYes, bool* cancelled);
/// The box of that type; true for OK or Yes. An unknown type shows nothing and gives false.
HL_API bool questionBox(String title, String message, DialogType type, bool defaultYes,
                        bool* cancelled);
/// The text entered, or empty when the user cancelled.
HL_API String inputBox(String title, String message, String defaultText);
/// The colour chosen (components in 0 to 1), or the default when the user cancelled.
HL_API math::RgbT<double> chooseColor(String title, math::RgbT<double> defaultColor);

// ---- Other ----

HL_API bool runningOnRosetta();
HL_API void enableAppNap();
HL_API void disableAppNap();

}  // namespace hl::os
