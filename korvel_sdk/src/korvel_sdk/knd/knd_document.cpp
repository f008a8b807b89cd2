#include <algorithm>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "knd_reader.h"
#include "korvel_sdk/impl/attr_info.h"
#include "korvel_sdk/impl/input.h"
#include "korvel_sdk/impl/node.h"
#include "korvel_sdk/impl/scene.h"
#include "lib_info.h"

namespace hl::korvel_sdk::impl {

namespace {

bool contains(const std::vector<hl::String>& list, const hl::String& name) {
    return std::find(list.begin(), list.end(), name) != list.end();
}

std::string keyOf(const hl::String& name) { return std::string(name.buf(), name.len()); }

// The text of a String input of the definition, empty when it has none.
hl::String inputText(Node* def, const char* name, Input** found) {
    *found = def->findInputByName(hl::String(name));
    hl::String text;
    if (*found) (*found)->asString(text, false, nullptr);
    return text;
}

// Stamps the library's id or prefix on the definition's "_libID" or "_libPrefix" input.
bool stampIdentity(Node* def, const char* inputName, const hl::String& libValue,
                   const char* message) {
    Input* in = nullptr;
    const hl::String nodeValue = inputText(def, inputName, &in);
    if (!libValue.isEmpty() && !nodeValue.isEmpty() && libValue != nodeValue)
        return kndError(kndFormat(message, libValue.buf(), nodeValue.buf(), def->type().buf()));
    if (libValue.isEmpty() || !in || in->type() != AttrType::String) return true;
    // The stamped value becomes the type's own default, so that saves leave it out. The input
    // came from "node", whose definition every type shares: it gets a record of its own.
    auto* own = new AttrInfo(AttrType::String);
    if (auto* shared = static_cast<AttrInfo*>(in->attrInfo())) {
        own->labels = shared->labels;
        own->helps = shared->helps;
    }
    own->setDefault(libValue);
    in->setAttrInfo(own);
    in->setString(libValue);
    return true;
}

}  // namespace

// ---- The dependency graph ----

DefGraph::Vertex* DefGraph::findVertex(const hl::String& name) {
    const auto it = m_index.find(keyOf(name));
    return it == m_index.end() ? nullptr : &m_vertices[it->second];
}

const DefGraph::Vertex* DefGraph::findVertex(const hl::String& name) const {
    return const_cast<DefGraph*>(this)->findVertex(name);
}

void DefGraph::addVertex(const hl::String& name) {
    if (!m_index.emplace(keyOf(name), m_vertices.size()).second) return;
    m_vertices.push_back(Vertex{name, {}, 0});
}

bool DefGraph::hasEdge(const hl::String& type, const hl::String& base) const {
    const Vertex* v = findVertex(type);
    return v && contains(v->bases, base);
}

bool DefGraph::addEdge(const hl::String& type, const hl::String& base) {
    addVertex(type);
    addVertex(base);
    if (base == type || hasEdge(type, base)) return false;
    findVertex(type)->bases.push_back(base);
    return true;
}

std::vector<DefGraph::Vertex*> DefGraph::neighbours(const Vertex& vertex) {
    // The bases' vertices in insertion order; each base is listed once.
    std::vector<size_t> at;
    for (const hl::String& base : vertex.bases) {
        const auto it = m_index.find(keyOf(base));
        if (it != m_index.end()) at.push_back(it->second);
    }
    std::sort(at.begin(), at.end());
    std::vector<Vertex*> out;
    for (size_t k : at) out.push_back(&m_vertices[k]);
    return out;
}

void DefGraph::collectAncestors(const Vertex& vertex, std::vector<hl::String>& list) const {
    // A base met again adds nothing: its walk, finished when it was first met, already added
    // all of its ancestors (the graph has no cycles by now). So each base is walked once.
    std::unordered_set<std::string> listed, walked;
    for (const hl::String& name : list) listed.insert(keyOf(name));
    auto walk = [&](auto&& self, const Vertex& v) -> void {
        for (const hl::String& base : v.bases) {
            const std::string key = keyOf(base);
            if (listed.insert(key).second) list.push_back(base);
            if (!walked.insert(key).second) continue;
            if (const Vertex* b = findVertex(base)) self(self, *b);
        }
    };
    walk(walk, vertex);
}

// ---- One node type ----

bool parseNodeType(Node* def, const Json& object, void* module) {
    if (!object.is_object())
        return kndError(kndFormat("malformed json, expected object, found %s", kndKind(object)));
    const hl::String type = def->type();
    if (const Json* inputs = member(object, "inputs"); inputs && !inputs->is_null()) {
        if (!inputs->is_object())
            return kndError(kndFormat("'inputs' must be an obejct, not %s", kndKind(*inputs)));
        if (!parseInputs(static_cast<interfaces::IInputContainer*>(def), *inputs, module))
            return kndError(kndFormat("failed to parse 'inputs' for node type '%s'", type.buf()));
    }
    if (const Json* outputs = member(object, "outputs"); outputs && !outputs->is_null()) {
        if (!outputs->is_object())
            return kndError(kndFormat("'outputs' must be an obejct, not %s", kndKind(*outputs)));
        if (!parseOutputs(def, *outputs))
            return kndError(kndFormat("failed to parse 'outputs' for node type '%s'", type.buf()));
    }
    if (const Json* icon = member(object, "svgIcon"); icon && !icon->is_null()) {
        if (!icon->is_string())
            return kndError(kndFormat("'svgIcon' must be a string, not %s", kndKind(*icon)));
        def->svgIconText = textOf(icon->get_ref<const std::string&>()).trim(true, true);
    }
    def->labels.set(hl::String("en"), type.titleCased(true));
    if (const Json* label = member(object, "label"); label && !label->is_null()) {
        if (!parseLanguageMap(def->labels, *label))
            return kndError(kndFormat("failed to parse ''label' for node type '%s'", type.buf()));
    }
    if (const Json* help = member(object, "help")) {
        if (!parseLanguageMap(def->helps, *help))
            return kndError(kndFormat("failed to parse 'help' for node type '%s'", type.buf()));
    }
    return true;
}

void collectBaseDefs(Scene* scene, std::vector<Node*>& list, Node* def) {
    std::unordered_set<Node*> listed(list.begin(), list.end());
    auto walk = [&](auto&& self, Node* of) -> void {
        const hl::StringVector bases = of->bases();
        for (uint64_t k = 0; k < bases.size(); ++k) {
            Node* base = scene->findDef(bases[k]);
            if (!base || !listed.insert(base).second) continue;
            list.push_back(base);
            self(self, base);
        }
    };
    walk(walk, def);
}

// ---- Resolution of a whole document ----

namespace {

// What collectBaseDefs finds for each type, in definition order (which puts every base before
// the types that derive from it). The types are asked for bases first, and the set of a type
// asked before is taken whole: a type whose bases list all of its ancestors (as resolution
// leaves them) then costs one look-up per base instead of a walk through each base's bases.
class AncestorDefs {
public:
    explicit AncestorDefs(Scene* scene) : m_scene(scene) {
        for (Node* def : scene->defList()) m_place.emplace(def, m_place.size());
    }

