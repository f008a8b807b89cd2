#pragma once

#include "korvel_sdk/scene.h"

namespace hl::korvel_cli {

/// Whether a file can be made in the folder of every image and ksi file that the scene's beauty
/// passes will write; the first folder that cannot take one is shown in an error banner and
/// the result is false. A render checks this before it starts, so that it does not end lost.
bool outputFoldersWritable(korvel_sdk::Scene& scene);

/// Whether every render pass's "outputExt" is one of the formats its input lists (or empty, the
/// default); the first that is not is named with the accepted ones in an error banner, before a
/// render that could not save its image, or would save it under a name made from the value.
bool outputFormatsKnown(korvel_sdk::Scene& scene);

}  // namespace hl::korvel_cli
