#include "korvel_sdk/engine/engine_impl.h"

namespace hl::korvel_sdk::impl {

// Placeholder until the notices are gathered at build time.
hl::String Engine::thirdPartyLicenseInfo() { return hl::String(); }

}  // namespace hl::korvel_sdk::impl
