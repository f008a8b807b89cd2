#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "hl/export.h"

// The zenity command lines of the hl::os dialogs and the reading of their answers, as plain
// functions (exported for the tests only).
namespace hl::os::detail {

/// Arguments of a message box. dialogType is "ok", "okcancel", "yesno" or "yesnocancel";
/// icon is "error", "info", "warning" or "question" (used by "ok" boxes).
HL_API std::vector<std::string> messageBoxArgs(const std::string& title, const std::string& message,
                                               const std::string& dialogType,
                                               const std::string& icon, bool defaultYes);
/// The answer of a message box from zenity's exit code and output: 0 for Cancel (or No in a
/// two-button box), 1 for OK or Yes, 2 for No in a yes/no/cancel box.
HL_API int messageBoxAnswer(const std::string& dialogType, int exitCode, const std::string& output);
HL_API std::vector<std::string> inputBoxArgs(const std::string& title, const std::string& message,
                                             const std::string& defaultText);
HL_API std::vector<std::string> colorChooserArgs(const std::string& title,
                                                 const std::array<uint8_t, 3>& rgb);
/// Reads "rgb(r,g,b)", "rgba(r,g,b,a)" or "#rrggbb"; false for anything else.
HL_API bool parseColorAnswer(const std::string& text, std::array<uint8_t, 3>& rgb);
/// Each component times 255, rounded (halves away from zero) and clamped to a byte.
HL_API std::array<uint8_t, 3> colorBytes(double r, double g, double b);

}  // namespace hl::os::detail
