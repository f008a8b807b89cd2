#include "hl/args.h"
#include "korvel_cli/entry.h"

int main(int argc, char** argv) {
    hl::Args args(argc, argv);
    return hl::korvel_cli::runCommandLine(args);
}
