#include "korvel_gui/windows/resources.h"

#include <QtGlobal>

// Q_INIT_RESOURCE declares a function of the global namespace, so it is called from one.
static void registerGuiResources() {
    Q_INIT_RESOURCE(korvel_gui);
    Q_INIT_RESOURCE(korvel_icon);
}

namespace hl::gui {

void initResources() {
    static const bool registered = (registerGuiResources(), true);
    (void)registered;
}

}  // namespace hl::gui
