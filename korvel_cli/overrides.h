#pragma once

#include "hl/args.h"
#include "hl/string.h"
#include "korvel_sdk/node.h"
#include "korvel_sdk/scene.h"

namespace hl::korvel_cli {

/// The status of `applyOverrides` when an output folder named on the command line cannot be
/// created: nothing may be rendered then, or the images would go where the user did not ask.
constexpr int kOutputFolderFailed = 2;
/// The status of `applyOverrides` when a -pf file holds a whole scene: laid over this one, its
/// world and settings would add to the scene's own, a picture of neither.
constexpr int kFragmentRefused = 3;

/// Applies the command line's fragments, resolution and output folder and name to `scene`.
/// 0 when every override asked for succeeded; a failed one is logged and the rest still apply,
/// except that a failed output folder ends the output steps with `kOutputFolderFailed`, and a
/// refused fragment file ends them all with `kFragmentRefused`.
int applyOverrides(const hl::Args& args, korvel_sdk::Scene& scene);

/// Replaces every occurrence of `nickname` in `text` by the node's name; 1 when it did.
int replaceNickname(hl::String& text, const hl::String& nickname, const korvel_sdk::Node& node);

/// Points the settings and every render pass's explicit path at `dir`, creating it; 1 (after an
/// error banner) when the folder cannot be created. `label` names the option in the log.
int overrideOutputDir(korvel_sdk::Scene& scene, const hl::String& dir, const hl::String& label);

/// Renames the settings' output and every render pass that names its own. Always 0.
int overrideOutputName(korvel_sdk::Scene& scene, const hl::String& name, const hl::String& label);

}  // namespace hl::korvel_cli
