/*
 * Composes a scene once, when a stage is opened, and answers lookups from the finished prims.
 * Stage::open opens the root layer stack through the composer and hands the StageData to Builder,
 * which goes down depth first: a prim's index is flattened into opinions, its fields are settled
 * from them, and the child names lead to the next level. The prims sit in a deque, so pointers in
 * parent, children, byPath and prototypes stay valid as more are added. Instanceable prims with
 * equal arcs share one prototype subtree. If the composer's work runs out, the recursion winds
 * down and open returns null.
 */
#include "korvel_sdk/usd/stage.h"

#include <algorithm>
#include <set>

#include "korvel_sdk/usd/asset_resolver.h"
#include "korvel_sdk/usd/diagnostics.h"
#include "korvel_sdk/usd/layer_open.h"

namespace hl::korvel_sdk::usd {

namespace {

// Writes the arcs below `node` depth first as nested text; a child without arcs of its own gives
// "arc|identifier|site()". The node's own site is left out, which lets instances at different
// paths get the same key. The brackets keep a nested arc apart from a sibling.
void appendKey(const IndexNode& node, std::string& key) {
    for (const IndexNode& c : node.children) {
        key += std::to_string(int(c.arc));
        key += '|';
        key += c.stack->identifier;
        key += '|';
        key += c.site;
        key += '(';
        appendKey(c, key);
        key += ')';
    }
}

using RetargetedMaps = std::unordered_map<const PathMap*, std::shared_ptr<const PathMap>>;

// The map, and the maps it builds on, with every target below `from` at `to` instead.
std::shared_ptr<const PathMap> retargetMap(const std::shared_ptr<const PathMap>& source,
                                           const std::string& from, const std::string& to,
                                           RetargetedMaps& done) {
    if (!source) return nullptr;
    // A map reached twice, from two nodes or as a base, gets one copy, so the sharing survives.
    // The keys are raw pointers and hold only while the source maps live; the untouched index in
    // makePrototype keeps them alive.
    auto it = done.find(source.get());
    if (it != done.end()) return it->second;
    auto map = std::make_shared<PathMap>(*source);
    for (auto& pair : map->pairs) {
        // With `from` "/World/A" and `to` "/__Prototype_1", the target "/World/A/Geo" keeps its
        // tail from offset 8 and becomes "/__Prototype_1/Geo".
        if (pathHasPrefix(pair.second, from)) pair.second = to + pair.second.substr(from.size());
    }
    map->base = retargetMap(source->base, from, to, done);
    return done.emplace(source.get(), map).first->second;
}

// Points every map target below `from` at `to` instead.
void retarget(IndexNode& node, const std::string& from, const std::string& to,
              RetargetedMaps& done) {
    node.map = retargetMap(node.map, from, to, done);
    for (IndexNode& c : node.children) retarget(c, from, to, done);
}

// Composes prims top-down from the root layer stack.
class Builder {
public:
    explicit Builder(StageData& data, ComposeReport& sink) : d_(data), sink_(sink) {}

    void build() {
        PrimData& root = d_.prims.emplace_back();
        root.path = SdfPath::absoluteRoot();
        root.specifier = Specifier::Def;
        root.defined = true;
        for (const auto& layer : d_.root->layers) {
            root.opinions.push_back({&layer->layer->pseudoRoot, d_.composer.identityMap()});
            if (layer->layer->otherMetadata.find("relocates")) skipped_.insert("relocates");
        }
        // Set before any child is composed, because makePrototype passes this pointer on as the
        // parent of its prototypes.
        d_.pseudoRoot = &root;
        d_.byPath["/"] = &root;
        for (const std::string& name : childNames(root)) {
            if (d_.composer.exhausted()) break;
            IndexNode index = d_.composer.rootPrimIndex(d_.root, "/" + name);
            root.children.push_back(compose(&root, name, SdfPath("/" + name), std::move(index), 1,
                                            false));
        }
        if (!skipped_.empty()) {
            std::string list;
            for (const std::string& s : skipped_) list += (list.empty() ? "" : ", ") + s;
            sink_(DiagnosticLevel::Warning, "Not applied on this stage: " + list + ".");
        }
    }

private:
    // Child names over the opinions, weakest first, so that names a stronger opinion adds
    // follow the ones it inherits.
    static std::vector<std::string> childNames(const PrimData& p) {
        std::vector<std::string> names;
        std::set<std::string> seen;
        // If a weaker opinion lists a, b and a stronger one lists c, a, the result is a, b, c: a
        // repeated name keeps its first place.
        for (auto it = p.opinions.rbegin(); it != p.opinions.rend(); ++it) {
            for (const PrimSpec& c : it->spec->children) {
                if (seen.insert(c.name).second) names.push_back(c.name);
            }
        }
        return names;
    }

