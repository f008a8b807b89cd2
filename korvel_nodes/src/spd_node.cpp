// spd: a spectral power distribution for emitters, from a light-fixture preset, a text file or
// text typed into the node. The texture outputs give a fixed yellow, not the spectrum's colour.
#include "hl/log.h"
#include "hl/path.h"
#include "korvel_nodes.h"

using namespace hl::korvel_nodes;

namespace {

constexpr Rgba kSpdColor{1, 1, 0, 1};

// The text of the path node's path; empty when there is no node or it is no path node.
hl::String pathOf(interfaces::INode* pathNode) {
    if (!pathNode || !pathNode->isTypeOf(hl::String("path"))) return hl::String();
    return pathNode->asPath();
}

}  // namespace

bool spdInit(interfaces::INode* node, void** userData) {
    return initNodeInfo<SpdNodeInfo>(node, userData, textureInit);
}

// The mode is chosen by type alone: "path" reads the file, "data" the text; a failed file or
// text falls back to the preset of that name, which gives an empty spectrum.
bool spdPrep(interfaces::INode* node, void* userData) {
    if (!getNodeInfo<SpdNodeInfo>(node, userData, texturePrep)) return false;
    auto* r = static_cast<SpdNodeInfo*>(userData);
    std::vector<Vec2>().swap(r->spectrum);
    r->quantity = "radiance";
    r->color = kSpdColor;

    const hl::String type = prepInput(r->type);
    bool loaded = false;
    if (type == "path") {
        const hl::String text = pathOf(prepInput(r->path));
        loaded = loadSpdFile(text, r->spectrum, r->quantity);
        if (!loaded && !text.isEmpty()) {
            const hl::Path file(text, true);
            if (file.isFile()) {
                hl::logWarning("%s: failed to load SPD file: '%s'.", node->name().buf(),
                               file.file(false).buf());
            }
        }
    } else if (type == "data") {
        const hl::String text = prepInput(r->data).trim(true, true);
        loaded = parseSpdText(text, r->spectrum, r->quantity);
        if (!loaded && !text.isEmpty())
            hl::logWarning("%s: failed to load SPD data.", node->name().buf());
    }
    if (!loaded) {
        r->spectrum = spdPreset(type);
        r->quantity = spdPresetQuantity(type);
    }
    r->color = kSpdColor;
    return true;
}

bool spdEval(EvalCtx* ctx, void* out) {
    const SpdNodeInfo* r = nodeInfoOf<SpdNodeInfo>(ctx);
    if (!r || !out) return false;
    if (r->outSpectrum.is(ctx)) {
        return writeResult(out, spectrumView(r->spectrum));
    }
    return writeTextureOutput(r->texture, ctx, r->color, out);
}

bool spdFree(interfaces::INode*, void** userData) { return freeNodeInfo(userData); }
