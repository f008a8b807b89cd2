// refMaterial: stands for another material, the one its `node` holds or the first material of
// a scene file (a blend preferred), copied into the node's own scene. A file read once is not
// copied again while it is unchanged and its copy is still there, so renders and saves do not
// pile up copies. A reference that leads back to itself, through nodes or files, is cut off.
#include <algorithm>
#include <vector>

#include "hl/log.h"
#include "hl/path.h"
#include "korvel_sdk/input.h"
#include "smart_node.h"

using namespace hl::korvel_nodes;

namespace {

using S = hl::String;

// What this thread is preparing, outermost first: the reference nodes, and for each level the
// node's name or the file it reads, as the cycle message shows them.
thread_local std::vector<const void*> t_preparing;
thread_local ReferenceFileList t_chain;

/// Pops what a guard pushed, however the Prep ends.
class ChainGuard {
public:
    ChainGuard(const void* node, ReferenceFile step) : m_node(node) {
        if (m_node) t_preparing.push_back(m_node);
        t_chain.push_back(std::move(step));
    }
    ~ChainGuard() {
        if (m_node) t_preparing.pop_back();
        t_chain.pop_back();
    }
    ChainGuard(const ChainGuard&) = delete;
    ChainGuard& operator=(const ChainGuard&) = delete;

private:
    const void* m_node;
};

ReferenceFile nodeStep(const Node& node) {
    ReferenceFile step;
    step.name = node.name();
    return step;
}

/// Logs the cycle that `closing` would make, with the chain that led to it.
void reportCycle(const ReferenceFile& closing) {
    ReferenceFileList chain = t_chain;
    chain.push_back(closing);
    hl::logError("Found reference cycle: %s", describeReferenceChain(chain).buf());
}

bool fileInPreparation(const ReferenceFile& file) {
    return std::any_of(t_chain.begin(), t_chain.end(),
                       [&](const ReferenceFile& f) { return f.exists && f.path == file.path; });
}

void prepWithDependencies(Node& copy) {
    copy.nodePrep();
    for (Node dependency : copy.dependencies(true, false)) dependency.nodePrep();
}

/// The material the file gives, copied into own; empty when the file has none.
Node copyFromFile(RefMaterialNodeInfo& record, const hl::Path& path, Scene own) {
    record.scene = cloneTemplateScene();
    record.scene.read(path.canonical(), false, nullptr);
    NodeVector found = record.scene.nodes(S("blendMaterial"), false);
    if (found.size() == 0) found = record.scene.nodes(S("material"), false);
    if (found.size() == 0) return Node();
    return own.cloneNode(found[0], true, true);
}

}  // namespace

bool refMaterialInit(interfaces::INode* node, void** userData) {
    return initNodeInfo<RefMaterialNodeInfo>(node, userData);
}

bool refMaterialPrep(interfaces::INode* node, void* userData) {
    RefMaterialNodeInfo* record = beginSmartPrep<RefMaterialNodeInfo>(node, userData);
    if (!record) return false;
    record->sceneFile = hl::Path();
    Node self(node);
    Scene own = self.scene(false);
    const auto useDefault = [&] {
        if (record->outNodeName.isEmpty()) record->outNodeName = own.defaultMaterial().name();
        return true;
    };
    if (std::find(t_preparing.begin(), t_preparing.end(), node) != t_preparing.end()) {
        reportCycle(nodeStep(self));
        return useDefault();
    }

    Node ref = record->node.value;
    if (!record->node.isConstant && record->node.input) {
        Node now = Input(record->node.input).asNode(true, nullptr);
        if (now) ref = now;
    }
    if (ref) {
        const ChainGuard guard(node, nodeStep(self));
        record->outNodeName = ref.name();
        ref.nodePrep();
        return useDefault();
    }

    record->sceneFile = hl::Path(self.asPath(), true);
    if (!record->sceneFile.isFile()) {
        // A relative or moved path is looked for next to the scene, as every input path is.
        const S found = own.resolveInputPath(self, false);
        if (found.isEmpty()) return useDefault();
        record->sceneFile = hl::Path(found, true);
        if (!record->sceneFile.isFile()) return useDefault();
    }
    const ReferenceFile file(record->sceneFile);
    if (fileInPreparation(file)) {
        reportCycle(file);
        return useDefault();
    }
    const ChainGuard guard(node, file);
    Node copy;
    if (!record->copyName.isEmpty() && record->copyFile == file.path &&
        record->copyMtime == file.mtime)
        copy = own.findNode(record->copyName);
    if (!copy) {
        // Earlier copies stay: they are the user's nodes now.
        copy = copyFromFile(*record, record->sceneFile, own);
        record->copyName = copy.name();
        record->copyFile = file.path;
        record->copyMtime = file.mtime;
    }
    if (copy) {
        record->outNodeName = copy.name();
        prepWithDependencies(copy);
    }
    return useDefault();
}

bool refMaterialEval(EvalCtx* ctx, void* out) {
    const RefMaterialNodeInfo* record = nodeInfoOf<RefMaterialNodeInfo>(ctx);
    if (!record) return false;
    if (record->outNode.is(ctx)) return writeResult(out, record->outNodeName);
    const bool known = record->outDir.is(ctx) || record->outFile.is(ctx) ||
                       record->outExt.is(ctx) || record->outPath.is(ctx);
    if (!known) return false;
    const S dir = readInput(record->dir, ctx);
    const S file = readInput(record->file, ctx);
    const S ext = readInput(record->ext, ctx);
    if (record->outDir.is(ctx)) return writeResult(out, dir);
    if (record->outFile.is(ctx)) return writeResult(out, file);
    if (record->outExt.is(ctx)) return writeResult(out, ext);
    // The extension as it stands: a stored "ksa" gives no point.
    return writeResult(out, hl::Path::join(dir, file + ext));
}

bool refMaterialFree(interfaces::INode*, void** userData) { return freeNodeInfo(userData); }
