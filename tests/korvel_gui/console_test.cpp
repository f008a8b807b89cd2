// The log panel: line form and colours, progress forwarding, cross-thread delivery, the
// follow-the-bottom rule, and consoles coming and going while threads log.
#include "korvel_gui/panels/console.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "hl/log.h"
#include "tests/korvel_gui/support/test_app_ctx.h"
#include "tests/korvel_gui/support/tiny_render.h"

namespace {

using hl::gui::Console;

/// The text colour of the block's character at `index`.
QColor colorAt(const QTextBlock& block, int index) {
    // The block's first character has index 0 and the cursor must stand after it, hence the added
    // 1. The index has to name a visible character of the block.
    QTextCursor cursor(block);
    cursor.setPosition(block.position() + index + 1);  // the format of the character before
    return cursor.charFormat().foreground().color();
}

QTextBlock lastBlock(const Console& console) { return console.document()->lastBlock(); }

/// Ends the log's start-up phase, so that subscribers are handed messages, and forgets the
/// previous message, so that a repeat of another test's text is not dropped.
void readyLog() {
    hl::flushStartupMessages();
    hl::logNewLine();
}

// Collects the texts a console hands to its warning and error callbacks. The lambdas in make()
// keep a pointer to this object, so it must stay in place and outlive its consoles. The tests
// declare it before the console, which is therefore destroyed first.
struct Callbacks {
    std::vector<QString> warnings;
    std::vector<QString> errors;
    std::unique_ptr<Console> make(hl::gui::AppCtx* ctx) {
        return std::make_unique<Console>(
            ctx, [this](const QString& t) { warnings.push_back(t); },
            [this](const QString& t) { errors.push_back(t); });
    }
};

TEST(Console, SetUpAndTagsSharedWithTheViewer) {
    Callbacks calls;
    auto console = calls.make(nullptr);
    EXPECT_TRUE(console->isReadOnly());
    EXPECT_EQ(console->objectName(), "Console");
    EXPECT_EQ(console->wordWrapMode(), QTextOption::NoWrap);
    // The size is relative to a default QTextEdit, so it follows the application font: with 10
    // points there, 8.5 is expected here.
    EXPECT_NEAR(console->font().pointSizeF(), QTextEdit().font().pointSizeF() * 0.85, 0.01);
    EXPECT_STREQ(console->metaObject()->className(), "hl::gui::Console");
    EXPECT_STREQ(hl::logTag(hl::LogType::Info), "[INFO]");
    EXPECT_STREQ(hl::logTag(hl::LogType::Warning), "[WARN]");
    EXPECT_STREQ(hl::logTag(hl::LogType::Error), "[ERROR]");
    EXPECT_STREQ(hl::logTag(hl::LogType::Custom), "");
    EXPECT_STREQ(hl::logTag(hl::LogType::Progress), "");
}

TEST(Console, LinesOfEachKindWithTheirColoursAndCallbacks) {
    readyLog();
    korvel_gui_test::TestAppCtx ctx;
    Callbacks calls;
    auto console = calls.make(&ctx);
    const QColor grey(140, 140, 140), light(200, 200, 200);
    const QRegularExpression form(
        QStringLiteral("^\\[(INFO|WARN|ERROR)\\]\\[\\d\\d:\\d\\d:\\d\\d\\] "));
    struct Case {
        hl::LogType type;
        const char* text;
        const char* tag;
        QColor tagColor;
        // Running totals after the row, not counts for the row: one Callbacks gathers through the
        // whole loop, so the error row still expects the one earlier warning.
        size_t warnings, errors;
    };
    const Case cases[] = {
        {hl::LogType::Info, "hello", "[INFO]", grey, 0, 0},
        {hl::LogType::Warning, "careful", "[WARN]", QColor(255, 200, 50), 1, 0},
        {hl::LogType::Error, "broken", "[ERROR]", QColor(255, 90, 60), 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        hl::logMessage(c.type, hl::String(c.text));  // the GUI thread: shown at once
        const QTextBlock block = lastBlock(*console);
        const QString line = block.text();
        EXPECT_TRUE(form.match(line).hasMatch()) << line.toStdString();
        EXPECT_TRUE(line.startsWith(QString::fromUtf8(c.tag)));
        EXPECT_TRUE(line.endsWith(QStringLiteral("] ") + QString::fromUtf8(c.text)));
        // The tag's length splits the line into three colour ranges. For "[INFO]" tagEnd is 6 and
        // timeEnd 17: characters 0 to 5 have the tag's colour, 6 to 16 are grey and the text from
        // 17 on is light. "[ERROR]" moves both limits up by one.
        const int tagEnd = static_cast<int>(std::strlen(c.tag));
        const int timeEnd = tagEnd + 11;  // "[hh:mm:ss] "
        for (int i = 0; i < line.size(); ++i) {
            const QColor expected = i < tagEnd ? c.tagColor : i < timeEnd ? grey : light;
            EXPECT_EQ(colorAt(block, i), expected) << "character " << i;
        }
        EXPECT_EQ(calls.warnings.size(), c.warnings);
        EXPECT_EQ(calls.errors.size(), c.errors);
    }
    EXPECT_EQ(calls.warnings.front(), "careful");
    EXPECT_EQ(calls.errors.front(), "broken");
    // Looks at the first block, so an empty paragraph left ahead of the first message would fail
    // here.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\[INFO\\]\\[\\d\\d:\\d\\d:\\d\\d\\] hello$"))
                    .match(console->document()->firstBlock().text())
                    .hasMatch());

    const int blocks = console->document()->blockCount();
    hl::logCustom("plain words");
    EXPECT_EQ(console->document()->blockCount(), blocks + 1) << "a paragraph of its own";
    const QTextBlock custom = lastBlock(*console);
    EXPECT_EQ(custom.text(), "plain words");
    EXPECT_EQ(colorAt(custom, 0), light);
    // A block's length counts its paragraph separator. "plain words" has 11 characters and length
    // 12, so index 10 is the final "s".
    EXPECT_EQ(colorAt(custom, custom.length() - 2), light);

    // Progress: never printed, handed to the context split into text and fraction.
    const QString before = console->toPlainText();
    hl::logProgress(0.25, "Loading textures");
    EXPECT_EQ(console->toPlainText(), before);
    EXPECT_EQ(ctx.progressCalls, 1);
    // The expected values go through the log's own split functions, so the console has to agree
    // with them. The literal text compared at the end also catches a mistake that both sides
    // share.
    const hl::String sent("0.25|Loading textures");
    EXPECT_EQ(ctx.progressText, hl::logProgressText(sent).buf());
    EXPECT_DOUBLE_EQ(ctx.progressFraction, hl::logProgressValue(sent));
    EXPECT_EQ(ctx.progressText, "Loading textures");
}

TEST(Console, ProgressWithoutContextIsDropped) {
    readyLog();
    Callbacks calls;
    auto console = calls.make(nullptr);
    const QString before = console->toPlainText();
    // Sends progress both ways, straight into onMessage and through the log. With a null context
    // neither may print anything or use the context.
    console->onMessage(static_cast<uint>(hl::LogType::Progress), QStringLiteral("0.5|half"));
    hl::logProgress(0.75, "most");
    EXPECT_EQ(console->toPlainText(), before);
}

TEST(Console, WorkerLinesWaitForTheEventLoop) {
    readyLog();
    Callbacks calls;
    auto console = calls.make(nullptr);
    std::thread worker([] { hl::logInfo("from a worker"); });
    // Joining first proves that the line was already logged when its absence is checked. Without
    // the join, the check could pass merely because the thread had not run yet.
    worker.join();
    EXPECT_FALSE(console->toPlainText().contains(QStringLiteral("from a worker")));
    QCoreApplication::processEvents();
    EXPECT_TRUE(lastBlock(*console).text().endsWith(QStringLiteral("] from a worker")));
}

TEST(Console, FollowsTheBottomOnlyWhenNearIt) {
    readyLog();
    Callbacks calls;
    auto console = calls.make(nullptr);
    console->resize(400, 200);
    console->show();
    // The number makes each text different, since a repeat of the previous message is dropped and
    // the panel would not fill.
    for (int i = 0; i < 200; ++i) hl::logInfo("filler line %d", i);
    QScrollBar* bar = console->verticalScrollBar();
    // The steps below go back 41 and 39 from the maximum. A short range would clamp them at the
    // top, and the distances would no longer be the ones meant.
    ASSERT_GT(bar->maximum(), 100);
    EXPECT_EQ(bar->value(), bar->maximum()) << "followed while filling";

    // The limit for following lies between the two tried distances: 41 from the bottom keeps its
    // place, 39 follows. A distance of exactly 40 is not tried.
    bar->setValue(bar->maximum() - 41);
    const int up = bar->value();
    hl::logInfo("while scrolled up");
    EXPECT_EQ(bar->value(), up);
    // Before the message the maximum was up + 41. Its growth shows that the line was added, so the
    // unmoved bar is not due to a missing line.
    EXPECT_GT(bar->maximum(), up + 41);

    bar->setValue(bar->maximum() - 39);
    hl::logInfo("near the bottom");
    EXPECT_EQ(bar->value(), bar->maximum());
}

TEST(Console, ConsolesComeAndGoWhileThreadsLog) {
    readyLog();
    // Between two consoles nobody is subscribed and the log prints: not into the test's output.
    FILE* quiet = std::fopen("/dev/null", "w");
    ASSERT_NE(quiet, nullptr);
    hl::impl::logSetConsole(quiet, 0);
    std::atomic<bool> stop{false};
    std::vector<std::thread> loggers;
    for (int t = 0; t < 8; ++t) {
        // The thread number is copied because the loop changes it, while the stop flag is shared
        // by reference and must live until the threads are joined. The counter keeps one thread's
        // messages different from each other.
        loggers.emplace_back([t, &stop] {
            for (int n = 0; !stop.load(); ++n) {
                hl::logInfo("thread %d message %d", t, n);
                std::this_thread::sleep_for(std::chrono::microseconds(500));
            }
        });
    }
    Callbacks calls;
    for (int round = 0; round < 200; ++round) {
        // The console dies at the end of each round while the threads go on logging, so calls may
        // still be queued for it at that moment.
        auto console = calls.make(nullptr);
        QCoreApplication::processEvents();
    }
    // Calls posted to the consoles that are gone were dropped with them; a new one still gets
    // the threads' lines.
    auto last = calls.make(nullptr);
    // The result is only stored here. A failing ASSERT would return at once and destroy threads
    // that are still joinable, which ends the whole process.
    const bool delivered = korvel_gui_test::waitProcessing(
        [&] { return last->toPlainText().contains(QStringLiteral("] thread ")); }, 10000);
    stop = true;
    // The threads must be finished before the log's output is reset and the file closed, or one of
    // them could still print to a closed file.
    for (std::thread& t : loggers) t.join();
    QCoreApplication::processEvents();
    hl::impl::logSetConsole(nullptr, -1);
    std::fclose(quiet);
    EXPECT_TRUE(delivered);
}

}  // namespace
