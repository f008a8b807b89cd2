#pragma once

#include "korvel_sdk/node.h"

namespace hl::gui {

class NodeList;

/// Asks for a scene file (ksx, ksa or ksz) and writes into it the node, the main window's
/// selection and everything they depend on; each exported node placed in the world keeps its
/// place there through a wrapping "<name>_xform" transform. The open scene, its undo list and
/// its observers see nothing of it. The folder and file type chosen are remembered. A failed
/// write is logged.
void exportNodes(NodeList* list, hl::korvel_sdk::Node node);

/// Asks for a scene file and imports it into the list's scene. The folder and file type are
/// remembered per kind of list (materials, textures, the others), only when nodes were added.
void importFile(NodeList* list);

}  // namespace hl::gui
