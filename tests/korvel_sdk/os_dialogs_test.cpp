/*
 * Checks the helpers that turn a dialog request into command-line arguments and turn an exit code
 * and printed text back into an answer, then the public dialog calls when no display exists. The
 * first four tests call the detail functions directly, so no window opens and no screen is needed.
 * The last test removes the display variables from the whole process and reads the outcome from
 * return values, the cancel flag and the captured log.
 */
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "../../korvel_sdk/src/hl/os_dialog_args.h"
#include "hl/os.h"
#include "os_test_support.h"

namespace {

using Args = std::vector<std::string>;
namespace detail = hl::os::detail;

// The lists are compared element by element, so the order of the options counts too. The bold tags
// must come through unchanged next to --no-markup. A false defaultYes adds --default-cancel to the
// yesno row but nothing to the warning row, which has one button.
TEST(OsDialogs, MessageBoxArguments) {
    const struct {
        const char* type;
        const char* icon;
        bool defaultYes;
        Args args;
    } cases[] = {
        {"ok", "error", true, {"--error", "--title=T", "--text=<b>M</b>", "--no-markup"}},
        {"ok", "info", true, {"--info", "--title=T", "--text=<b>M</b>", "--no-markup"}},
        {"ok", "warning", false, {"--warning", "--title=T", "--text=<b>M</b>", "--no-markup"}},
        {"okcancel",
         "question",
         true,
         {"--question", "--title=T", "--text=<b>M</b>", "--no-markup", "--ok-label=OK",
          "--cancel-label=Cancel"}},
        {"yesno",
         "question",
         false,
         {"--question", "--title=T", "--text=<b>M</b>", "--no-markup", "--ok-label=Yes",
          "--cancel-label=No", "--default-cancel"}},
        {"yesnocancel",
         "question",
         true,
         {"--question", "--title=T", "--text=<b>M</b>", "--no-markup", "--ok-label=Yes",
          "--cancel-label=No", "--extra-button=Cancel"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(detail::messageBoxArgs("T", "<b>M</b>", c.type, c.icon, c.defaultYes), c.args)
            << c.type << " " << c.icon;
    }
}

// An answer of 1 is yes or OK, 0 is cancel, and also no in a two-button box, and 2 is the no of a
// three-button box.
TEST(OsDialogs, MessageBoxAnswers) {
    EXPECT_EQ(detail::messageBoxAnswer("okcancel", 0, ""), 1);
    EXPECT_EQ(detail::messageBoxAnswer("okcancel", 1, ""), 0);
    EXPECT_EQ(detail::messageBoxAnswer("yesno", 1, ""), 0);
    EXPECT_EQ(detail::messageBoxAnswer("yesnocancel", 0, ""), 1);
    EXPECT_EQ(detail::messageBoxAnswer("yesnocancel", 1, ""), 2);
    // Exit code 1 covers both No and the extra button here, so the printed label decides: empty
    // text gives 2, "Cancel" gives 0.
    EXPECT_EQ(detail::messageBoxAnswer("yesnocancel", 1, "Cancel"), 0);
    EXPECT_EQ(detail::messageBoxAnswer("yesnocancel", 5, ""), 0);  // timed out or failed
}

// The quotes in the default text stay unescaped, because each option is a list element of its own.
TEST(OsDialogs, InputAndColourArguments) {
    EXPECT_EQ(detail::inputBoxArgs("T", "Name?", "it's \"x\""),
              (Args{"--entry", "--title=T", "--text=Name?", "--entry-text=it's \"x\""}));
    EXPECT_EQ(detail::colorChooserArgs("Pick", detail::colorBytes(1.0, 1.0, 1.0)),
              (Args{"--color-selection", "--title=Pick", "--color=rgb(255,255,255)"}));
}

TEST(OsDialogs, ColourBytesAndAnswers) {
    using Bytes = std::array<uint8_t, 3>;
    EXPECT_EQ(detail::colorBytes(0.0, 0.5, 1.0), (Bytes{0, 128, 255}));  // 127.5 rounds up
    EXPECT_EQ(detail::colorBytes(-0.2, 1.5, 0.2), (Bytes{0, 255, 51}));  // clamped

    // An alpha part is accepted and dropped. A component above 255 is refused instead of clamped,
    // and so are a missing component and trailing text.
    const struct {
        const char* text;
        bool ok;
        Bytes rgb;
    } cases[] = {
        {"rgb(1,0,1)", true, {1, 0, 1}},
        {"rgba(2,0,0,0.5)", true, {2, 0, 0}},
        {"#ff8000", true, {255, 128, 0}},
        {"rgb(300,0,0)", false, {}},
        {"rgb(1,2)", false, {}},
        {"rgb(1,2,3)x", false, {}},
        {"", false, {}},
    };
    for (const auto& c : cases) {
        // No expected colour is 9, 9, 9, so an accepted answer that failed to write its result
        // would show. After a refusal the contents are left unchecked.
        Bytes rgb{9, 9, 9};
        EXPECT_EQ(detail::parseColorAnswer(c.text, rgb), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(rgb, c.rgb) << c.text;
        }
    }
}

TEST(OsDialogs, WithoutADisplayEveryDialogCancels) {
    hl::os::unsetEnv("DISPLAY");
    hl::os::unsetEnv("WAYLAND_DISPLAY");
    LogCapture log;

    // Starts false so that the true below can only have been written by the call.
    bool cancelled = false;
    EXPECT_FALSE(hl::os::yesNoCancelBox("T", "M", true, &cancelled));
    EXPECT_TRUE(cancelled);
    EXPECT_TRUE(log.contains("No message box shown"));
    EXPECT_FALSE(hl::os::okCancelBox("T", "M", true));
    EXPECT_FALSE(hl::os::yesNoBox("T", "M", true));
    // Cancelling gives an empty string, not the default text that was passed in.
    EXPECT_TRUE(hl::os::inputBox("T", "M", "default").isEmpty());
    EXPECT_TRUE(log.contains("No input box shown"));
    const hl::math::RgbT<double> teal{0.0, 0.5, 0.5};
    // A cancelled chooser hands back the colour it was given, so a caller can assign the result
    // without a check.
    EXPECT_EQ(hl::os::chooseColor("T", teal), teal);
    EXPECT_TRUE(log.contains("No colour chooser shown"));

    // An unknown box type shows nothing and leaves the flag alone.
    log.lines.clear();
    // The earlier box set the flag to true, so it has to be reset before an untouched flag can be
    // recognised.
    cancelled = false;
    EXPECT_FALSE(
        hl::os::questionBox("T", "M", static_cast<hl::os::DialogType>(3), true, &cancelled));
    EXPECT_FALSE(cancelled);
    EXPECT_TRUE(log.lines.empty());
}

}  // namespace
