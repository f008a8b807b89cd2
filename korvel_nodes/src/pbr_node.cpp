// pbr: a material smart node over a ready-made texture set. Its path names one map of the set
// (or a .zip holding one); the set's other maps are found by their names, each may be
// overridden by a file name or a connected texture, and Prep builds the textures and the
// material network from them.
#include "korvel_sdk/impl/input.h"
#include "korvel_sdk/input.h"
#include "pbr_prep.h"

using namespace hl::korvel_nodes;

bool pbrInit(interfaces::INode* node, void** userData) {
    return initNodeInfo<PbrNodeInfo>(node, userData);
}

bool pbrPrep(interfaces::INode* node, void* userData) {
    PbrNodeInfo* record = beginSmartPrep<PbrNodeInfo>(node, userData);
    if (!record) return false;
    record->resetTextureSet(true);
    pbr::PrepState s(node);
    s.record = record;
    pbr::prepareMaps(s);
    pbr::makeMaterials(s);
    pbr::prepareSources(s);
    pbr::buildNetwork(s);
    return true;
}

// Before the first Prep the record holds no set: the summary and the map paths are then empty,
// as for a set that found nothing. The path outputs follow their inputs' connections.
bool pbrEval(EvalCtx* ctx, void* out) {
    const PbrNodeInfo* r = nodeInfoOf<PbrNodeInfo>(ctx);
    if (!r || !out) return false;
    if (r->outNode.is(ctx)) return writeResult(out, r->outNodeName);
    if (r->outColor.is(ctx)) return writeResult(out, Rgba{0.5, 0.5, 0.5, 1});
    if (r->outSummary.is(ctx)) return writeResult(out, r->textureSet.summary());
    for (const pbr::MapRow& row : pbr::kMaps)
        if ((r->*row.output).is(ctx)) return writeResult(out, (r->textureSet.*row.path)());
    const bool isDir = r->outDir.is(ctx), isFile = r->outFile.is(ctx), isExt = r->outExt.is(ctx);
    const bool isPath = r->outPath.is(ctx);
    if (!isDir && !isFile && !isExt && !isPath) return false;
    const hl::String dir = isFile || isExt ? hl::String() : readInput(r->dir, ctx);
    const hl::String file = isDir || isExt ? hl::String() : readInput(r->file, ctx);
    const hl::String ext = isDir || isFile ? hl::String() : readInput(r->ext, ctx);
    if (isDir) return writeResult(out, dir);
    if (isFile) return writeResult(out, file);
    if (isExt) return writeResult(out, ext);
    return writeResult(out, hl::Path::join(dir, file + ext));
}

bool pbrFree(interfaces::INode*, void** userData) { return freeNodeInfo(userData); }

// A new path resolves a set of its own and writes what it found into the overrides (and the
// green flip) in one undo step; the record keeps what the last Prep made.
bool pbrChanged(interfaces::INode*, interfaces::IInput* input) {
    if (!input) return false;
    const auto* edited = static_cast<const hl::korvel_sdk::impl::Input*>(input);
    interfaces::INode* owner = edited->node();
    if (!owner) return false;
    const hl::String name = edited->name();
    if (name != "dir" && name != "file" && name != "ext") return true;
    const Node material(owner);
    PbrTextureSet set;
    set.resolve(material.asPath(), material);
    set.applyTo(material, false);
    return true;
}
