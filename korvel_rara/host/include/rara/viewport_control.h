#pragma once

// Test controls of the stand-in viewport: the renderer switch, the shader build the host runs
// for a drawn node, and counts of what overrides hold.

#include <memory>
#include <string>

#include "rara/MHWRender.h"
#include "rara/MObject.h"
#include "rara/MPlug.h"
#include "rara/MShaderManager.h"

namespace rara_host {

/// Whether MRenderer::theRenderer answers a renderer (on after reset).
RARA_API void setRendererAvailable(bool available);

/// One drawn node's shader as the host builds it.
struct RARA_API ShaderBuild {
    MStatus status;        ///< kNotFound without an override or fragment; else the first failure
    std::string fragment;  ///< what fragmentName answered
    std::unique_ptr<MHWRender::MPxShadingNodeOverride> shadingOverride;
    std::unique_ptr<MHWRender::MShaderInstance> shader;
    /// Every parameter of the fragment with its resolved name; custom mappings first.
    MHWRender::MAttributeParameterMappingList mappings;
};

/// Creates the override through the creator registered for the node type's draw
/// classification, asks fragmentName and getCustomMappings, builds the shader of the
/// registered fragment or graph with a resolved name of its own for every parameter, then
/// calls updateDG and updateShader. A failed setParameter fails the build.
RARA_API ShaderBuild buildShader(const MObject& node);
/// Another update of a built shader: updateDG, then updateShader.
RARA_API MStatus updateShader(ShaderBuild& build);
/// What the host asks when the plug changes.
RARA_API bool requiresRebuild(const ShaderBuild& build, const MPlug& plug);

/// Textures acquired and not released; sampler states likewise.
RARA_API int liveTextures();
RARA_API int liveSamplers();

}  // namespace rara_host
