#pragma once

namespace rara_host::detail {

/// Closes the Render View editor and forgets its render.
void resetRenderView();

}  // namespace rara_host::detail
