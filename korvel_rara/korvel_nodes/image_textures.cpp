// Rara-side evaluation of the image textures: one pixel of the cached picture, or the border
// colour outside it. No bump or normal shading is done here; the engine renders those.

#include "compute_data.h"
#include "image_cache.h"
#include "rara_node_types.h"

namespace hl::korvel_rara::nodes {

namespace {

struct TextureSample {
    MFloatVector colour;
    float alpha = 1.0f;
};

/// Reads the inputs, loads the picture when the cache asks for it and samples it.
template <class Type>
bool sampleImage(Type& node, const MPlug& plug, ComputeData& data, TextureSample& out) {
    const MString colorSpace = data.input("colorSpace", KORVEL_AT).asString();
    out.colour = data.input("borderColor", KORVEL_AT).asFloatVector();
    const Float2 uv = float2Of(data.input("uvCoord", KORVEL_AT));
    if (!data.ok()) return false;

    ImageCache cache{node.imagePath, node.image, node.imageWidth, node.imageHeight};
    if (cache.needsLoad()) cache.load(plug.node(), hl::String(colorSpace.asUTF8()));
    cache.sample(uv.x, uv.y, out.colour, out.alpha);
    return true;
}

template <class Type>
MStatus computeColourOnly(Type& node, const MPlug& plug, MDataBlock& block) {
    if (!answersPlug(plug, Type::attr(), {"outColor"})) return MS::kUnknownParameter;
    ComputeData data(block, Type::attr());
    TextureSample s;
    if (!sampleImage(node, plug, data, s)) return data.status();
    data.output("outColor", KORVEL_AT, [&](MDataHandle& h) { h.set(s.colour); });
    return data.status();
}

}  // namespace

MStatus korvelBumpMap::compute(const MPlug& plug, MDataBlock& block) {
    return computeColourOnly(*this, plug, block);
}

MStatus korvelNormalMap::compute(const MPlug& plug, MDataBlock& block) {
    return computeColourOnly(*this, plug, block);
}

MStatus korvelFileTexture::compute(const MPlug& plug, MDataBlock& block) {
    if (!answersPlug(plug, attr(), {"outAlpha", "outColor", "outVector"})) {
        return MS::kUnknownParameter;
    }
    ComputeData data(block, attr());
    TextureSample s;
    if (!sampleImage(*this, plug, data, s)) return data.status();
    data.output("outVector", KORVEL_AT, [&](MDataHandle& h) { h.set(s.colour); });
    data.output("outColor", KORVEL_AT, [&](MDataHandle& h) { h.set(s.colour); });
    data.output("outAlpha", KORVEL_AT, [&](MDataHandle& h) { h.setFloat(s.alpha); });
    return data.status();
}

}  // namespace hl::korvel_rara::nodes
