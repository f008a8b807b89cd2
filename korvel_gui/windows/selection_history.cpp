/*
 * Keeps the current selection between two stacks and announces each step. Recording, stepping and
 * clearing all end in the three-argument push, the one place that calls the observers. A new
 * selection moves the current one to the undo stack and empties the redo stack, while a replayed
 * one leaves the stacks to step.
 */
#include "korvel_gui/windows/selection_history.h"

#include "korvel_gui/panels/selection_contexts.h"

namespace hl::gui {

namespace {

hl::String topName(const hl::ds::Vector<hl::StringVector>& stack) {
    if (stack.empty() || stack.back().empty()) return hl::String("(none)");
    return stack.back().front();
}

}  // namespace

void SelectionHistory::push(hl::StringVector names, hl::String context, bool replay) {
    hl::StringVector filtered;
    for (const hl::String& name : names) {
        if (!name.isEmpty()) filtered.push_back(name);
    }
    if (!replay && !filtered.empty()) {
        if (m_current.equalTo(filtered, false, false)) return;
        if (!m_current.empty()) m_undo.push_back(m_current.dup());
        m_current = filtered.dup();
        m_redo.clear();
    }
    // Over a copy: an observer may add or remove observers while it is told.
    const hl::ds::Vector<ISelectionObserver*> observers = m_observers;
    for (ISelectionObserver* observer : observers) observer->onSelectionChanged(filtered, context);
}

void SelectionHistory::push(hl::String name, hl::String context) {
    hl::StringVector names;
    names.push_back(name);
    push(names, context, false);
}

// With A on the undo stack and B current, undo puts B on the redo stack and makes A current; redo
// swaps the two stacks. An empty current selection is not stored.
void SelectionHistory::step(hl::ds::Vector<hl::StringVector>& from,
                            hl::ds::Vector<hl::StringVector>& to, const char* context) {
    if (!m_current.empty()) to.push_back(m_current.dup());
    m_current = hl::StringVector();
    if (!from.empty()) {
        m_current = from.back().dup();
        from.pop_back();
    }
    // Replay keeps push from recording the step as new, which would clear the redo stack.
    push(m_current.dup(), hl::String(context), true);
}

void SelectionHistory::undo() { step(m_undo, m_redo, selection_ctx::Undo); }

void SelectionHistory::redo() { step(m_redo, m_undo, selection_ctx::Redo); }

void SelectionHistory::clear() {
    m_current = hl::StringVector();
    m_undo.clear();
    m_redo.clear();
    push(hl::StringVector(), hl::String(selection_ctx::Clear), false);
}

hl::String SelectionHistory::undoName() const { return topName(m_undo); }

hl::String SelectionHistory::redoName() const { return topName(m_redo); }

void SelectionHistory::addObserver(ISelectionObserver* observer) {
    if (!observer) return;
    for (ISelectionObserver* known : m_observers) {
        if (known == observer) return;
    }
    m_observers.push_back(observer);
}

void SelectionHistory::removeObserver(ISelectionObserver* observer) {
    // Counts down so that an erase shifts only entries already visited.
    for (uint64_t i = m_observers.size(); i-- > 0;) {
        if (m_observers[i] == observer) m_observers.erase_at(i);
    }
}

}  // namespace hl::gui
