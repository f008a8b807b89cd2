// complexIor: a complex index of refraction as n and k tables over wavelength (nm), from a
// preset, a file, the node's own tables or its data text; or three tabulated coefficient
// tables in their place. The render core reads the tables through the buffer outputs; outValue
// (the mean n) and the texture outputs (one colour) let the node sit on scalar and colour
// inputs.
#include <cstring>

#include "hl/log.h"
#include "hl/path.h"
#include "korvel_nodes.h"
#include "korvel_sdk/node.h"

using namespace hl::korvel_nodes;

namespace {

const Rgba kGrey{0.5, 0.5, 0.5, 1};

// Appends every pair of a vec2d[] input to list; the number of pairs it held.
uint64_t appendPairs(const Input& input, std::vector<Vec2>& list) {
    std::vector<Vec2> converted;
    const hl::BufRef buf = asVec2dBuffer(input, false, nullptr, converted);
    if (!buf.ptr || !buf.count) return 0;
    const uint64_t stride = buf.stride ? buf.stride : sizeof(Vec2);
    const auto* bytes = static_cast<const unsigned char*>(buf.ptr) + buf.offset;
    for (uint64_t i = 0; i < buf.count; ++i) {
        Vec2 pair;
        std::memcpy(&pair, bytes + i * stride, sizeof(Vec2));
        list.push_back(pair);
    }
    return buf.count;
}

void presetData(ComplexIorNodeInfo& r, const hl::String& name) {
    r.iorN = complexIorNPreset(name);
    r.iorK = complexIorKPreset(name);
    r.color = complexIorPresetColor(name);
}

// Path source: the tabulated text, then spectral XML; a file neither reads is warned about.
void pathData(const Node& node, ComplexIorNodeInfo& r) {
    const hl::String resolved = node.asPath();
    if (loadTabulatedIorFile(resolved, r) || loadSpectralXmlFile(resolved, r)) {
        r.color = kGrey;
        return;
    }
    const hl::Path path(resolved, true);
    if (path.isFile()) {
        hl::logWarning("%s: failed to load IOR file: '%s'.", node.name().buf(),
                       path.file(false).buf());
    }
    presetData(r, "path");
}

// Data source: the three coefficient tables when all three have columns and pairs, else the
// n and k tables, else the data text.
void dataData(const Node& node, ComplexIorNodeInfo& r) {
    r.erc.numColumns = node.input("ercCols").asUInt(false);
    r.irc.numColumns = node.input("ircCols").asUInt(false);
    r.tc.numColumns = node.input("tcCols").asUInt(false);
    if (r.erc.numColumns && r.irc.numColumns && r.tc.numColumns) {
        const uint64_t e = appendPairs(node.input("ercData"), r.erc.values);
        const uint64_t i = appendPairs(node.input("ircData"), r.irc.values);
        const uint64_t t = appendPairs(node.input("tcData"), r.tc.values);
        if (e && i && t) {
            r.erc.valid = r.irc.valid = r.tc.valid = true;
            r.color = kGrey;
            return;
        }
    }
    const uint64_t n = appendPairs(node.input("iorN"), r.iorN);
    const uint64_t k = appendPairs(node.input("iorK"), r.iorK);
    if (n && k) {
        r.color = kGrey;
        return;
    }
    const hl::String text = prepInput(r.data).trim(true, true);
    if (parseTabulatedIorText(text, r) || parseSpectralXml(text, r)) {
        r.color = kGrey;
        return;
    }
    if (!text.isEmpty()) hl::logWarning("%s: failed to load IOR data.", node.name().buf());
    presetData(r, "data");
}

double meanN(const std::vector<Vec2>& n) {
    if (n.empty()) return 1.5;
    double sum = 0;
    for (const Vec2& p : n) sum += p.y;
    return sum / double(n.size());
}

bool writeTable(void* out, const std::vector<Vec2>& table) {
    if (!out) return false;
    *static_cast<hl::BufRef*>(out) = spectrumView(table);
    return true;
}

}  // namespace

bool complexIorInit(interfaces::INode* node, void** userData) {
    return initNodeInfo<ComplexIorNodeInfo>(node, userData, textureInit);
}

bool complexIorPrep(interfaces::INode* node, void* userData) {
    if (!getNodeInfo<ComplexIorNodeInfo>(node, userData, texturePrep)) return false;
    auto& r = *static_cast<ComplexIorNodeInfo*>(userData);
    const Node n(node);
    r.resetData();
    const hl::String type = prepInput(r.type);
    if (type == "path") {
        pathData(n, r);
    } else if (type == "data") {
        dataData(n, r);
    } else {
        presetData(r, type);
    }
    r.ior = meanN(r.iorN);
    return true;
}

bool complexIorEval(EvalCtx* ctx, void* out) {
    const ComplexIorNodeInfo* r = nodeInfoOf<ComplexIorNodeInfo>(ctx);
    if (!r) return false;
    if (r->outValue.is(ctx)) return writeResult(out, r->ior);
    if (r->outIorN.is(ctx)) return writeTable(out, r->iorN);
    if (r->outIorK.is(ctx)) return writeTable(out, r->iorK);
    if (r->outErcCols.is(ctx)) return writeResult(out, r->erc.numColumns);
    if (r->outErc.is(ctx)) return writeTable(out, r->erc.values);
    if (r->outIrcCols.is(ctx)) return writeResult(out, r->irc.numColumns);
    if (r->outIrc.is(ctx)) return writeTable(out, r->irc.values);
    if (r->outTCCols.is(ctx)) return writeResult(out, r->tc.numColumns);
    if (r->outTC.is(ctx)) return writeTable(out, r->tc.values);
    if (r->outHaveTabulatedData.is(ctx)) {
        return writeResult(out, r->erc.valid && r->irc.valid && r->tc.valid);
    }
    return writeTextureOutput(r->texture, ctx, r->color, out);
}

bool complexIorFree(interfaces::INode*, void** userData) { return freeNodeInfo(userData); }
