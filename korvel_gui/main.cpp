// korvel_gui: the desktop program's entry.
#include "hl/args.h"
#include "korvel_gui/windows/app_main.h"
#include "korvel_sdk/process_settings.h"

// The program's own hook for a call of a pure virtual function.
extern "C" void __cxa_pure_virtual() { hl::gui::onFatalError(); }

int main(int argc, char** argv) {
    // The process only renders: its heaps and thread pools are sized for that.
    hl::korvel_sdk::tuneProcessForRendering();
    hl::Args args(argc, argv);
    return hl::gui::runMain(args);
}
