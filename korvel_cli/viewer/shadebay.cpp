#include "korvel_cli/viewer/shadebay.h"

#include "korvel_sdk/preview.h"

namespace hl::korvel_gui::sb {

Shadebay::Shadebay(hl::Args* a) : FivePanelApp(a) {
    printStartBanner(*this);
    // A scene that does not load leaves the lists empty; the application runs on.
    ctx.loadScene(hl::korvel_sdk::previewPath());
}

}  // namespace hl::korvel_gui::sb
