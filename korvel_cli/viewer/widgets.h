#pragma once

#include <imgui.h>

#include <functional>

#include "hl/string.h"
#include "korvel_sdk/node.h"

namespace hl::korvel_gui {

/// A GUI texture of an icon at its own pixel size.
struct IconImage {
    ImTextureID texture = nullptr;
    int width = 0;
    int height = 0;
};

/// Where the widgets find icon textures: the render back end installs these; without them
/// (or when they find nothing) the image widgets draw nothing.
struct IconLookups {
    bool (*named)(const hl::String& name, int size, IconImage& out) = nullptr;
    bool (*node)(const hl::korvel_sdk::Node& node, int size, IconImage& out) = nullptr;
};
void setIconLookups(const IconLookups& lookups);

/// The label alone when id < 0, else label + "###" + id.
hl::String labelWithId(const hl::String& label, int id);
/// Pushes the text on the GUI's identifier stack.
void pushId(const hl::String& text);
/// An icon glyph in the monospace font, transparent, padded by a share of `size`; disabled
/// draws greyed and never reports a click.
bool iconButton(const hl::String& label, bool enabled, ImVec2 size);
bool iconButtonId(const hl::String& label, int id, bool enabled, ImVec2 size);
/// `iconButton` whose click inverts `*value`.
bool iconToggle(const hl::String& label, bool* value, bool enabled, ImVec2 size);
/// A button with dimmed text.
bool dimButton(const hl::String& label, bool enabled, ImVec2 size);
/// A button shown hovered while `*value` is set; a click inverts it. The next item follows
/// on the same line.
bool toggleButton(const hl::String& label, bool* value, ImVec2 size);
/// The named icon as a transparent image button; false and nothing drawn without a texture.
bool iconImageButton(const hl::String& guiId, const hl::String& iconName, int size);
/// The node type's icon as an image; false and nothing drawn without a texture.
bool nodeIcon(const hl::korvel_sdk::Node& node, int size, bool sameLine);
/// A table of `columns` columns whose rows `body` draws; nothing when it does not begin.
void headedTable(const hl::String& id, int columns, const std::function<void()>& body);
/// Moves the cursor so that `text` ends `margin` before the available width's end (never
/// left of the cursor); returns the new cursor x.
float alignRight(const hl::String& text, float margin);
/// Moves the current window right by dx.
void shiftWindowX(float dx);
/// The left, right or middle mouse button is down.
bool anyMouseDown();
/// Inside a table's current cell: the mouse lies in the cell's background rectangle.
bool mouseInCell();
/// Text in the theme's link colour, underlined while hovered; true when clicked.
bool textLink(const hl::String& text);

}  // namespace hl::korvel_gui
