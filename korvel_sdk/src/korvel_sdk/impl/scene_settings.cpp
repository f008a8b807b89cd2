// The well-known nodes of a scene (global, state, world, settings) and what the render reads
// from them.
#include <algorithm>
#include <mutex>

#include "../sdk/render_settings.h"
#include "attr_info.h"
#include "hl/log.h"
#include "hl/os.h"
#include "input.h"
#include "korvel_sdk/color_config.h"
#include "korvel_sdk/matrix.h"
#include "node.h"
#include "scene.h"

namespace hl::korvel_sdk::impl {

namespace {

using S = hl::String;

// A null node gives a null input, so own, nodeOf and nodeIn can be chained without a check at each
// step.
Input* own(const Node* node, const char* name) {
    return node ? node->findInputByName(S(name)) : nullptr;
}

// A null input and one that does not read as a node both come back as null.
Node* nodeOf(const Input* in) {
    interfaces::INode* n = nullptr;
    if (!in || !in->asNode(n, false, nullptr)) return nullptr;
    return static_cast<Node*>(n);
}

Node* nodeIn(const Node* holder, const char* name) { return nodeOf(own(holder, name)); }

// A node of another type counts as absent, so callers test one pointer for both cases.
Node* ofType(Node* node, const char* type) {
    return node && node->isTypeOf(S(type)) ? node : nullptr;
}

}  // namespace

// The name lookup comes first and accepts a node of any type; nodes("global") is the fallback, and
// a node is created only when both find nothing.
Node* Scene::global(bool create) {
    if (Node* g = findNodeImpl(S("global"))) return g;
    NodeList globals = nodes(S("global"));
    if (!globals.empty()) return globals.front().impl();
    return create ? createNode(S("global"), S(), S()) : nullptr;
}

// Follows global["currentState"] into global["states"], using index 0 when the index input is
// missing. Without create, nothing in the scene changes.
Node* Scene::state(bool create) {
    Node* g = global(create);
    if (!g) return nullptr;
    Input* states = own(g, "states");
    if (!states || !states->isArray(AttrType::Node)) {
        // With no usable array, the state is found by name alone. The error is logged only when
        // that fails too, even if create then makes the node.
        Node* named = findNodeImpl(S("state"));
        if (!named) {
            hl::logError("Invalid core node defs: there is no global[\"states\"] array.");
            if (create) named = createNode(S("state"), S(), S());
        }
        return named;
    }
    uint64_t current = 0;
    if (Input* cur = own(g, "currentState")) cur->asUInt(current, false, nullptr);
    // Only creation adds a state, and only the next one: an index read from a file never
    // grows the list.
    const uint64_t count = states->inputCount();
    // With two states, index 1 is read, index 2 is appended under create and otherwise gives null
    // without a log, and index 3 is an error either way.
    if (current > count || (current == count && !create)) {
        if (current > count) {
            hl::logError("Current state %llu is out of range (%llu states).",
                         static_cast<unsigned long long>(current),
                         static_cast<unsigned long long>(count));
        }
        return nullptr;
    }
    if (current == count && !states->appendElement()) return nullptr;
    auto* element = static_cast<Input*>(static_cast<const Input*>(states)->input(current));
    Node* st = nodeOf(element);
    if (!st && create) {
        // An existing state node is linked into the empty element before a new one is made. The
        // type is checked because the name lookup alone would accept any node called "state".
        st = ofType(findNodeImpl(S("state")), "state");
        if (!st) st = createNode(S("state"), S(), S());
        if (st) element->setNode(st);
    }
    return st;
}

namespace {

// The node that a holder's input names, created (or taken by its well-known name) on request.
Node* linked(Scene* scene, Node* holder, const char* input, const char* type, const char* name,
             bool create) {
    if (!holder) return nullptr;
    Input* in = own(holder, input);
    Node* n = nodeOf(in);
    // A node already linked wins, with no check of its type. If the holder lacks the input, the
    // result is null even with create, as there is nothing to link a new node to.
    if (n || !create || !in) return n;
    n = ofType(scene->findNodeImpl(S(name)), type);
    // Only "world" is passed on as a node name; a settings node is created with an empty one.
    if (!n) n = scene->createNode(S(type), S(std::string_view(name) == "world" ? name : ""), S());
    if (n) in->setNode(n);
    return n;
}

}  // namespace

// Passing create on to state() lets one call build the chain of global, state and settings.
Node* Scene::settings(bool create) {
    return linked(this, state(create), "settings", "settings", "settings", create);
}

Node* Scene::world(bool create) {
    return linked(this, state(create), "world", "xform", "world", create);
}

// The getters from here to overrideMaterial pass create as false, so they add no nodes. In the
// typed ones, a link to a node of another type reads as null.
Node* Scene::camera() { return ofType(nodeIn(settings(false), "camera"), "camera"); }
Node* Scene::environment() { return ofType(nodeIn(settings(false), "environment"), "environment"); }
Node* Scene::sun() { return ofType(nodeIn(settings(false), "sun"), "sun"); }
Node* Scene::groundPlane() { return ofType(nodeIn(settings(false), "groundPlane"), "groundPlane"); }
Node* Scene::beautyPass() { return ofType(nodeIn(settings(false), "beautyPass"), "beautyPass"); }
// The two material getters accept a node of any type.
Node* Scene::defaultMaterial() { return nodeIn(settings(false), "defaultMaterial"); }
Node* Scene::overrideMaterial() { return nodeIn(settings(false), "overrideMaterial"); }

// The sun node wins, then an environment that is a skyDome, then the first skyDome reached through
// image domes. If image dome A names image dome B and B names a skyDome, that skyDome is returned;
// if B names A again, the result is null.
Node* Scene::solarContext() {
    if (Node* s = sun()) return s;
    Node* env = environment();
    if (ofType(env, "skyDome")) return env;
    // Image domes may hand the illumination on; a chain that comes back ends the walk.
    std::vector<Node*> seen;
    while (ofType(env, "imageDome") && std::find(seen.begin(), seen.end(), env) == seen.end()) {
        seen.push_back(env);
        Input* overrides = own(env, "overrides");
        Input* illum = overrides && overrides->hasInput(S("illumination"), AttrType::Null)
                           ? static_cast<Input*>(overrides->input(S("illumination")))
                           : nullptr;
        // A missing illumination member makes env null, which also ends the loop.
        env = nodeOf(illum);
        if (ofType(env, "skyDome")) return env;
    }
    return nullptr;
}

// Only the first of the world's steps counts. With no world, no steps or no readable xform the
// result is the identity.
Mat4 Scene::axisSystem() {
    Mat4 m = Mat4::identity();
    Input* steps = own(world(false), "steps");
    if (steps && steps->inputCount() > 0) {
        auto* first = static_cast<Input*>(static_cast<const Input*>(steps)->input(uint64_t(0)));
        if (first && first->hasInput(S("xform"), AttrType::Null)) {
            Mat4 read;
            // Reading into a separate matrix keeps a failed read from touching the identity in m.
            if (static_cast<Input*>(first->input(S("xform")))->asMat4(read, false, nullptr)) {
                m = read;
            }
        }
    }
    return m;
}

Vec3 Scene::scale() { return hl::math::scaleOf(axisSystem()); }

hl::ds::Vector<Node*> Scene::extraPasses() {
    hl::ds::Vector<Node*> out;
    Input* passes = own(settings(false), "extraPasses");
    if (!passes || !passes->isArray(AttrType::Node)) return out;
    for (uint64_t k = 0; k < passes->inputCount(); ++k) {
        // Empty elements are skipped, so positions in the result can differ from input indices: A,
        // empty, B gives {A, B}.
        if (Node* n = nodeOf(static_cast<Input*>(static_cast<const Input*>(passes)->input(k)))) {
            out.push_back(n);
        }
    }
    return out;
}

namespace {

// A node already in the list keeps its place: B with {A, B} gives {A, B}, while C gives {C, A, B}.
// Callers get no second entry for it, but cannot count on it leading.
hl::ds::Vector<Node*> withFirst(Node* first, const hl::ds::Vector<Node*>& list) {
    if (!first || std::find(list.begin(), list.end(), first) != list.end()) return list;
    hl::ds::Vector<Node*> out;
    out.push_back(first);
    for (Node* n : list) out.push_back(n);
    return out;
}

}  // namespace

hl::ds::Vector<Node*> Scene::beautyPasses() {
    hl::ds::Vector<Node*> beauty;
    for (Node* n : extraPasses()) {
        if (n->isTypeOf(S("beautyPass"))) beauty.push_back(n);
    }
    return withFirst(beautyPass(), beauty);
}

hl::ds::Vector<Node*> Scene::allPasses() { return withFirst(beautyPass(), extraPasses()); }

hl::String Scene::colorSpace() {
    Node* s = settings(false);
    hl::String text("sRGB");
    // The default above stands only when there is no settings node; a settings node without a
    // colorSpace input gives an empty text.
    if (s) {
        text = hl::String();
        if (Input* in = own(s, "colorSpace")) in->asString(text, false, nullptr);
    }
    return text;
}

hl::String Scene::ocioConfig() {
    Node* s = settings(false);
    hl::String text("OCIO");
    if (s) {
        text = hl::String();
        if (Input* in = own(s, "ocioConfig")) in->asString(text, true, nullptr);
    }
    return text;
}

// Loads the configuration, then rebuilds the choices of the "colorSpace" inputs in the node
// definitions. The lock covers both steps, so two calls on one scene cannot interleave.
hl::String Scene::applyOcioConfig() {
    std::lock_guard<std::mutex> lock(m_colorConfigMutex);
    const hl::String result = ColorConfig::loadOcioConfig(ocioConfig());
    using Provider = void (*)(hl::StringVector*);
    for (Node* def : defList()) {
        for (uint64_t k = 0; k < def->inputCount(); ++k) {
            auto* in = static_cast<Input*>(static_cast<const Node*>(def)->input(k));
            auto* info = static_cast<AttrInfo*>(in->attrInfo());
            if (!info || in->name() != S("colorSpace")) continue;
            // Any other definition with a colorSpace input takes the ocioDisplay list.
            const char* provider =
                def->isTypeOf(S("settings"))      ? "settings_colorSpace_enumValues"
                : def->isTypeOf(S("fileTexture")) ? "fileTexture_colorSpace_enumValues"
                : def->isTypeOf(S("renderPass"))  ? "renderPass_colorSpace_enumValues"
                                                  : "ocioDisplay_colorSpace_enumValues";
            // The cast is unchecked, so a function found under this name must have exactly the
            // Provider signature.
            auto fn = reinterpret_cast<Provider>(hl::os::dlSym(S(provider), nullptr));
            if (!fn) {
                hl::logWarning("Failed to find color space enum values function for %s.",
                               in->path().buf());
                continue;
            }
            hl::StringVector names;
            fn(&names);
            // Cleared only after a provider was found and has run, so a missing one leaves the old
            // items in place.
            info->clearEnumItems();
            for (uint64_t i = 0; i < names.size(); ++i) {
                // An item's value is its position in the list, so a provider that reorders its
                // names changes the number behind each.
                info->addEnumItem(int64_t(i), double(i), names[i], S(), S(), S("auto"));
            }
        }
    }
    return result;
}

uint64_t Scene::numThreads(bool interactive, uint64_t processors) {
    int64_t requested = 0;
    if (Input* in = own(settings(false), interactive ? "iprThreads" : "threads")) {
        // A missing or unreadable input requests 0, and threadsFor settles the count from that and
        // processors.
        if (!in->asInt(requested, true, nullptr)) requested = 0;
    }
    return sdk::threadsFor(requested, processors);
}

uint64_t Scene::numThreads(bool interactive) {
    return numThreads(interactive, uint64_t(hl::os::numLogicalProcessors(-1)));
}

}  // namespace hl::korvel_sdk::impl
