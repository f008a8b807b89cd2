// korvel_gui: the desktop program's entry.
#include "hl/args.h"
#include "korvel_gui/windows/app_main.h"

// The program's own hook for a call of a pure virtual function.
extern "C" void __cxa_pure_virtual() { hl::gui::onFatalError(); }

int main(int argc, char** argv) {
    hl::Args args(argc, argv);
    return hl::gui::runMain(args);
}
