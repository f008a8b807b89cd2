#pragma once

#include "hl/path.h"
#include "korvel_sdk/node.h"

class QWidget;

namespace hl::gui::util {

/// Lets the user choose the file of a path node: an open dialog for "inputPath" nodes, a save
/// dialog for other path nodes, filtered by the extensions of the node's "ext" input. The
/// folder and filter entry chosen last are remembered per node type. Empty when nothing was
/// chosen or the node is no path node; `cancelled`, when given, tells whether the dialog was
/// cancelled (untouched for a node that is no path node).
hl::Path browseForFile(hl::korvel_sdk::Node node, bool* cancelled, QWidget* parent);

}  // namespace hl::gui::util
