/*
 * Checks how log messages reach the terminal and the host's display calls. Printing happens on the
 * calling thread, while display calls are made on the main thread only. Messages from another
 * thread are held back until the main thread logs again. The tests capture standard output for the
 * first path and read the host's journal for the second.
 */
#include "plugin/log_route.h"

#include <string>
#include <thread>

#include "host_fixture.h"
#include "rara/MGlobal.h"

namespace {

using hl::LogType;

class LogRouteTest : public HostTest {
protected:
    // Makes the test's own thread the main one, so what a test body logs is displayed without
    // waiting.
    void SetUp() override {
        HostTest::SetUp();
        hl::korvel_rara::setRaraMainThread();
    }
    // Returns only the printed text. Display calls stay in the journal for the caller to read.
    static std::string printed(LogType type, const char* text) {
        testing::internal::CaptureStdout();
        hl::korvel_rara::logToRara(nullptr, type, text);
        return testing::internal::GetCapturedStdout();
    }
};

TEST_F(LogRouteTest, EachTypePrintsItsLineAndShowsItsDisplay) {
    const struct {
        LogType type;
        const char* line;
        const char* display;
    } cases[] = {
        {LogType::Info, "[KORVEL][INFO] a b\n", "MGlobal::displayInfo"},
        {LogType::Warning, "[KORVEL][WARN] a b\n", "MGlobal::displayWarning"},
        {LogType::Error, "[KORVEL][ERROR] a b\n", "MGlobal::displayError"},
        {LogType::Custom, "[KORVEL] a b\n", "MGlobal::displayInfo"},
        {LogType::Progress, "", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        // Keeps the previous case's display call out of the count.
        rara_host::clearJournal();
        EXPECT_EQ(printed(c.type, "a b"), c.line);
        const auto shown = rara_host::journal();
        // A null display marks a type that is neither printed nor shown.
        if (c.display) {
            ASSERT_EQ(shown.size(), 1u);
            EXPECT_EQ(shown[0].call, c.display);
            EXPECT_EQ(shown[0].text, "a b");
        } else {
            EXPECT_TRUE(shown.empty());
        }
    }
}

TEST_F(LogRouteTest, BatchWarningOnlyPrints) {
    rara_host::setRaraState(MGlobal::kBatch);
    EXPECT_EQ(printed(LogType::Warning, "w"), "[KORVEL][WARN] w\n");
    EXPECT_TRUE(rara_host::journal().empty());
}

TEST_F(LogRouteTest, EngineThreadMessagesWaitForTheMainThreadInOrder) {
    testing::internal::CaptureStdout();
    std::thread engine([] {
        hl::korvel_rara::logToRara(nullptr, LogType::Warning, "first");
        hl::korvel_rara::logToRara(nullptr, LogType::Error, "second");
        hl::korvel_rara::flushRaraLog();  // off the main thread: shows nothing
    });
    // Joining first makes sure both lines are in the capture before it is read.
    engine.join();
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "[KORVEL][WARN] first\n[KORVEL][ERROR] second\n");
    EXPECT_TRUE(rara_host::journal().empty());

    // Logging on the main thread delivers the two waiting messages ahead of its own.
    printed(LogType::Info, "third");
    const auto shown = rara_host::journal();
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[0].call + shown[0].text, "MGlobal::displayWarningfirst");
    EXPECT_EQ(shown[1].call + shown[1].text, "MGlobal::displayErrorsecond");
    EXPECT_EQ(shown[2].call + shown[2].text, "MGlobal::displayInfothird");
    for (const auto& e : shown) EXPECT_TRUE(e.mainThread);
}

}  // namespace