    // Gathers unsupported features in a set, so that build names each one once in a single warning
    // however many prims use it.
    void noteSkipped(const PrimSpec& spec) {
        if (spec.otherMetadata.find("clips") || spec.otherMetadata.find("clipSets")) {
            skipped_.insert("value clips");
        }
        if (spec.otherMetadata.find("relocates")) skipped_.insert("relocates");
        for (const RelationshipSpec& r : spec.relationships) {
            if (r.name.starts_with("material:binding:collection")) {
                skipped_.insert("collection-based material bindings");
            }
        }
    }

    // Settles one prim and then, recursively, its subtree. The parent's defined, abstract and
    // active flags must be final by now, since they carry down from it.
    const PrimData* compose(const PrimData* parent, const std::string& name, SdfPath path,
                            IndexNode index, int depth, bool asPrototype) {
        PrimData& p = d_.prims.emplace_back();
        p.path = std::move(path);
        p.name = name;
        p.parent = parent;
        p.opinions = d_.composer.flatten(index);
        p.isPrototype = asPrototype;

        // Fields: the strongest opinion decides; an "over" never hides a def or class.
        bool specifierSet = false;
        std::optional<bool> active, instanceable;
        for (const Opinion& op : p.opinions) {
            const PrimSpec& s = *op.spec;
            if (!specifierSet && s.specifier != Specifier::Over) {
                p.specifier = s.specifier;
                specifierSet = true;
            }
            if (p.typeName.empty() && !s.typeName.empty()) p.typeName = s.typeName;
            // The optional tells "not authored" from false, so a weaker true cannot undo a
            // stronger `active = false`.
            if (!active && s.active) active = s.active;
            if (!instanceable && s.instanceable) instanceable = s.instanceable;
            noteSkipped(s);
        }
        // Runs weakest first, so that a stronger opinion's list is applied on top of what the
        // weaker ones left.
        for (auto it = p.opinions.rbegin(); it != p.opinions.rend(); ++it) {
            it->spec->apiSchemas.applyTo(p.apiSchemas);
        }
        p.defined = p.specifier != Specifier::Over && parent->defined;
        p.abstract = p.specifier == Specifier::Class || parent->abstract;
        p.active = active.value_or(true) && parent->active;
        d_.byPath[p.path.text()] = &p;

        // An instanceable prim with arcs shares its subtree with every prim of the same arcs.
        if (!asPrototype && instanceable.value_or(false) && !index.children.empty()) {
            std::string key;
            appendKey(index, key);
            auto it = d_.prototypeByKey.find(key);
            p.prototype = it != d_.prototypeByKey.end() ? it->second
                                                        : makePrototype(key, index, p.path.text());
            // An instance returns without children of its own. A null result means the prototype
            // for this key is still being composed further up the call chain, and the prim then
            // gets ordinary children, which ends the recursion.
            if (p.prototype) return &p;
        }
        if (!active.value_or(true)) return &p;  // a deactivated prim has no children
        if (d_.composer.exhausted()) return &p;  // the stage is refused; stop early

        for (const std::string& childName : childNames(p)) {
            IndexNode childIndex = d_.composer.childPrimIndex(index, childName, depth + 1);
            p.children.push_back(compose(&p, childName, p.path.appendChild(childName),
                                         std::move(childIndex), depth + 1, false));
        }
        return &p;
    }

