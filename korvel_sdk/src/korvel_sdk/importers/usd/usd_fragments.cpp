/*
 * Pulls engine scene text out of USD prims and parses it, by two routes. For the carriers,
 * analyzePrim walks the stage and gathers their texts in the context, and applyProcessData later
 * swaps placeholders for node ids and parses them. For a single prim, nodeFromKsa and readKsaNodes
 * hand back just the nodes its own text defines. That second route needs defsScene, and
 * scratchScene when merging, to be set up first, as read() does after the analysis.
 */
#include "korvel_sdk/importers/usd/usd_fragments.h"

#include "hl/log.h"
#include "korvel_sdk/importers/usd/usd_context.h"
#include "korvel_sdk/importers/usd/usd_diagnostics.h"
#include "korvel_sdk/importers/usd/usd_helpers.h"
#include "korvel_sdk/input.h"
#include "korvel_sdk/path.h"
#include "korvel_sdk/scene.h"

namespace hl::korvel_sdk::importers {

namespace {

Node cameraInputNode(const Node& camera, const char* name) {
    if (!camera) return Node();
    Input input = camera.input(name);
    return input ? input.asNode() : Node();
}

Node cameraXformNode(Scene& scene) {
    Path path = scene.cameraPath();
    return path ? path.parent(0) : Node();
}

// The nodes of the types that the text puts into the parse scene and that it defines itself:
// a probe parse into a copy of the definitions scene tells those from nodes the parse scene
// already had. When merging, the text goes into a throw-away copy of the scratch scene and only
// the nodes kept are cloned into the target.
NodeVector definedKsaNodes(UsdImportContext& context, const hl::String& text,
                           const hl::StringVector& types, bool firstOnly) {
    NodeVector kept;
    // In a plain import the text is parsed straight into the target, so whatever it defines stays
    // there even when it is not returned. A merge clones the scratch scene per call, so one prim's
    // text never meets the leftovers of another's.
    Scene parseScene = context.mergeRead ? context.scratchScene.clone() : context.scene;
    if (!parseScene) return kept;
    parseScene.parse(text);
    // With firstOnly just types[0] is looked for, so types must not be empty.
    NodeVector candidates =
        firstOnly ? parseScene.nodes(types[0], false) : parseScene.nodes(types, true);
    if (candidates.empty()) return kept;

    Scene probe = context.defsScene.clone();
    if (probe) probe.parse(text);
    // If the target holds material A from an earlier prim and the text defines material B, both
    // are candidates, but the probe finds only B and A is dropped. Without a probe the result is
    // empty. Under firstOnly the loop ends at the first node kept, which need not be the first
    // candidate.
    for (const Node& node : candidates) {
        if (!probe || !probe.findNode(node.id())) continue;
        kept.push_back(context.mergeRead ? context.scene.cloneNode(node, true, true) : node);
        if (firstOnly) break;
    }
    return kept;
}

}  // namespace

// The reset empties nodes before the loop starts, so list must not be this object's own nodes
// vector.
void PrimKsaNodes::assign(const NodeVector& list) {
    *this = PrimKsaNodes();
    for (const Node& node : list) {
        nodes.push_back(node);
        if (node.isTypeOf("material")) materials.push_back(node);
        if (node.isTypeOf("subdivision")) subdivision = node;
        if (node.isTypeOf("displacementMap")) displacementMap = node;
        if (node.isTypeOf("grass")) grass = node;
        // From here on the tests are chained: a node fills at most one of these slots, the first
        // whose type matches, while the tests above are independent of each other.
        if (node.isTypeOf("areaLight"))
            areaLight = node;
        else if (node.isTypeOf("spotLight"))
            spotLight = node;
        else if (node.isTypeOf("pointLight"))
            pointLight = node;
        else if (node.isTypeOf("directionalLight"))
            directionalLight = node;
        else if (node.isTypeOf("emitter"))
            emitter = node;
        else if (node.isTypeOf("texture"))
            texture = node;
        else if (node.isTypeOf("emitterProjector"))
            emitterProjector = node;
        else if (node.isTypeOf("renderFlags"))
            renderFlags = node;
        else if (node.isTypeOf("xform"))
            xform = node;
    }
}

hl::String readKsaText(const usd::Prim& prim) {
    if (!isPrimTraversable(prim)) return hl::String();
    for (const usd::Attribute& attribute : prim.attributes()) {
        if (!attribute.isValid() || !objectName(attribute).contains("korvel_ksa", true)) continue;
        std::string value;
        if (!attribute.get(value)) return hl::String();
        return hl::String(value.c_str(), value.size()).replace("\\n", "\n");
    }
    return hl::String();
}

bool replacePlaceholder(hl::String& text, const hl::String& placeholder, const Node& node) {
    if (!node) return false;
    const hl::String id = node.id();
    if (id == placeholder || !text.contains(placeholder)) return false;
    text = text.replace(placeholder, id);
    if (usdDebugEnabled())
        hl::logCustomTs("pre/post: replaced '%s' with '%s'", placeholder.buf(), id.buf());
    return true;
}

// Texts are parsed one by one in the order collected, and a failed parse is logged without
// stopping the later ones. read() applies the pre texts before the root node exists and the post
// texts after a plain import is finished; a merge skips the post texts.
void applyProcessData(UsdImportContext&, Scene scene, bool pre, const hl::StringVector& texts) {
    if (!scene || texts.empty()) return;
    for (hl::String text : texts) {
        if (text.isEmpty()) continue;
        // "nncameraXform" before "nncamera", which is its prefix. Each node is asked for when
        // its turn comes, as the scene stands then.
        replacePlaceholder(text, "nnstate", scene.state(true));
        replacePlaceholder(text, "nnworld", scene.world(true));
        replacePlaceholder(text, "nnsettings", scene.settings(true));
        replacePlaceholder(text, "nnbeautyPass", scene.beautyPass());
        replacePlaceholder(text, "nncameraXform", cameraXformNode(scene));
        replacePlaceholder(text, "nncamera", scene.camera());
        replacePlaceholder(text, "nnlens", cameraInputNode(scene.camera(), "lens"));
        replacePlaceholder(text, "nnsensor", cameraInputNode(scene.camera(), "sensor"));
        replacePlaceholder(text, "nnregion", cameraInputNode(scene.camera(), "region"));
        replacePlaceholder(text, "nnenvironment", scene.environment());
        replacePlaceholder(text, "nnsun", scene.sun());
        replacePlaceholder(text, "nngroundPlane", scene.groundPlane());
        if (!scene.parse(text))
            hl::logError("USD: Failed to parse korvel_%sprocess_data.", pre ? "pre" : "post");
    }
}

// Depth-first walk that stores a carrier's text before those of its children, which fixes the
// order of parsing. A prim failing the first test is dropped with everything below it.
void UsdImportContext::analyzePrim(const usd::Prim& prim) {
    if (!isPrimTraversable(prim) || prim.isA("Material") || prim.isA("Shader") ||
        prim.isA("GeomSubset"))
        return;

    if (prim.isA("PointInstancer")) {
        usd::Relationship prototypes = prim.relationship("prototypes");
        if (!prototypes.isValid() || !stage) return;
        // One instancer is analysed once: prototypes that reach it again, in a cycle (which
        // the walk reports) or through other instancers, are not walked again.
        if (!instancersAnalyzed.insert(prim.data()).second) return;
        for (const usd::SdfPath& target : prototypes.targets())
            analyzePrim(stage->primAtPath(target));
        // The instancer itself is not counted, and its children are reached only where a
        // prototypes target leads to them.
        return;
    }

    // An instance ends the walk here; read() passes the stage's prototypes in separately, so their
    // content is not counted again for each instance.
    if (prim.prototype().isValid()) return;

    if (prim.isA("Xform")) {
        const hl::String name = primNodeName(prim);
        if (name.compareNoCase(kPreProcessCarrier) == 0)
            preProcessTexts.push_back(readKsaText(prim));
        else if (name.compareNoCase(kPostProcessCarrier) == 0)
            postProcessTexts.push_back(readKsaText(prim));
    }
    primCount += 1;
    for (const usd::Prim& child : prim.children()) analyzePrim(child);
}

Node UsdImportContext::nodeFromKsa(const usd::Prim& prim, hl::String type) {
    const hl::String text = readKsaText(prim);
    if (text.isEmpty()) return Node();
    hl::StringVector types;
    types.push_back(type);
    NodeVector found = definedKsaNodes(*this, text, types, true);
    return found.empty() ? Node() : found[0];
}

// types decides which kinds are looked for, so a slot can be empty because its kind was not asked
// for.
PrimKsaNodes UsdImportContext::readKsaNodes(const usd::Prim& prim, hl::StringVector types) {
    PrimKsaNodes result;
    const hl::String text = readKsaText(prim);
    if (text.isEmpty()) return result;
    result.assign(definedKsaNodes(*this, text, types, false));
    return result;
}

}  // namespace hl::korvel_sdk::importers
