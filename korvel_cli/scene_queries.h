#pragma once

#include "hl/args.h"
#include "korvel_sdk/scene.h"

namespace hl::korvel_cli {

/// Reads the input scene into `scene` (replacing its content); false after the error banner.
bool readQueryScene(const hl::Args& args, korvel_sdk::Scene& scene);

/// Prints the names of the input scene's nodes of the "listNodes" types (comma-separated, blanks
/// allowed), in topological order, joined with "," and ended by a line end. 0; 1 when the scene
/// cannot be read.
int listNodes(const hl::Args& args, korvel_sdk::Scene& scene);

/// Prints one result line per ";"-separated "queryAttr" query: an input path's value, or
/// "<scene path>|<attr>,<attr>..." with the attributes hash, leaf, transform, material, visible
/// or an input of the leaf. Of several "queryAttr" options only the last is read, after a warning.
/// 0; 1 when the scene cannot be read or a query found nothing.
int queryAttributes(const hl::Args& args, korvel_sdk::Scene& scene);

}  // namespace hl::korvel_cli
