#pragma once

class QGridLayout;
class QLabel;
class QWidget;

namespace hl::gui {

/// The "Browse | Clear" link row of the folder and path browsers, behind an empty label that
/// keeps the links in line with the value column of the rows above.
struct BrowseLinks {
    QLabel* attrLabel = nullptr;
    QLabel* browse = nullptr;
    QLabel* separator = nullptr;
    QLabel* clear = nullptr;
};

/// Makes the four labels (children of `owner`) and puts them in row 0 of `grid`, whose last
/// column stretches.
BrowseLinks addBrowseLinks(QWidget* owner, QGridLayout* grid);

}  // namespace hl::gui
