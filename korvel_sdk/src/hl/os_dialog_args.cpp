/*
 * Turns dialog requests into zenity arguments and zenity's replies back into values. Nothing here
 * starts a process: the argument lists are only built, and the exit code and output of a finished
 * run are passed in.
 */
#include "hl/os_dialog_args.h"

#include <cmath>
#include <cstdio>

namespace hl::os::detail {

// A dialogType other than the four named ones becomes a question with zenity's own button labels.
// The icon counts only for "ok", and defaultYes only for the others.
std::vector<std::string> messageBoxArgs(const std::string& title, const std::string& message,
                                        const std::string& dialogType, const std::string& icon,
                                        bool defaultYes) {
    std::vector<std::string> args;
    if (dialogType == "ok") {
        args.push_back(icon == "error" ? "--error" : icon == "warning" ? "--warning" : "--info");
    } else {
        args.push_back("--question");
    }
    args.push_back("--title=" + title);
    args.push_back("--text=" + message);
    // The message is plain text, never markup.
    args.push_back("--no-markup");
    if (dialogType == "okcancel") {
        args.push_back("--ok-label=OK");
        args.push_back("--cancel-label=Cancel");
    } else if (dialogType == "yesno" || dialogType == "yesnocancel") {
        args.push_back("--ok-label=Yes");
        args.push_back("--cancel-label=No");
        if (dialogType == "yesnocancel") args.push_back("--extra-button=Cancel");
    }
    if (dialogType != "ok" && !defaultYes) args.push_back("--default-cancel");
    return args;
}

// Returns 1 for OK or Yes and 0 for Cancel; No is 2 in a "yesnocancel" dialog but 0 in a "yesno"
// one. The output must come without its line end, or "Cancel" does not match and reads as No.
int messageBoxAnswer(const std::string& dialogType, int exitCode, const std::string& output) {
    if (exitCode == 0) return 1;
    if (dialogType == "yesnocancel") {
        // zenity prints the label of an extra button; No (or a closed window) prints nothing.
        if (exitCode == 1) return output == "Cancel" ? 0 : 2;
    }
    return 0;
}

std::vector<std::string> inputBoxArgs(const std::string& title, const std::string& message,
                                      const std::string& defaultText) {
    return {"--entry", "--title=" + title, "--text=" + message, "--entry-text=" + defaultText};
}

std::vector<std::string> colorChooserArgs(const std::string& title,
                                          const std::array<uint8_t, 3>& rgb) {
    char color[32];
    // At most "rgb(255,255,255)", 16 characters, so the buffer is ample.
    std::snprintf(color, sizeof(color), "rgb(%u,%u,%u)", rgb[0], rgb[1], rgb[2]);
    return {"--color-selection", "--title=" + title, std::string("--color=") + color};
}

// Accepts "#rrggbb", "rgb(...)" and "rgba(...)", dropping the alpha; "#ff8000" gives 255, 128, 0.
// On failure rgb is left unchanged.
bool parseColorAnswer(const std::string& text, std::array<uint8_t, 3>& rgb) {
    unsigned r = 0, g = 0, b = 0;
    int used = 0;
    if (text.size() == 7 && text[0] == '#') {
        if (std::sscanf(text.c_str(), "#%2x%2x%2x%n", &r, &g, &b, &used) != 3 || used != 7) {
            return false;
        }
    } else {
        double a = 0;
        // The %n count must equal the text's length, so trailing text is refused: "rgb(1,2,3)x"
        // matches 10 of 11 characters.
        bool ok = (std::sscanf(text.c_str(), "rgb(%u,%u,%u)%n", &r, &g, &b, &used) == 3 &&
                   used == static_cast<int>(text.size())) ||
                  (std::sscanf(text.c_str(), "rgba(%u,%u,%u,%lf)%n", &r, &g, &b, &a, &used) == 4 &&
                   used == static_cast<int>(text.size()));
        // Without this test the casts below would wrap, turning 256 into 0.
        if (!ok || r > 255 || g > 255 || b > 255) return false;
    }
    rgb = {static_cast<uint8_t>(r), static_cast<uint8_t>(g), static_cast<uint8_t>(b)};
    return true;
}

std::array<uint8_t, 3> colorBytes(double r, double g, double b) {
    auto byte = [](double v) -> uint8_t {
        double x = std::round(v * 255.0);  // halves away from zero
        if (!(x > 0.0)) return 0;          // also NaN
        // Limited before the cast, because converting an out-of-range double to an integer is
        // undefined. An input of 0.5 gives 127.5, rounded to 128.
        return x >= 255.0 ? 255 : static_cast<uint8_t>(x);
    };
    return {byte(r), byte(g), byte(b)};
}

}  // namespace hl::os::detail
