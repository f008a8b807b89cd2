/*
 * Describes how a texture is sampled and exchanges that description for a sampler-state pointer,
 * whose target MShaderInstance::setParameter takes by reference. An untouched description asks for
 * linear filtering with an anisotropy of 1.
 */
#pragma once

#include "rara/MStatus.h"

namespace MHWRender {

class RARA_API MSamplerState {
public:
    enum TextureFilter {
        kMinMagMipPoint = 0,
        kMinMagMipLinear = 0x15,
        kAnisotropic = 0x55,
    };
};

struct RARA_API MSamplerStateDesc {
    MSamplerState::TextureFilter filter = MSamplerState::kMinMagMipLinear;
    unsigned int maxAnisotropy = 1;
};

/// Sampler states by description; every acquisition is released once.
class RARA_API MStateManager {
public:
    static const MSamplerState* acquireSamplerState(const MSamplerStateDesc& desc);
    static void releaseSamplerState(const MSamplerState* sampler);
};

}  // namespace MHWRender
