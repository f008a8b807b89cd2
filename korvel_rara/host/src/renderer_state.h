#pragma once

namespace rara_host::detail {

/// Forgets what renderers reported to the host.
void resetRenderers();

}  // namespace rara_host::detail
