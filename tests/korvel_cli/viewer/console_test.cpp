/*
 * Drives the viewer's console panel in a headless GUI and compares the lines it keeps and the text
 * it shows with what was logged. The fixture resets the process-wide log, and open() then creates
 * the console, so a test can log before or after that point. Log calls feed the console directly,
 * while clicks and keys go through drawn frames, so tests draw a few frames before they look at
 * positions or scrolling. The log is shared by the whole process, which is why the fixture resets
 * it again at its end.
 */
#include "korvel_cli/viewer/console.h"

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <atomic>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "panel_clicks.h"

namespace kg = hl::korvel_gui;

namespace {

// A console that starts on a fresh log: only what the test logs reaches it.
struct ConsoleGui : PanelClicks {
    HeadlessGui gui{800, 600};
    kg::AppCtx ctx;
    // Null until open() is called, so no frame may be drawn before that.
    std::unique_ptr<kg::Console> console;

    // The base class is built before the member `gui`, so its constructor may keep a reference to
    // it but not use it yet.
    ConsoleGui() : PanelClicks(gui) {
        hl::impl::logReset();
        hl::impl::logSetConsole(nullptr, 0);
    }
    ~ConsoleGui() override {
        // The console goes first, because it takes its lines from the log that is reset next.
        console.reset();
        hl::impl::logReset();
    }
    void open() { console = std::make_unique<kg::Console>("console", "Console", &ctx); }
    void drawPanel() override { console->drawWindow(); }
    // The cells are picked by column number, so a change to the order of the table's columns has
    // to be followed in these four methods.
    ImVec2 filterField() { return cell("Console", "consolefiltertable", 0); }
    ImVec2 copyButton() { return cell("Console", "consolefiltertable", 2); }
    ImVec2 clearButton() { return cell("Console", "consolefiltertable", 3); }
    ImVec2 scrollButton() { return cell("Console", "consolefiltertable", 4); }
    // Rebuilds the name that Dear ImGui gives a child window: parent, slash and the id in eight
    // hex digits. The id is the low 32 bits of the hash, so a hash ending in 000000AB gives
    // "Console/000000AB". Null until the frame has been drawn.
    ImGuiWindow* textFrame() {
        const ImGuiID id = ImGuiID(hl::String("consoleFrame").hash() & 0xFFFFFFFFu);
        char name[64];
        std::snprintf(name, sizeof(name), "Console/%08X", id);
        return ImGui::FindWindowByName(name);
    }
    std::string shown() { return console->shownText().buf(); }
};

}  // namespace

TEST(ViewerConsole, LinesCarryTagAndTimeButCustomLinesAndProgressDoNot) {
    ConsoleGui c;
    hl::logInfo("logged before the console");
    c.open();
    hl::logWarning("a warning");
    hl::logError("an error");
    hl::logCustom("plain text");
    hl::logProgress(0.5, "half way");
    // Five calls give four lines, since progress is not kept. The line logged before open() comes
    // first.
    ASSERT_EQ(c.console->lines.size(), 4u);
    const std::regex stamped(R"(\[(INFO|WARN|ERROR)\]\[\d\d:\d\d:\d\d\] .*\n)");
    const char* tags[] = {"[INFO]", "[WARN]", "[ERROR]", ""};
    const char* messages[] = {"logged before the console", "a warning", "an error", "plain text"};
    for (uint64_t i = 0; i < 4; ++i) {
        const kg::ConsoleLine& line = c.console->lines[i];
        EXPECT_EQ(line.tag, tags[i]);
        EXPECT_EQ(line.message, messages[i]);
        // The four calls were made in the order of the type values, so the index doubles as the
        // expected type.
        EXPECT_EQ(line.type, int(i));
        if (i < 3) {
            EXPECT_TRUE(std::regex_match(line.text().buf(), stamped)) << line.text().buf();
        }
    }
    EXPECT_EQ(c.console->lines[3].text(), "plain text\n");
    // A custom line still records its time; it is just left out of the text.
    EXPECT_FALSE(c.console->lines[3].time.isEmpty());
    EXPECT_EQ(c.console->allText, c.console->lines[0].text() + c.console->lines[1].text() +
                                      c.console->lines[2].text() + "plain text\n");
    EXPECT_EQ(std::string(c.console->allText.buf()).find("half way"), std::string::npos);
}

