#include <array>
#include <cstdint>
#include <cstdio>
#include <string>

#include "hl/os.h"
#include "hl/os_detail.h"
#include "hl/os_dialog_args.h"
#include "hl/platform/process.h"
#include "hl/platform/zenity.h"

namespace hl::os {

namespace {
// The raw answer of a message box: 0 for Cancel or No, 1 for OK or Yes, 2 for No in a
// yes/no/cancel box. A box that cannot be shown answers Cancel.
int messageBox(const String& title, const String& message, const char* dialogType, const char* icon,
               bool defaultYes) {
    platform::ZenityResult r =
        platform::runZenity(detail::messageBoxArgs(detail::str(title), detail::str(message),
                                                   dialogType, icon, defaultYes),
                            "message box");
    if (!r.shown) return 0;
    return detail::messageBoxAnswer(dialogType, r.exitCode, r.output);
}
}  // namespace

void beep() {
    // There is no tone generator to rely on: the terminal bell is the closest thing.
    if (platform::stdoutIsTerminal()) {
        std::fputs("\a", stdout);
        std::fflush(stdout);
    }
}

void errorBox(String title, String message) { messageBox(title, message, "ok", "error", true); }
void infoBox(String title, String message) { messageBox(title, message, "ok", "info", true); }
void warningBox(String title, String message) { messageBox(title, message, "ok", "warning", true); }

bool okCancelBox(String title, String message, bool defaultOk) {
    return messageBox(title, message, "okcancel", "question", defaultOk) == 1;
}

bool yesNoBox(String title, String message, bool defaultYes) {
    return messageBox(title, message, "yesno", "question", defaultYes) == 1;
}

bool yesNoCancelBox(String title, String message, bool defaultYes, bool* cancelled) {
    int answer = messageBox(title, message, "yesnocancel", "question", defaultYes);
    if (cancelled) *cancelled = answer == 0;
    return answer == 1;
}

bool questionBox(String title, String message, DialogType type, bool defaultYes, bool* cancelled) {
    switch (type) {
        case DialogType::OkCancel:
            return okCancelBox(title, message, defaultYes);
        case DialogType::YesNo:
            return yesNoBox(title, message, defaultYes);
        case DialogType::YesNoCancel:
            return yesNoCancelBox(title, message, defaultYes, cancelled);
    }
    return false;
}

String inputBox(String title, String message, String defaultText) {
    platform::ZenityResult r = platform::runZenity(
        detail::inputBoxArgs(detail::str(title), detail::str(message), detail::str(defaultText)),
        "input box");
    if (!r.shown || r.exitCode != 0) return String();
    return detail::text(r.output);
}

math::RgbT<double> chooseColor(String title, math::RgbT<double> defaultColor) {
    std::array<uint8_t, 3> bytes =
        detail::colorBytes(defaultColor.r, defaultColor.g, defaultColor.b);
    platform::ZenityResult r =
        platform::runZenity(detail::colorChooserArgs(detail::str(title), bytes), "colour chooser");
    if (!r.shown || r.exitCode != 0 || !detail::parseColorAnswer(r.output, bytes)) {
        return defaultColor;
    }
    // Bytes always map to 0..1, so a chosen (1, 0, 1) stays a dark purple.
    return {bytes[0] / 255.0, bytes[1] / 255.0, bytes[2] / 255.0};
}

}  // namespace hl::os
