// string, dir and path: texts handed on to the nodes connected to them. string and dir share
// one record shape, so one Eval and one Free serve both.
#include "korvel_nodes.h"

using namespace hl::korvel_nodes;

bool stringInit(interfaces::INode* node, void** userData) {
    return initNodeInfo<StringNodeInfo>(node, userData);
}

bool stringPrep(interfaces::INode* node, void* userData) {
    return getNodeInfo<StringNodeInfo>(node, userData);
}

bool stringEval(EvalCtx* ctx, void* out) {
    const TextNodeInfo* r = nodeInfoOf<TextNodeInfo>(ctx);
    if (!r) return false;
    const hl::String text = readInput(r->text, ctx);
    if (!r->out.is(ctx)) return false;
    return writeResult(out, text);
}

bool stringFree(interfaces::INode* node, void** userData) { return impactInfoFree(node, userData); }

bool dirInit(interfaces::INode* node, void** userData) {
    return initNodeInfo<DirNodeInfo>(node, userData);
}

bool dirPrep(interfaces::INode* node, void* userData) {
    return getNodeInfo<DirNodeInfo>(node, userData);
}

bool dirEval(EvalCtx* ctx, void* out) { return stringEval(ctx, out); }

bool dirFree(interfaces::INode* node, void** userData) { return impactInfoFree(node, userData); }

bool pathInit(interfaces::INode* node, void** userData) {
    return initNodeInfo<PathNodeInfo>(node, userData);
}

bool pathPrep(interfaces::INode* node, void* userData) {
    return getNodeInfo<PathNodeInfo>(node, userData);
}

// The file part is file + ext as written: no dot is added or removed ("*" stays).
bool pathEval(EvalCtx* ctx, void* out) {
    const PathNodeInfo* r = nodeInfoOf<PathNodeInfo>(ctx);
    if (!r) return false;
    const hl::String dir = readInput(r->dir, ctx);
    const hl::String file = readInput(r->file, ctx);
    const hl::String ext = readInput(r->ext, ctx);
    if (r->outDir.is(ctx)) return writeResult(out, dir);
    if (r->outFile.is(ctx)) return writeResult(out, file);
    if (r->outExt.is(ctx)) return writeResult(out, ext);
    if (r->outPath.is(ctx))
        return writeResult(out, hl::Path::join(hl::StringVector{dir, file + ext}));
    return false;
}

bool pathFree(interfaces::INode*, void** userData) { return freeNodeInfo(userData); }
