// The selection history's steps, as one table of operations with what the observers are told
// and what the history then offers.
#include "korvel_gui/windows/selection_history.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using hl::gui::SelectionHistory;

/// Writes each announcement as "<id>:<names joined by commas>|<context>".
struct Recorder : hl::gui::ISelectionObserver {
    std::string id;
    // Borrowed, and shared by several recorders, so the lines also show the order in which
    // observers were told.
    std::vector<std::string>* log;
    Recorder(std::string tag, std::vector<std::string>* out) : id(std::move(tag)), log(out) {}
    void onSelectionChanged(hl::StringVector names, hl::String context) override {
        log->push_back(id + ":" + names.join(",").buf() + "|" + context.buf());
    }
};

std::string joined(const hl::StringVector& names) { return names.join(",").buf(); }

// Each row of the table starts from the history the previous row left, so rows can't be moved or
// removed alone.
TEST(SelectionHistory, StepsAnnouncementsAndStacks) {
    enum Op { Push, PushOne, Undo, Redo, Clear };
    struct Step {
        Op op;
        std::vector<const char*> names;  // PushOne: the first
        const char* context;
        // Lines expected from this step alone; empty means that nobody is told.
        std::vector<std::string> told;
        const char* current;
        // The first name of the selection that undo would return to: with "b,c" below "d" it is
        // "b".
        const char* undoName;  // "(none)": cannot undo
        const char* redoName;
    };
    // Empty names are dropped, so {"", "d", ""} selects "d". A push of nothing but empty names is
    // announced with an empty list, yet the current selection and both stacks stay. Undo at the
    // oldest entry, "a", moves to an empty selection from which redo brings "a" back, and a new
    // push discards what could be redone.
    const Step steps[] = {
        {Push, {"a"}, "nodelist", {"1:a|nodelist"}, "a", "(none)", "(none)"},
        {Push, {"b", "c"}, "viewport", {"1:b,c|viewport"}, "b,c", "a", "(none)"},
        {Push, {"c", "b"}, "viewport", {}, "b,c", "a", "(none)"},  // same names, other order
        {Push, {"", ""}, "nodelist", {"1:|nodelist"}, "b,c", "a", "(none)"},  // only empty names
        {Push, {"", "d", ""}, "force", {"1:d|force"}, "d", "b", "(none)"},
        {Undo, {}, "", {"1:b,c|undo"}, "b,c", "a", "d"},
        {Undo, {}, "", {"1:a|undo"}, "a", "(none)", "b"},
        {Undo, {}, "", {"1:|undo"}, "", "(none)", "a"},    // undo on an empty stack
        {Redo, {}, "", {"1:a|redo"}, "a", "(none)", "b"},  // ... and redo restores
        {PushOne, {"e"}, "renderwindow", {"1:e|renderwindow"}, "e", "a", "(none)"},  // redo gone
        {Clear, {}, "", {"1:|clear"}, "", "(none)", "(none)"},
    };
    std::vector<std::string> log;
    Recorder recorder("1", &log);
    SelectionHistory history;
    history.addObserver(&recorder);
    // A second registration would double every line in the log and fail the first step.
    history.addObserver(&recorder);  // registered once
    int index = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE("step " + std::to_string(index++));
        log.clear();
        hl::StringVector names;
        for (const char* n : step.names) names.push_back(n);
        switch (step.op) {
            case Push:
                history.push(names, step.context);
                break;
            case PushOne:
                // The overload for a single name, which must stack and announce like the list
                // form.
                history.push(hl::String(step.names[0]), hl::String(step.context));
                break;
            case Undo:
                history.undo();
                break;
            case Redo:
                history.redo();
                break;
            case Clear:
                history.clear();
                break;
        }
        EXPECT_EQ(log, step.told);
        EXPECT_EQ(joined(history.current()), step.current);
        EXPECT_STREQ(history.undoName().buf(), step.undoName);
        EXPECT_STREQ(history.redoName().buf(), step.redoName);
        // The placeholder name and the flag have to agree, since a caller may ask for either.
        EXPECT_EQ(history.canUndo(), std::string(step.undoName) != "(none)");
        EXPECT_EQ(history.canRedo(), std::string(step.redoName) != "(none)");
    }
}

TEST(SelectionHistory, ObserversInRegistrationOrderUntilRemoved) {
    std::vector<std::string> log;
    Recorder first("1", &log), second("2", &log), third("3", &log);
    SelectionHistory history;
    history.addObserver(&first);
    history.addObserver(&second);
    history.addObserver(&third);
    // Adding a known observer again neither repeats it nor moves it to the end.
    history.addObserver(&first);
    // Must be ignored; a stored null would be called by the next push.
    history.addObserver(nullptr);
    history.push(hl::String("a"), hl::String("nodelist"));
    EXPECT_EQ(log, (std::vector<std::string>{"1:a|nodelist", "2:a|nodelist", "3:a|nodelist"}));

    log.clear();
    history.removeObserver(&second);
    // Removing the middle observer leaves the other two in their order.
    history.push(hl::String("b"), hl::String("nodelist"));
    EXPECT_EQ(log, (std::vector<std::string>{"1:b|nodelist", "3:b|nodelist"}));

    // The list the observers get is theirs: changing it does not change the history.
    struct Spoiler : hl::gui::ISelectionObserver {
        void onSelectionChanged(hl::StringVector names, hl::String) override {
            names.push_back("spoiled");
        }
    } spoiler;
    // Added last and left registered, so it also gets the announcement of the undo below.
    history.addObserver(&spoiler);
    history.push(hl::String("c"), hl::String("nodelist"));
    EXPECT_EQ(joined(history.current()), "c");
    history.undo();
    // Both "c" and the "b" reached by undo are free of "spoiled", so neither the current selection
    // nor the stacked one was touched.
    EXPECT_EQ(joined(history.current()), "b");
}

}  // namespace
