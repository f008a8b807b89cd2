// The file-texture record's construction and destruction, which also build and release the
// leading part of the bump, normal and displacement map records.
#include "korvel_nodes.h"

namespace hl::korvel_nodes {

FileTextureNodeInfo::FileTextureNodeInfo() = default;

FileTextureNodeInfo::~FileTextureNodeInfo() = default;

}  // namespace hl::korvel_nodes
