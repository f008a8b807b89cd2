/*
 * Reads shader inputs in two depths: the plain value alone, or the value together with whatever is
 * connected upstream. The plain forms narrow to one exact-type USD read and differ only in how
 * they convert. The linked form starts from the plain value, then asks the context to translate
 * the connected shader, which may read its own inputs the same way. That recursion is bounded by
 * the context's shaderPath, which is consulted here before each descent.
 */
#include "korvel_sdk/importers/usd/usd_shader_inputs.h"

#include <algorithm>

#include "hl/log.h"
#include "korvel_sdk/importers/usd/usd_context.h"
#include "korvel_sdk/importers/usd/usd_helpers.h"

namespace hl::korvel_sdk::importers {

namespace {

// Connected chains deeper than this are cut, so no network can exhaust the stack.
constexpr size_t kMaxShaderDepth = 256;

// The USD value of the input when it holds exactly U.
template <class U>
bool readInput(const usd::Connectable& shader, const hl::String& name, U& out) {
    const usd::ShadeInput input = shader.input(name.buf());
    return input.isValid() && input.attribute().get(out);
}

// The fallback is returned explicitly when the read fails, so the result does not depend on what a
// failed read left in the local.
template <class T>
T plainOr(const usd::Connectable& shader, const hl::String& name, T fallback) {
    T value = fallback;
    return readInput(shader, name, value) ? value : fallback;
}

// Takes the fallback through float as well, so an authored value and an equal fallback give the
// same doubles: a fallback of 0.1 comes back as about 0.100000001.
template <class V, class F, int N>
V vectorOr(const usd::Connectable& shader, const hl::String& name, const V& fallback) {
    F narrowed;
    for (int i = 0; i < N; ++i) narrowed[i] = float(fallback[i]);
    F read = narrowed;
    if (!readInput(shader, name, read)) read = narrowed;
    V out;
    for (int i = 0; i < N; ++i) out[i] = double(read[i]);
    return out;
}

// On entry value holds the fallback, on return the value read. The link describes the connection
// separately, so a caller can set the value first and connect the node's output over it.
template <class T>
ShaderInputLink readLinked(UsdImportContext& context, const usd::Prim& material,
                           const usd::Prim& parent, const usd::Connectable& shader,
                           const hl::String& name, T& value) {
    value = inputOr(shader, name, value);
    ShaderInputLink link;
    const usd::Prim& prim = shader.prim();
    const usd::Attribute attribute = getPrimAttribute(prim, name, true);
    link.authored = attribute.isValid() && attribute.isAuthored();

    usd::ShadeAttributeKind kind = usd::ShadeAttributeKind::Invalid;
    const usd::Connectable upstream = connectedSource(shader, name, link.sourceName, kind);
    link.sourceType = int(kind);
    if (!upstream.isValid()) return link;

    const std::vector<const usd::PrimData*>& path = context.shaderPath;
    // The path is compared by prim data, so two handles to one prim count as the same. If A reads
    // B and B's input leads back to A, A is already on the path and the descent stops. The link
    // then has a source name and type but no node, and value keeps what B's own input gave.
    if (path.size() >= kMaxShaderDepth ||
        std::find(path.begin(), path.end(), upstream.prim().data()) != path.end()) {
        hl::logWarning("USD: Shader network cycle at %s; the input stays unconnected.",
                       objectNodePath(context.rootId, upstream.prim()).buf());
        return link;
    }
    link.node = context.translateShader(material, parent, upstream, name);
    // A node graph's interface input passes its value on, one level deep.
    if (!link.node) value = inputOr(upstream, link.sourceName, value);
    return link;
}

}  // namespace

int inputOr(const usd::Connectable& shader, const hl::String& name, int fallback) {
    return int(plainOr<int32_t>(shader, name, int32_t(fallback)));
}

float inputOr(const usd::Connectable& shader, const hl::String& name, float fallback) {
    return plainOr(shader, name, fallback);
}

// Only the three colour channels are read, and the fallback's alpha is dropped too: {0.2, 0.4,
// 0.6, 0.5} comes back with alpha 1.
Rgba inputOr(const usd::Connectable& shader, const hl::String& name, const Rgba& fallback) {
    const Vec3 rgb =
        vectorOr<Vec3, usd::Vec3f, 3>(shader, name, {fallback.r, fallback.g, fallback.b});
    return {rgb.x, rgb.y, rgb.z, 1.0};
}

Vec2 inputOr(const usd::Connectable& shader, const hl::String& name, const Vec2& fallback) {
    return vectorOr<Vec2, usd::Vec2f, 2>(shader, name, fallback);
}

Vec3 inputOr(const usd::Connectable& shader, const hl::String& name, const Vec3& fallback) {
    return vectorOr<Vec3, usd::Vec3f, 3>(shader, name, fallback);
}

Vec4 inputOr(const usd::Connectable& shader, const hl::String& name, const Vec4& fallback) {
    return vectorOr<Vec4, usd::Vec4f, 4>(shader, name, fallback);
}

usd::AssetPath inputOr(const usd::Connectable& shader, const hl::String& name,
                       const usd::AssetPath& fallback) {
    return plainOr(shader, name, fallback);
}

usd::Token inputOr(const usd::Connectable& shader, const hl::String& name,
                   const usd::Token& fallback) {
    return plainOr(shader, name, fallback);
}

Output channelOutput(const ShaderInputLink& reading, const hl::String& defaultOutput, bool invert) {
    if (!reading.node) return Output();
    return channelOutput(reading.node, reading.sourceName, defaultOutput, invert);
}

// Stamps out one member overload per value type, all forwarding to the file-local template. A
// further type needs an inputOr overload, since readLinked picks it by the type of value, and a
// line in the list below.
#define HL_USD_READ_SHADER_INPUT(T)                                                         \
    ShaderInputLink UsdImportContext::readShaderInput(                                      \
        const usd::Prim& material, const usd::Prim& parent, const usd::Connectable& shader, \
        const hl::String& name, T& value) {                                                 \
        return readLinked(*this, material, parent, shader, name, value);                    \
    }
HL_USD_READ_SHADER_INPUT(int)
HL_USD_READ_SHADER_INPUT(float)
HL_USD_READ_SHADER_INPUT(Rgba)
HL_USD_READ_SHADER_INPUT(Vec2)
HL_USD_READ_SHADER_INPUT(Vec3)
HL_USD_READ_SHADER_INPUT(Vec4)
HL_USD_READ_SHADER_INPUT(usd::AssetPath)
HL_USD_READ_SHADER_INPUT(usd::Token)
#undef HL_USD_READ_SHADER_INPUT

}  // namespace hl::korvel_sdk::importers
