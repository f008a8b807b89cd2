#pragma once

#include "hl/string.h"
#include "hl/string_vector.h"
#include "hl/vector.h"

namespace hl::gui {

/// Told every selection a history records or replays, with the text that says where it came
/// from ("undo", "redo", "clear" from the history itself; the recorder's own otherwise).
class ISelectionObserver {
public:
    virtual void onSelectionChanged(hl::StringVector names, hl::String context) = 0;

protected:
    ~ISelectionObserver() = default;
};

/// The back and forward history of the node editors' selections: the current selection (node
/// names), the earlier ones to step back to and the later ones to step forward to. Observers
/// are not owned. GUI thread only.
class SelectionHistory {
public:
    /// Records the names (empty ones dropped) as the new selection and tells the observers,
    /// unless it equals the current one (same names in any order): then nothing happens. An
    /// empty list records nothing but is announced. With `replay` nothing is recorded either.
    void push(hl::StringVector names, hl::String context, bool replay = false);
    void push(hl::String name, hl::String context);
    /// Steps back (or forward): the current selection goes on the other stack and the top of
    /// this one becomes current (empty when the stack was empty), announced as "undo" ("redo").
    void undo();
    void redo();
    /// Forgets everything and announces an empty selection as "clear".
    void clear();
    /// Empties the current selection without telling anyone; both stacks stay.
    void forgetCurrent() { m_current = hl::StringVector(); }

    bool canUndo() const { return !m_undo.empty(); }
    bool canRedo() const { return !m_redo.empty(); }
    /// The first name on top of the stack, "(none)" when it is empty.
    hl::String undoName() const;
    hl::String redoName() const;
    /// A copy of the current selection.
    hl::StringVector current() const { return m_current.dup(); }

    /// Registers an observer once.
    void addObserver(ISelectionObserver* observer);
    /// Removes the observer, keeping the others' order.
    void removeObserver(ISelectionObserver* observer);

private:
    void step(hl::ds::Vector<hl::StringVector>& from, hl::ds::Vector<hl::StringVector>& to,
              const char* context);

    hl::StringVector m_current;
    hl::ds::Vector<hl::StringVector> m_undo;
    hl::ds::Vector<hl::StringVector> m_redo;
    hl::ds::Vector<ISelectionObserver*> m_observers;
};

}  // namespace hl::gui
