#pragma once

#include "korvel_cli/viewer/five_panel_app.h"

namespace hl::korvel_gui::em {

/// The developers' viewer: five panels over the context's scene, which holds the checker nodes.
class KorvelEM : public FivePanelApp<Viewport, Histogram> {
public:
    /// Prints the start banner, then creates the four checker nodes and logs their inputs and
    /// outputs.
    explicit KorvelEM(hl::Args* args);

    hl::String title() override { return "Korvel-EM"; }
    hl::String iniFileName() override { return "korvel-em.ini"; }
};

}  // namespace hl::korvel_gui::em
