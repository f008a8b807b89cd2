#pragma once

namespace hl::gui {

/// Registers the GUI's compiled-in resources (":/res/", ":/darkstyle/"). The library is static,
/// so nothing would keep their registration otherwise. Cheap to call again.
void initResources();

}  // namespace hl::gui
