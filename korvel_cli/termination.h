#pragma once

namespace hl::korvel_cli {

/// Installs a handler for SIGTERM and SIGHUP that removes the folders the run extracted files
/// into, then gives the signal the action it had before (normally: the process ends). A signal
/// that was ignored stays ignored. Once, before any scene is read.
void installTerminationHandler();

}  // namespace hl::korvel_cli
