#pragma once

namespace rara_host::detail {

/// Empties the viewport's fragments and forgets its textures and samplers; the renderer is on.
void resetViewport();

}  // namespace rara_host::detail
