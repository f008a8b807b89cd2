#pragma once

namespace hl::korvel_rara {

/// Raised by the renderer's image thread; the Render View timer picks the image up.
void setNewImage();
/// Whether an image arrived since the flag was last cleared.
bool hasNewImage();
void clearNewImage();

}  // namespace hl::korvel_rara
