#pragma once

namespace hl::gui::util {

/// KORVEL_DEV is exactly "1"; read once per process, from any thread.
bool isDevMode();
/// Developer mode and KORVEL_A exactly "1".
bool isDevA();

}  // namespace hl::gui::util