TEST(ViewerConsole, TheFilterFieldShowsMatchingLinesAndNewLinesOnlyAfterItChanges) {
    ConsoleGui c;
    c.open();
    hl::logWarning("disk nearly full");
    hl::logInfo("no WARNings here");
    hl::logInfo("all good");
    hl::logCustom("Warned you");
    c.frames(2);
    c.click(c.filterField());
    c.type("warn");
    EXPECT_EQ(c.console->filter, "warn");
    // Matching ignores case and covers the tag: "disk nearly full" does not contain "warn" and is
    // found through [WARN]. "all good" drops out.
    ASSERT_EQ(c.console->filteredLines.size(), 3u);
    EXPECT_EQ(c.console->filteredLines[0].message, "disk nearly full");
    EXPECT_EQ(c.console->filteredLines[1].message, "no WARNings here");
    EXPECT_EQ(c.console->filteredLines[2].message, "Warned you");
    EXPECT_EQ(c.shown(), std::string(c.console->filteredText.buf()));

    // A new matching line reaches the full text only.
    hl::logWarning("another warning");
    c.frames(2);
    EXPECT_EQ(c.console->filteredLines.size(), 3u);
    EXPECT_NE(std::string(c.console->allText.buf()).find("another warning"), std::string::npos);
    EXPECT_EQ(c.shown().find("another warning"), std::string::npos);

    // One backspace for each letter of "warn". The empty filter shows the full text again, with
    // the line that was missed.
    for (int i = 0; i < 4; ++i) c.key(GLFW_KEY_BACKSPACE);
    EXPECT_TRUE(c.console->filter.isEmpty());
    EXPECT_NE(c.shown().find("another warning"), std::string::npos);

    c.type("xyz");
    EXPECT_EQ(c.shown(), "(no results matching 'xyz')\n");
}

TEST(ViewerConsole, ClearKeepsTheStartBannerOrEverythingWithoutOne) {
    ConsoleGui c;
    c.open();
    hl::logInfo("line without a banner");
    hl::logInfo("second line");
    // Nothing has logged a separator yet, so there is no banner to cut at and both lines stay.
    c.console->clear();
    EXPECT_EQ(c.console->lines.size(), 2u);

    hl::logSeparator();
    hl::logBanner("Korvel");
    hl::logSeparator();
    hl::logInfo("after the banner");
    hl::logWarning("also after it");
    c.frames(2);
    c.click(c.filterField());
    // Sets a filter first, so the click below has one to reset.
    c.type("after");
    ASSERT_FALSE(c.console->filter.isEmpty());
    c.click(c.clearButton());
    // Up to and with the first separator.
    ASSERT_EQ(c.console->lines.size(), 3u);
    // The two early lines and the first separator remain, 2 + 1 = 3; the banner text and what
    // follows it are gone.
    EXPECT_EQ(c.console->lines[2].message, hl::String('=', 80));
    EXPECT_TRUE(c.console->filter.isEmpty());
    EXPECT_TRUE(c.console->filteredLines.empty());
    EXPECT_EQ(c.console->allText, c.console->lines[0].text() + c.console->lines[1].text() +
                                      c.console->lines[2].text());
}

TEST(ViewerConsole, CopyIsDisabledWhileTheShownTextIsEmpty) {
    ConsoleGui c;
    c.open();
    c.frames(2);
    // A known text in the clipboard shows that the click on the disabled button copied nothing.
    ImGui::SetClipboardText("untouched");
    c.click(c.copyButton());
    EXPECT_STREQ(ImGui::GetClipboardText(), "untouched");
    hl::logInfo("copy me");
    c.click(c.copyButton());
    EXPECT_EQ(std::string(ImGui::GetClipboardText()), c.console->allText.buf());
}

TEST(ViewerConsole, TheViewFollowsNewLinesUntilTheUserScrollsUp) {
    ConsoleGui c;
    c.open();
    // Enough lines to overflow the 600-pixel window; without overflow there would be nothing to
    // scroll.
    for (int i = 0; i < 100; ++i) hl::logInfo("line %d", i);
    c.frames(3);
    ImGuiWindow* text = c.textFrame();
    ASSERT_NE(text, nullptr);
    ASSERT_GT(text->ScrollMax.y, 0);
    EXPECT_EQ(text->Scroll.y, text->ScrollMax.y);
    hl::logInfo("one more");
    c.frames(3);
    EXPECT_EQ(text->Scroll.y, text->ScrollMax.y);

    // The wheel over the text scrolls up; new lines no longer move the view.
    const ImVec2 middle((text->Pos.x + text->Size.x / 2), text->Pos.y + text->Size.y / 2);
    c.gui.mouseAt(middle.x, middle.y);
    c.gui.io().MouseWheel = 5;
    c.frame();
    c.frames(2);
    // The absolute offset is kept, because the maximum grows with each new line. An unchanged
    // offset means that the same text stays in view.
    const float up = text->Scroll.y;
    EXPECT_LT(up, text->ScrollMax.y);
    hl::logInfo("and another");
    c.frames(3);
    EXPECT_EQ(text->Scroll.y, up);

    // The button takes the view to the end again.
    c.click(c.scrollButton());
    c.frames(2);
    EXPECT_EQ(text->Scroll.y, text->ScrollMax.y);
}

TEST(ViewerConsole, ThreadsLogWhileTheGuiDraws) {
    ConsoleGui c;
    c.open();
    // Holds the threads back until all have started, so their messages overlap with each other and
    // with the frames drawn below.
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&go, t] {
            while (!go) std::this_thread::yield();
            for (int i = 0; i < 200; ++i) hl::logInfo("thread %d message %d", t, i);
        });
    go = true;
    for (int i = 0; i < 20; ++i) c.frame();
    // Joining first and drawing once more brings the last messages into the shown text before it
    // is compared.
    for (std::thread& t : threads) t.join();
    c.frame();
    // 8 threads with 200 messages each: a smaller count would mean lost lines.
    EXPECT_EQ(c.console->lines.size(), 1600u);
    EXPECT_EQ(c.shown(), std::string(c.console->allText.buf()));
}
