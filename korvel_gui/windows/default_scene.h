#pragma once

namespace hl::gui {

/// The scene a new file starts with when neither the user's template nor the SDK's preview
/// scene can be read: a small sphere on a plane under a colour dome, seen by a thin-lens camera.
/// Ksa text.
extern const char* const kDefaultSceneText;

}  // namespace hl::gui
