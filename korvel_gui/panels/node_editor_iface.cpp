/*
 * Shows an editor's current node again by sending its id, or an empty list, straight to the
 * observer instead of through the history.
 */
#include "korvel_gui/panels/node_editor_iface.h"

#include "korvel_gui/panels/selection_contexts.h"
#include "korvel_gui/windows/selection_history.h"

namespace hl::gui {

void refreshEditor(INodeEditor& editor, ISelectionObserver& observer) {
    hl::StringVector names;
    const hl::korvel_sdk::Node shown = editor.node();
    if (!shown.isNull()) names.push_back(shown.id());
    observer.onSelectionChanged(names, selection_ctx::Refresh);
}

}  // namespace hl::gui
