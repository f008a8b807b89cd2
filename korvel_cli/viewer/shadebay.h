#pragma once

#include "korvel_cli/viewer/five_panel_app.h"

namespace hl::korvel_gui::sb {

/// The shading viewer: KorvelEM's panels over the SDK's preview scene.
class Shadebay : public FivePanelApp<Viewport, Histogram> {
public:
    /// Prints the start banner, then loads the preview scene into the context.
    explicit Shadebay(hl::Args* args);

    hl::String title() override { return "Korvel Shadebay"; }
    hl::String iniFileName() override { return "shadebay.ini"; }
};

}  // namespace hl::korvel_gui::sb
