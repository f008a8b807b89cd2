#pragma once

#include "korvel_cli/viewer/app_ctx.h"
#include "korvel_cli/viewer/panel.h"

namespace hl::korvel_gui {

/// The scene hierarchy panel: a filter field and the selection history's back and forward
/// buttons above a list box.
class Hierarchy : public Panel {
public:
    static constexpr int kFilterCapacity = 1024;

    Hierarchy(hl::String id, hl::String title, AppCtx* ctx) : Panel(id, title, ctx) {}

    int pushStyle() override;
    void draw() override;

    /// Recomputes `filtered` from the filter text and the context's entries.
    void updateFiltered();

    char filterText[kFilterCapacity] = {};
    /// The entries whose node name or type contains the filter (any case); an entry matching
    /// neither appears once per base type name that does.
    NodeEntries filtered;

private:
    void drawToolbar();
};

}  // namespace hl::korvel_gui
