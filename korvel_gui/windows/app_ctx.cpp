/*
 * Gives callers a usable colour space name: a null scene counts like one that names none.
 */
#include "korvel_gui/windows/app_ctx.h"

namespace hl::gui {

hl::String AppCtx::displayColorSpace() {
    hl::korvel_sdk::Scene current = scene();
    const hl::String cs = current.isNull() ? hl::String() : current.colorSpace();
    return cs.isEmpty() ? hl::String("sRGB") : cs;
}

}  // namespace hl::gui