    const PrimData* makePrototype(const std::string& key, const IndexNode& instanceIndex,
                                  const std::string& instancePath) {
        d_.prototypeByKey[key] = nullptr;  // a prim inside its own prototype stays in place
        const size_t slot = d_.prototypes.size();
        // The slot is taken before composing because prims inside may start prototypes of their
        // own: the outer one has slot 0 and the name "__Prototype_1", the next one slot 1 and
        // "__Prototype_2".
        d_.prototypes.push_back(nullptr);
        const std::string name = "__Prototype_" + std::to_string(slot + 1);
        IndexNode index = instanceIndex;
        index.culled = true;  // the instance's own opinions stay on the instance
        RetargetedMaps done;
        retarget(index, instancePath, "/" + name, done);
        // With the pseudo root as parent, an inactive or abstract ancestor of the instance has no
        // effect on the shared subtree. The prototype is not added to the root's children; it is
        // reached through `prototypes`, `byPath` and its instances.
        const PrimData* proto =
            compose(d_.pseudoRoot, name, SdfPath("/" + name), std::move(index), 1, true);
        d_.prototypes[slot] = proto;
        d_.prototypeByKey[key] = proto;
        return proto;
    }

    StageData& d_;
    ComposeReport& sink_;
    std::set<std::string> skipped_;
};

}  // namespace

Prim findPrim(const StageData* data, const SdfPath& path) {
    // Paths match by exact text and `byPath` holds prims only, so a property path gives an invalid
    // prim.
    if (!data) return {};
    auto it = data->byPath.find(path.text());
    return it == data->byPath.end() ? Prim() : Prim(data, it->second);
}

Stage::~Stage() = default;

std::unique_ptr<Stage> Stage::open(const std::string& path) {
    // The resolver keeps the packages it opened; the loader holds it as long as the stage.
    auto resolver = std::make_shared<AssetResolver>();
    LayerLoader loader = [resolver](const std::string& identifier) {
        return openLayer(identifier, *resolver);
    };
    ComposeReport sink = [](DiagnosticLevel level, const std::string& text) {
        if (level == DiagnosticLevel::Warning) {
            Diagnostics::warning(text);
        } else {
            Diagnostics::error(text);
        }
    };
    return open(path, std::move(loader), std::move(sink));
}

std::unique_ptr<Stage> Stage::open(const std::string& rootIdentifier, LayerLoader loader,
                                   ComposeReport sink, size_t maxComposeWork) {
    // Builder calls the sink without testing it, so an empty one is replaced by a no-op.
    if (!sink) sink = [](DiagnosticLevel, const std::string&) {};
    auto data = std::make_unique<StageData>(std::move(loader), sink, maxComposeWork);
    data->root = data->composer.openStack(rootIdentifier);
    if (!data->root) return nullptr;
    Builder(*data, sink).build();
    // Builder stops early once the work is used up, so the tree may be incomplete and is dropped
    // as a whole.
    if (data->composer.exhausted()) return nullptr;
    std::unique_ptr<Stage> stage(new Stage());
    // Only the owning pointer moves; the StageData stays at its address, so the pointers among its
    // prims still hold.
    stage->data_ = std::move(data);
    return stage;
}

Prim Stage::pseudoRoot() const { return Prim(data_.get(), data_->pseudoRoot); }

std::vector<Prim> Stage::prototypes() const {
    std::vector<Prim> out;
    for (const PrimData* p : data_->prototypes) {
        if (p) out.emplace_back(data_.get(), p);
    }
    return out;
}

Prim Stage::defaultPrim() const {
    const Token& name = rootLayer().defaultPrim;
    // The name must be that of a root prim: "World" leads to "/World", while "World/Geo" gives an
    // invalid prim.
    if (name.empty() || name.text.find('/') != std::string::npos) return {};
    return primAtPath(SdfPath("/" + name.text));
}

Prim Stage::primAtPath(const SdfPath& path) const { return findPrim(data_.get(), path); }

// Relies on the root stack having at least one layer, with the root layer in front.
const Layer& Stage::rootLayer() const { return *data_->root->layers.front()->layer; }

std::string Stage::upAxis() const {
    const Token& axis = rootLayer().upAxis;
    return axis.empty() ? "Y" : axis.text;
}

double Stage::metersPerUnit() const { return rootLayer().metersPerUnit.value_or(0.01); }

SdfPath Stage::renderSettingsPath() const { return SdfPath(rootLayer().renderSettingsPrimPath); }

}  // namespace hl::korvel_sdk::usd
