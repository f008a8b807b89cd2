#pragma once

class QGridLayout;
class QLayout;
class QScrollArea;
class QWidget;

namespace hl::gui {

/// Empties a panel's layout: nested layouts are deleted, and each row is detached from the
/// scene's notices and hidden now but deleted once control is back in the event loop (a row's
/// own slot may be what started the rebuild).
void retireLayout(QLayout* layout);

/// Puts a rebuilt panel into the scroll area, deleting the one it replaces later, and sets the
/// vertical scroll position: `keptValue` when the same node is shown again, else the top.
void placeRebuiltPanel(QScrollArea* area, QWidget* panel, QGridLayout* grid, bool sameNode,
                       int keptValue);

}  // namespace hl::gui
