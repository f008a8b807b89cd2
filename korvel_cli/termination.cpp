#include "korvel_cli/termination.h"

#include <csignal>

#include "korvel_sdk/extracted_files.h"

namespace hl::korvel_cli {

namespace {

struct sigaction gPreviousTermHandler;

void onSigTerm(int signal) {
    korvel_sdk::removeExtractedFoldersNow();
    sigaction(signal, &gPreviousTermHandler, nullptr);
    std::raise(signal);
}

}  // namespace

void installTerminationHandler() {
    struct sigaction action = {};
    action.sa_handler = onSigTerm;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, &gPreviousTermHandler);
    if (gPreviousTermHandler.sa_handler == SIG_IGN)
        sigaction(SIGTERM, &gPreviousTermHandler, nullptr);
}

}  // namespace hl::korvel_cli
