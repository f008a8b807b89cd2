// The members of hl::Path that hand lists across the API.

#include "hl/path.h"
#include "hl/path_impl.h"
#include "hl/path_rules.h"
#include "hl/path_text_list.h"

namespace hl {

StringVector Path::components() const { return rec()->components; }

String Path::join(StringVector parts) {
    return pathtext::fromStd(pathrules::joinList(pathtext::toStd(parts)));
}

}  // namespace hl
