#pragma once

#include <atomic>
#include <cstdint>

#include "hl/log.h"
#include "hl/string.h"
#include "hl/vector.h"
#include "korvel_cli/viewer/panel.h"

namespace hl::korvel_gui {

/// One log message as the console keeps it.
struct ConsoleLine {
    int type = 0;          ///< hl::LogType: 0 Info, 1 Warning, 2 Error, 3 Custom
    hl::String tag;        ///< "[INFO]", "[WARN]", "[ERROR]", or empty
    hl::String time;       ///< local time of arrival, "[%H:%M:%S]"
    hl::String message;

    /// Custom lines: the message alone; others: tag, time, a space and the message.
    hl::String text() const;
};

/// The process-wide spin lock around every console's lines, texts, filter and scroll flag:
/// log messages arrive on any thread, the console draws on the GUI thread.
class ConsoleLock {
public:
    void lock();
    void unlock() { m_state.store(0, std::memory_order_release); }

private:
    std::atomic<int32_t> m_state{0};
};
extern ConsoleLock consoleLock;

/// The viewers' log panel: every message since start-up as a tagged, time-stamped line, all of
/// them or those matching a filter, following new lines while the view is at the bottom.
class Console : public Panel {
public:
    Console(hl::String id, hl::String title, AppCtx* ctx);
    ~Console() override;
    Console(const Console&) = delete;
    Console& operator=(const Console&) = delete;

    int pushStyle() override;
    void draw() override;

    /// Appends a line (Progress messages are dropped). Any thread.
    void addLine(hl::LogType type, const hl::String& message);
    /// Keeps the lines up to the start banner's closing separator (all lines without one),
    /// drops the filter.
    void clear();
    /// The text the view shows: every line, or the filtered ones while a filter is set.
    hl::String shownText();

    hl::String allText;
    hl::String filter;
    hl::String filteredText;
    hl::ds::Vector<ConsoleLine> lines;
    hl::ds::Vector<ConsoleLine> filteredLines;
    bool scrollToBottom = false;

private:
    static void onLog(void* key, hl::LogType type, const char* text);
    bool drawToolbar();
    void setFilter(const hl::String& text);
};

}  // namespace hl::korvel_gui
