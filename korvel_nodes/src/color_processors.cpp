// Processors between linear and a colour space of the shared colour configuration.
#include "korvel_nodes.h"

namespace hl::korvel_nodes {

// Builds the pair of converters for one named space, one in each direction. Both handles are reset
// before the checks, so with no shared configuration or no space name the caller gets two empty
// handles, not the pair of an earlier call.
void makeColorProcessors(const hl::String& space, ColorProcessorHandle& toLinear,
                         ColorProcessorHandle& fromLinear) {
    toLinear.reset();
    fromLinear.reset();
    const std::shared_ptr<const hl::korvel_sdk::impl::OcioConfig> config =
        hl::korvel_sdk::impl::sharedColorConfig();
    if (!config || space.isEmpty()) return;
    const hl::String linear("linear");
    toLinear = hl::korvel_sdk::impl::createColorProcessor(*config, space, linear, hl::String(),
                                                          hl::String());
    fromLinear = hl::korvel_sdk::impl::createColorProcessor(*config, linear, space, hl::String(),
                                                            hl::String());
}

}  // namespace hl::korvel_nodes
