#pragma once

#include <imgui.h>

#include <string>
#include <vector>

namespace hl::korvel_gui {

/// A default arrangement of the panels' windows: the host window's content rectangle divided
/// by splits into parts, each window placed by title into one part. Windows placed into one
/// part share its rectangle; the one placed last is in front. The GUI library keeps whatever
/// the user does afterwards in its own window settings.
class DockLayout {
public:
    /// A part of the layout; the whole rectangle is `root`.
    using PartId = int;
    enum class Dir { Left, Right, Up, Down };

    DockLayout(ImVec2 pos, ImVec2 size);

    PartId root() const { return 0; }
    /// Splits `part`: the returned part lies on side `dir` and takes `ratio` (0 to 1) of the
    /// width (left, right) or the height (up, down); `rest` (may be null) gets the remainder.
    /// An unknown part gives -1.
    PartId split(PartId part, Dir dir, float ratio, PartId* rest);
    /// Places the window titled `title` into `part` (an unknown part is ignored).
    void dockWindow(const char* title, PartId part);

    /// The rectangle of a part; zero size for an unknown part.
    ImVec2 partPos(PartId part) const;
    ImVec2 partSize(PartId part) const;

    struct Placement {
        std::string title;
        ImVec2 pos, size;
    };
    /// The windows in the order they were placed.
    const std::vector<Placement>& placements() const { return m_placements; }

    /// Gives every placed window its rectangle: windows that do not exist yet take it from
    /// their settings when they are created, existing ones at once. Needs a current context.
    void place() const;
    /// Brings the placed windows that exist to the front, in placing order.
    void raise() const;

private:
    struct Part {
        ImVec2 pos, size;
    };
    std::vector<Part> m_parts;
    std::vector<Placement> m_placements;
};

}  // namespace hl::korvel_gui