    const std::vector<Node*>& of(Node* def) {
        std::vector<Node*> list;
        std::unordered_set<Node*> listed;
        walk(def, listed, list);
        std::sort(list.begin(), list.end(),
                  [&](Node* a, Node* b) { return placeOf(a) < placeOf(b); });
        return m_found[def] = std::move(list);
    }

private:
    size_t placeOf(const Node* def) const {
        const auto it = m_place.find(def);
        return it == m_place.end() ? m_place.size() : it->second;
    }

    // Everything reachable from `from` through the bases' definitions. A listed definition's
    // own reach is listed too by the end, so it is never walked again; the nearest bases stand
    // last in `bases`, and going from there the earlier ones are mostly listed already.
    void walk(Node* from, std::unordered_set<Node*>& listed, std::vector<Node*>& list) {
        const hl::StringVector bases = from->bases();
        for (uint64_t k = bases.size(); k-- > 0;) {
            Node* base = m_scene->findDef(bases[k]);
            if (!base || !listed.insert(base).second) continue;
            list.push_back(base);
            const auto known = m_found.find(base);
            if (known == m_found.end()) {
                walk(base, listed, list);
                continue;
            }
            for (Node* more : known->second)
                if (listed.insert(more).second) list.push_back(more);
        }
    }

    Scene* m_scene;
    std::unordered_map<const Node*, size_t> m_place;
    std::unordered_map<const Node*, std::vector<Node*>> m_found;
};

}  // namespace

bool resolveNodeTypes(Scene* scene, DefGraph& graph, const Json& document, LibInfo* lib) {
    // 1. Order: every base before the types that derive from it.
    std::vector<hl::String> order;
    bool cycle = false;
    auto visit = [&](auto&& self, DefGraph::Vertex* v) -> void {
        v->mark = 1;
        for (DefGraph::Vertex* n : graph.neighbours(*v)) {
            if (cycle) return;
            if (n->mark == 1) {
                cycle = true;
                return;
            }
            if (n->mark == 0) self(self, n);
        }
        if (cycle) return;
        v->mark = 2;
        order.push_back(v->name);
    };
    for (DefGraph::Vertex& v : graph.vertices()) {
        if (cycle) break;
        if (v.mark == 0) visit(visit, &v);
    }
    for (DefGraph::Vertex& v : graph.vertices()) v.mark = 0;
    if (cycle) return kndError(hl::String("dependency cycle detected"));

    void* module = lib ? lib->module() : nullptr;
    auto typeObject = [&](const hl::String& name) -> const Json* {
        const Json* m = member(document, name.buf());
        return (m && !m->is_null()) ? m : nullptr;
    };

    // 2. Define.
    std::vector<hl::String> defined;
    for (const hl::String& name : order) {
        const Json* object = typeObject(name);
        if (!object) continue;
        if (!name.isSimpleCID())
            return kndError(kndFormat("'%s' is not a valid node type name", name.buf()));
        defined.push_back(name);
        Node* def = scene->findDef(name);
        if (!def) {
            def = scene->defineNode(name);
            if (def && lib) def->setLibInfo(lib);
        }
        if (!def) return kndError(kndFormat("failed to find or define node type '%s'", name.buf()));
        if (!parseNodeType(def, *object, module))
            return kndError(kndFormat("failed to parse node type '%s'", name.buf()));
        for (const char* flag : {"abstract", "internal"}) {
            const Json* m = member(*object, flag);
            if (!m) continue;
            if (!m->is_boolean())
                return kndError(kndFormat("expected boolean at %s.%s, found %s", name.buf(), flag,
                                          kndKind(*m)));
            if (flag[0] == 'a')
                def->setAbstract(m->get<bool>());
            else
                def->setInternal(m->get<bool>());
        }
        std::vector<hl::String> ancestors;
        if (const DefGraph::Vertex* v = graph.findVertex(name))
            graph.collectAncestors(*v, ancestors);
        std::reverse(ancestors.begin(), ancestors.end());
        hl::StringVector bases = def->bases();
        std::unordered_set<std::string> listed;
        for (uint64_t k = 0; k < bases.size(); ++k) listed.insert(keyOf(bases[k]));
        for (const hl::String& a : ancestors)
            if (listed.insert(keyOf(a)).second) bases.push_back(a);
        def->setBases(bases);
    }

    // 3. Inherit: ancestors of this document are read onto the type, its own object last.
    for (const hl::String& name : defined) {
        Node* def = scene->findDef(name);
        const hl::StringVector bases = def->bases();
        for (uint64_t k = 0; k < bases.size(); ++k) {
            if (bases[k] == name) continue;
            const Json* object = typeObject(bases[k]);
            if (!object) continue;
            if (!parseNodeType(def, *object, module))
                return kndError(kndFormat("failed to extend def '%s' with definition '%s'",
                                          def->type().buf(), bases[k].buf()));
        }
        if (!parseNodeType(def, *typeObject(name), module))
            return kndError(hl::String("failed final round parsing"));
    }

    // 4. Extend with what ancestors of other libraries define, and stamp the library.
    const hl::String libId = (lib && !lib->isCore()) ? lib->id() : hl::String();
    const hl::String libPrefix = lib ? lib->prefix() : hl::String();
    AncestorDefs ancestorDefs(scene);
    for (const hl::String& name : defined) {
        Node* def = scene->findDef(name);
        if (!def)
            return kndError(kndFormat("failed extending third party node type '%s'", name.buf()));
        for (Node* base : ancestorDefs.of(def)) {
            if (base == def) continue;
            for (uint64_t k = 0; k < base->inputCount(); ++k) {
                auto* in = static_cast<Input*>(static_cast<const Node*>(base)->input(k));
                Input* own = def->findInputByName(in->name());
                if (own && own->type() == in->type()) continue;
                if (own)
                    return kndError(kndFormat(
                        "input '%s' of node type '%s' is %s, but its base '%s' defines it as %s",
                        in->name().buf(), name.buf(), own->typeString().buf(), base->type().buf(),
                        in->typeString().buf()));
                def->appendInput(Input::cloneInto(in, def, nullptr));
            }
            if (!inheritOutputs(def, base)) return false;
        }
        if (!stampIdentity(def, "_libID", libId,
                           "libID mismatch (lib=%s node=%s) in node type %s."))
            return false;
        if (!stampIdentity(def, "_libPrefix", libPrefix,
                           "libPrefix mismatch (lib=%s node=%s) in node type %s."))
            return false;
    }

    // 5. and 6. Layouts, then layouts inherited from the first base that has one.
    for (const hl::String& name : defined) {
        const Json* layout = member(*typeObject(name), "layout");
        if (!layout || layout->is_null()) continue;
        if (!buildLayout(scene->findDef(name), *layout, document)) return false;
    }
    for (const hl::String& name : order) {
        Node* def = scene->findDef(name);
        if (def) inheritLayout(scene, def);
    }
    return true;
}

// ---- The document ----

bool parseKnd(Scene* scene, const hl::String& text, LibInfo* lib) {
    if (!scene) return kndError(hl::String("input scene is null"));
    const hl::String libPath = lib ? lib->libPath() : hl::String();
    const hl::String libPrefix = lib ? lib->prefix() : hl::String();
    Json doc;
    hl::String parseError;
    // The library's record parsed its text already when it loaded.
    const bool parsed = lib && lib->takeParsedText(doc);
    if (!parsed && !parseKndJson(lib ? lib->storedText() : text, doc, parseError))
        return kndError(parseError);
    if (!doc.is_object()) return kndError(hl::String("input invalid (not a JSON object)"));

    if (lib) {
        const Json* info = member(doc, "libInfo");
        if (!info)
            return kndError(
                kndFormat("Node library must provide a libInfo object: %s", libPath.buf()));
        const hl::String prefix = stringMember(*info, "prefix").trim(true, true);
        const hl::String version = stringMember(*info, "version").trim(true, true);
        const hl::String sdkVersion = stringMember(*info, "sdkVersion").trim(true, true);
        if (prefix.isEmpty() && !lib->isCore())
            return kndError(kndFormat("libInfo missing required prefix attr: %s", libPath.buf()));
        if (version.isEmpty())
            return kndError(kndFormat("libInfo missing required version attr: %s", libPath.buf()));
        if (sdkVersion.isEmpty())
            return kndError(
                kndFormat("libInfo missing required sdkVersion attr: %s", libPath.buf()));
        if (lib->prefix() != prefix)
            return kndError(kndFormat("libInfo prefix mismatch (lib=%s knd=%s): %s",
                                      lib->prefix().buf(), prefix.buf(), libPath.buf()));
        if (lib->version() != version)
            return kndError(kndFormat("libInfo version mismatch (lib=%s knd=%s): %s",
                                      lib->version().buf(), version.buf(), libPath.buf()));
        if (lib->sdkVersion() != sdkVersion)
            return kndError(kndFormat("libInfo sdkVersion mismatch (lib=%s knd=%s): %s",
                                      lib->sdkVersion().buf(), sdkVersion.buf(), libPath.buf()));
    }
    doc.erase("libInfo");

    // First pass: names, prefixes and duplicates.
    DefGraph graph;
    for (auto it = doc.begin(); it != doc.end(); ++it) {
        if (!it.value().is_object()) continue;
        const hl::String type = textOf(it.key());
        if (!libPrefix.isEmpty() && !type.startsWith(libPrefix))
            return kndError(kndFormat("node type '%s' must have prefix '%s' in %s", type.buf(),
                                      libPrefix.buf(), libPath.buf()));
        if (Node* existing = scene->findDef(type)) {
            hl::String existingPath;
            if (existing->libInfo()) existingPath = existing->libInfo()->libPath();
            return kndError(
                kndFormat("duplicate definition of type '%s' in %s, already defined in %s",
                          type.buf(), libPath.buf(), existingPath.buf()));
        }
        graph.addVertex(type);
    }
    for (Node* def : scene->defList()) {
        const hl::StringVector bases = def->bases();
        for (uint64_t k = 0; k < bases.size(); ++k) graph.addEdge(def->type(), bases[k]);
    }

    // Second pass: bases.
    for (auto it = doc.begin(); it != doc.end(); ++it) {
        if (!it.value().is_object()) continue;
        const hl::String type = textOf(it.key());
        const Json* bases = member(it.value(), "bases");
        if (!bases || bases->is_null()) {
            if (type != hl::String("node")) graph.addEdge(type, hl::String("node"));
            continue;
        }
        if (!bases->is_array())
            return kndError(
                kndFormat("expected array for bases element, found %s", kndKind(*bases)));
        for (const Json& b : *bases) {
            if (!b.is_string())
                return kndError(
                    kndFormat("expected string for bases child-element, found %s", kndKind(b)));
            const hl::String base = textOf(b.get_ref<const std::string&>());
            if (base.isEmpty()) continue;
            if (base == type)
                return kndError(kndFormat("type '%s' cannot have itself as a base", type.buf()));
            const Json* inDoc = member(doc, base.buf());
            if (!scene->findDef(base) && !(inDoc && inDoc->is_object()))
                return kndError(kndFormat("unknown base node type '%s'", base.buf()));
            if (!graph.addEdge(type, base))
                return kndError(kndFormat("node base '%s' specified more than once", base.buf()));
        }
    }
    return resolveNodeTypes(scene, graph, doc, lib);
}

}  // namespace hl::korvel_sdk::impl
