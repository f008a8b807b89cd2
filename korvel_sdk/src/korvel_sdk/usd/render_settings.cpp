/*
 * Resolves the stage's render settings path to a RenderSettings prim, or to an invalid object when
 * either step fails.
 */
#include "korvel_sdk/usd/render_settings.h"

#include "korvel_sdk/usd/stage.h"

namespace hl::korvel_sdk::usd {

RenderSettings RenderSettings::stageRenderSettings(const Stage& stage) {
    const SdfPath path = stage.renderSettingsPath();
    if (path.isEmpty()) return {};
    RenderSettings settings(stage.primAtPath(path));
    return settings.isValid() ? settings : RenderSettings();
}

}  // namespace hl::korvel_sdk::usd
