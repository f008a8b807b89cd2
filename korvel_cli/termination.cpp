#include "korvel_cli/termination.h"

#include <csignal>

#include "korvel_sdk/extracted_files.h"

namespace hl::korvel_cli {

namespace {

// The signals that end a run from outside: a kill, a closed terminal.
const int kSignals[] = {SIGTERM, SIGHUP};
struct sigaction gPreviousHandlers[sizeof(kSignals) / sizeof(kSignals[0])];

void onTermination(int signal) {
    korvel_sdk::removeExtractedFoldersNow();
    for (size_t k = 0; k < sizeof(kSignals) / sizeof(kSignals[0]); ++k)
        if (kSignals[k] == signal) sigaction(signal, &gPreviousHandlers[k], nullptr);
    std::raise(signal);
}

}  // namespace

void installTerminationHandler() {
    struct sigaction action = {};
    action.sa_handler = onTermination;
    sigemptyset(&action.sa_mask);
    for (size_t k = 0; k < sizeof(kSignals) / sizeof(kSignals[0]); ++k) {
        sigaction(kSignals[k], &action, &gPreviousHandlers[k]);
        // An ignored signal (a run under nohup) stays ignored.
        if (gPreviousHandlers[k].sa_handler == SIG_IGN)
            sigaction(kSignals[k], &gPreviousHandlers[k], nullptr);
    }
}

}  // namespace hl::korvel_cli
