#pragma once

#include "hl/hashmap.h"
#include "hl/string.h"
#include "hl/string_vector.h"

namespace hl::korvel_rara {

/// Per extension attribute name, a list of texts; the position in a list is the enum index.
using NameListTable = hl::ds::HashMap<hl::String, hl::StringVector>;
using NameTable = hl::ds::HashMap<hl::String, hl::String>;

/// Types registered only in developer mode.
extern const hl::StringVector devOnlyTypes;
/// Types registered outside developer mode although their bases would leave them out.
extern const hl::StringVector releasedTypes;

/// Node types an extension message attribute accepts.
extern NameListTable AcceptedTypeTable;
/// Labels and values of the extension enumerations, position by position.
extern NameListTable EnumLabelTable;
extern NameListTable EnumValueTable;

/// Rara attribute name to engine input name.
extern NameTable exporterAttributeRenames;
/// Engine inputs whose Rara connections the exporter follows upstream, with the outputs that
/// feed them ("|"-separated).
extern NameTable exporterFollowedInputs;

}  // namespace hl::korvel_rara
