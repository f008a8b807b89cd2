/*
 * Turns USD names and paths into node names and looks up attributes and shader connections for the
 * readers. The naming functions depend on nothing but their arguments, which lets findOrCreateNode
 * recognise a node made earlier for the same name. Apart from that method, which works on the
 * context's scene, the functions keep no state, and the lookups answer an invalid prim or
 * attribute with an empty or invalid result.
 */
#include "usd_helpers.h"

#include "hl/string_vector.h"
#include "usd_context.h"
#include "usd_readers.h"

namespace hl::korvel_sdk::importers {

namespace {

hl::String text(const std::string& s) { return hl::String(s.c_str()); }

// The leading "_" keeps the name from starting with a digit.
hl::String hashName(const hl::String& name) { return "_" + hl::String(name.hash()); }

}  // namespace

// Reuse needs both name and type to match; a node of that name but another type is passed over and
// a new one is requested. Callers use existed, which may be null, to avoid filling or linking a
// node twice, as readPointInstancer does with its children.
Node UsdImportContext::findOrCreateNode(hl::String type, hl::String name, hl::String displayName,
                                        bool* existed) {
    Node found = scene.findNode(name);
    if (found && found.type() == type) {
        if (existed) *existed = true;
        return found;
    }
    if (existed) *existed = false;
    return scene.createNode(type, name, displayName == name ? hl::String() : displayName);
}

// With prefix "car_usd", "/World/my geo" splits into "World" and "my geo"; the second is not an
// identifier and becomes "_" plus its hash, and the leading slash is put back before the prefix is
// joined on. The root path "/" skips the split and gives "car_usd/".
hl::String usdPathToNodePath(const hl::String& prefix, const usd::SdfPath& path) {
    hl::String s = text(path.primPath().text());
    if (s.len() > 1 && s.contains('/') && !s.isSimpleCID()) {
        const bool absolute = s.startsWith(hl::String("/"));
        hl::StringVector parts = s.split('/', true);
        for (auto& part : parts)
            if (!part.isSimpleCID()) part = hashName(part);
        s = parts.join(hl::String("/"));
        if (absolute) s = "/" + s;
    }
    if (s.isEmpty()) return s;
    if (prefix.isEmpty()) return s;
    if (s.startsWith(hl::String("/"))) return prefix + s;
    return prefix + "/" + s;
}

hl::String objectNodePath(const hl::String& prefix, const usd::Prim& prim) {
    return prim.isValid() ? usdPathToNodePath(prefix, prim.path()) : hl::String();
}

hl::String objectNodePath(const hl::String& prefix, const usd::Attribute& attribute) {
    return attribute.isValid() ? usdPathToNodePath(prefix, attribute.path()) : hl::String();
}

// Just the prim's own name goes in, so /A/Geo and /B/Geo both give "Geo"; objectNodePath tells
// them apart.
hl::String primNodeName(const usd::Prim& prim) {
    if (!prim.isValid()) return hl::String();
    const hl::String name = text(prim.name());
    return name.isSimpleCID() ? name : hashName(name);
}

// Lengths are in bytes: a 40-byte name comes out as 15 + 3 + 15 = 33.
hl::String primDisplayName(const usd::Prim& prim) {
    if (!prim.isValid()) return hl::String();
    const std::string& name = prim.name();
    if (name.size() <= 30) return text(name);
    return text(name.substr(0, 15) + "..." + name.substr(name.size() - 15));
}

hl::String objectName(const usd::Prim& prim) {
    return prim.isValid() ? text(prim.name()) : hl::String();
}

hl::String objectName(const usd::Attribute& attribute) {
    return attribute.isValid() ? text(attribute.name()) : hl::String();
}

bool isPrimTraversable(const usd::Prim& prim) { return prim.passesDefaultPredicate(); }

usd::Attribute getPrimAttribute(const usd::Prim& prim, const hl::String& name, bool alsoInputs) {
    if (!prim.isValid()) return usd::Attribute();
    usd::Attribute a = prim.attribute(name.buf());
    if (!a.isValid() && alsoInputs) a = prim.attribute(std::string("inputs:") + name.buf());
    return a;
}

// The colon makes "inputs:roughness" match "roughness" while "myroughness" does not.
bool nameMatches(const hl::String& text, const hl::String& name) {
    if (text.compareNoCase(name) == 0) return true;
    return text.endsWith(":" + name, true);
}

usd::Attribute findAttributeByName(const usd::Prim& prim, const hl::String& name) {
    if (!prim.isValid()) return usd::Attribute();
    for (const usd::Attribute& a : prim.attributes())
        if (nameMatches(objectName(a).trim(), name)) return a;
    return usd::Attribute();
}

// The out parameters are cleared first and set only on success, so a failed lookup never leaves
// values from an earlier call.
usd::Connectable connectedSource(const usd::Connectable& shader, const hl::String& input,
                                 hl::String& sourceName, usd::ShadeAttributeKind& sourceType) {
    sourceName = hl::String();
    sourceType = usd::ShadeAttributeKind::Invalid;
    const usd::ShadeInput in = shader.input(input.buf());
    if (!in.isValid() || !in.hasConnectedSource()) return usd::Connectable();
    usd::Connectable source;
    std::string name;
    usd::ShadeAttributeKind kind = usd::ShadeAttributeKind::Invalid;
    if (!in.connectedSource(source, name, kind)) return usd::Connectable();
    sourceName = text(name);
    sourceType = kind;
    return source;
}

hl::String tokenAttributeText(const usd::Attribute& attribute, const hl::String& fallback) {
    usd::Token token;
    return tryGetAttr(attribute, token) ? text(token.text) : fallback;
}

// "r" gives "outR", or "outRInv" when inverted; a name such as "rgb" keeps the default output.
Output channelOutput(const Node& texture, const hl::String& sourceName,
                     const hl::String& defaultOutput, bool invert) {
    hl::String name = defaultOutput;
    for (const char* channel : {"r", "g", "b"})
        if (sourceName.compareNoCase(hl::String(channel)) == 0)
            name = "out" + hl::String(channel).toUpper(true);
    if (invert) name += "Inv";
    return texture.output(name);
}

Node firstValidNode(const Node& a, const Node& b) { return a ? a : b; }

// A DirectX verdict wins over an OpenGL one: "dx_gl.png" counts as DirectX, "brick_gl.png" as
// OpenGL, and "brick.png", with neither mark, falls through to DirectX.
bool isDirectXNormalMap(const hl::String& fileName) {
    auto has = [&](const char* s) { return fileName.contains(hl::String(s), true); };
    const bool directX =
        (has("dx") || has("directx")) && !has("opengl") && !has("normalgl") && !has("_gl_");
    const bool openGl = has("gl") && !has("directx") && !has("normaldx") && !has("_dx_");
    return directX || !openGl;
}

}  // namespace hl::korvel_sdk::importers
