#include "hl/args.h"
#include "korvel_cli/entry.h"
#include "korvel_sdk/process_settings.h"

int main(int argc, char** argv) {
    // The process only renders: its heaps and thread pools are sized for that.
    hl::korvel_sdk::tuneProcessForRendering();
    hl::Args args(argc, argv);
    return hl::korvel_cli::runCommandLine(args);
}
