/*
 * Turns layers into ordered lists of opinions for prims. openStack loads a layer with its
 * sublayers and indexes the specs by site text; rootPrimIndex and childPrimIndex build the tree of
 * sites a prim draws from, and flatten reads it into specs, strongest first. A child's tree starts
 * as its parent's tree moved one name down and then gains the arcs authored on the child, so the
 * parent's tree must be built first. Trees and opinions point into stacks and layers that the
 * Composer owns, so it must outlive them.
 */
#include "korvel_sdk/usd/compose.h"

#include <algorithm>
#include <unordered_set>

namespace hl::korvel_sdk::usd {

namespace {

// Arcs nested deeper than this are treated as a cycle that the site test did not catch.
constexpr size_t kMaxArcDepth = 128;

// Strength rank of an arc, lower being stronger; the sort in addArcs orders a node's children by
// it.
int arcRank(ArcKind kind) {
    switch (kind) {
        case ArcKind::Root:
            return 0;
        case ArcKind::Inherit:
            return 1;
        case ArcKind::Variant:
            return 2;
        case ArcKind::Reference:
            return 3;
        case ArcKind::Payload:
            return 4;
        case ArcKind::Specialize:
            return 5;
    }
    return 6;
}

// Descends into all variants, selected or not, because selections are known only during
// composition. The map points into the layer's own tree, so the layer must live as long as the
// map; IndexedLayer holds both.
void indexSpecs(const PrimSpec& spec, const std::string& site,
                std::unordered_map<std::string, const PrimSpec*>& out) {
    out.emplace(site, &spec);
    for (const PrimSpec& child : spec.children) indexSpecs(child, childSite(site, child.name), out);
    for (const VariantSetSpec& set : spec.variantSets) {
        for (const PrimSpec& variant : set.variants) {
            indexSpecs(variant, site + "{" + set.name + "=" + variant.name + "}", out);
        }
    }
}

// The specs of a site in a stack, strongest first.
std::vector<const PrimSpec*> specsAt(const LayerStack& stack, const std::string& site) {
    std::vector<const PrimSpec*> specs;
    for (const auto& layer : stack.layers) {
        if (const PrimSpec* s = layer->find(site)) specs.push_back(s);
    }
    return specs;
}

// A list op field composed over the specs (given strongest first).
template <class T>
std::vector<T> composeList(const std::vector<const PrimSpec*>& specs, ListOp<T> PrimSpec::*field) {
    std::vector<T> items;
    // Goes from weakest to strongest, because each list op edits the list that the weaker specs
    // have built so far.
    for (auto it = specs.rbegin(); it != specs.rend(); ++it) ((*it)->*field).applyTo(items);
    return items;
}

const char* arcName(ArcKind kind) {
    switch (kind) {
        case ArcKind::Inherit:
            return "inherits";
        case ArcKind::Specialize:
            return "specializes";
        case ArcKind::Payload:
            return "payload";
        default:
            return "reference";
    }
}

}  // namespace

// A child of a variant follows the closing brace without a slash: Geo below /Asset{shape=ball}
// gives /Asset{shape=ball}Geo, while below /Asset it gives /Asset/Geo. indexSpecs and mapToChild
// both build sites here, so lookups can compare plain text.
std::string childSite(const std::string& site, const std::string& name) {
    if (site == "/") return "/" + name;
    if (!site.empty() && site.back() == '}') return site + name;
    return site + "/" + name;
}

// Puts back the slash that childSite leaves out after a selection: /Asset{shape=ball}Geo becomes
// /Asset/Geo.
std::string stripVariants(const std::string& site) {
    std::string out;
    out.reserve(site.size());
    for (size_t i = 0; i < site.size(); ++i) {
        if (site[i] != '{') {
            out += site[i];
            continue;
        }
        i = site.find('}', i);
        if (i == std::string::npos) break;
        if (i + 1 < site.size() && site[i + 1] != '/' && site[i + 1] != '.') out += '/';
    }
    return out;
}

bool pathHasPrefix(const std::string& path, const std::string& prefix) {
    if (prefix == "/") return !path.empty() && path[0] == '/';
    if (path.compare(0, prefix.size(), prefix) != 0) return false;
    // The character after the prefix must end a name, so /Asset holds /Asset/Geo and /Asset.size
    // but not /AssetB.
    return path.size() == prefix.size() || path[prefix.size()] == '/' ||
           path[prefix.size()] == '.';
}

bool LayerStack::hasSpec(const std::string& site) const {
    for (const auto& layer : layers) {
        if (layer->find(site)) return true;
    }
    return false;
}

namespace {

using PathPair = std::pair<std::string, std::string>;

// The pair with the longest source prefix holding the path; bases first, so that on equal
// prefixes theirs decides.
void longestPair(const PathMap& map, const std::string& path, const PathPair*& best) {
    if (map.base) longestPair(*map.base, path, best);
    for (const PathPair& pair : map.pairs) {
        if (pathHasPrefix(path, pair.first) && (!best || pair.first.size() > best->first.size()))
            best = &pair;
    }
}

}  // namespace

// Swaps the winning source prefix for its target and keeps the rest: with the pair /Asset to
// /World/Chair, /Asset/Geo becomes /World/Chair/Geo. When no prefix holds the path it returns
// false and leaves out untouched.
bool PathMap::apply(const std::string& path, std::string& out) const {
    const PathPair* best = nullptr;
    longestPair(*this, path, best);
    if (!best) return false;
    const std::string& src = best->first;
    const std::string& dst = best->second;
    // A source of / takes the leading slash with it, so the first branch below adds one again:
    // /Geo is cut to Geo, then becomes /World/Geo for the target /World.
    std::string rest = src == "/" ? path.substr(1) : path.substr(src.size());
    if (src == "/") {
        out = dst == "/" ? "/" + rest : (rest.empty() ? dst : dst + "/" + rest);
    } else if (dst == "/") {
        out = rest.empty() ? "/" : (rest[0] == '/' ? rest : "/" + rest);
    } else {
        out = dst + rest;
    }
    return true;
}

Composer::Composer(LayerLoader loader, ComposeReport sink, size_t maxWork)
    : loader_(std::move(loader)), sink_(std::move(sink)), maxWork_(maxWork) {
    auto identity = std::make_shared<PathMap>();
    identity->pairs.emplace_back("/", "/");
    identity_ = identity;
}

const LayerStack* Composer::openStack(const std::string& identifier) {
    std::vector<std::string> chain;
    return loadStack(identifier, chain);
}

// Looks up the identifier as asked, then the one the loaded layer reports, and only then builds a
// stack. Both names are stored, so later requests under either skip the loader. A failed load is
// not stored and is tried again on the next request.
const LayerStack* Composer::loadStack(const std::string& identifier,
                                      std::vector<std::string>& chain) {
    if (auto it = stacksById_.find(identifier); it != stacksById_.end()) return it->second;
    std::shared_ptr<const Layer> layer = loader_(identifier);
    if (!layer) return nullptr;
    if (auto it = stacksById_.find(layer->identifier); it != stacksById_.end()) {
        stacksById_[identifier] = it->second;
        return it->second;
    }
    auto stack = std::make_unique<LayerStack>();
    stack->identifier = layer->identifier.empty() ? identifier : layer->identifier;
    auto indexed = std::make_shared<IndexedLayer>();
    indexed->layer = layer;
    indexSpecs(layer->pseudoRoot, "/", indexed->specs);
    layers_[stack->identifier] = indexed;
    stack->layers.push_back(indexed);
    chain.push_back(stack->identifier);
    addSublayers(*stack, layer, chain);
    chain.pop_back();
    const LayerStack* result = stack.get();
    stacksById_[identifier] = result;
    stacksById_[stack->identifier] = result;
    stacks_.push_back(std::move(stack));
    return result;
}

// Appends depth first, each sublayer right before its own sublayers, which gives the
// strongest-first order: a root listing A and B, where A lists C, becomes root, A, C, B. A
// sublayer that cannot be opened or closes a cycle is reported and skipped, and the others still
// load.
void Composer::addSublayers(LayerStack& stack, const std::shared_ptr<const Layer>& layer,
                            std::vector<std::string>& chain) {
    for (const AssetPath& sub : layer->subLayers) {
        const std::string& id = sub.resolved;
        if (id.empty()) {
            sink_(DiagnosticLevel::Warning, "Could not open sublayer @" + sub.authored +
                                                "@ of layer @" + layer->identifier + "@.");
            continue;
        }
        // Only layers on the current path count as a cycle; one reached through two separate
        // branches is allowed and appears twice in the stack.
        if (std::find(chain.begin(), chain.end(), id) != chain.end()) {
            sink_(DiagnosticLevel::Error, "Sublayer cycle: @" + layer->identifier +
                                              "@ lists @" + id + "@, which already holds it.");
            continue;
        }
        std::shared_ptr<IndexedLayer> indexed;
        if (auto it = layers_.find(id); it != layers_.end()) {
            indexed = it->second;
        } else if (std::shared_ptr<const Layer> l = loader_(id)) {
            indexed = std::make_shared<IndexedLayer>();
            indexed->layer = l;
            indexSpecs(l->pseudoRoot, "/", indexed->specs);
            layers_[id] = indexed;
        } else {
            sink_(DiagnosticLevel::Warning, "Could not open sublayer @" + sub.authored +
                                                "@ of layer @" + layer->identifier + "@.");
            continue;
        }
        stack.layers.push_back(indexed);
        chain.push_back(id);
        addSublayers(stack, indexed->layer, chain);
        chain.pop_back();
    }
}

// An arc closes a cycle when its target equals, holds or lies below a site already on the way down
// in the same stack. Both directions matter: /A/B inheriting /A would bring in /A/B again below
// itself. Selections are removed first, so an arc inside a variant cannot lead back to its own
// prim.
bool Composer::closesCycle(const Chain& chain, const LayerStack* stack,
                           const std::string& site) const {
    if (chain.size() >= kMaxArcDepth) return true;
    const std::string path = stripVariants(site);
    for (const SiteRef& ref : chain) {
        if (ref.stack != stack) continue;
        if (pathHasPrefix(path, ref.path) || pathHasPrefix(ref.path, path)) return true;
    }
    return false;
}

// One prim's tree being expanded: the sites already placed, and the specializes arcs, which
// are weaker than every other arc and so are expanded after them, each with its ancestors.
struct Composer::Expansion {
    struct SiteHash {
        size_t operator()(const std::pair<const LayerStack*, std::string>& k) const {
            return std::hash<std::string>()(k.second) ^ std::hash<const void*>()(k.first);
        }
    };
    std::unordered_set<std::pair<const LayerStack*, std::string>, SiteHash> seen;
    std::vector<std::pair<IndexNode*, Chain>> deferred;
};

// Adds to the stage's work and tells the caller whether to go on. Reaching maxWork_ exactly is
// still allowed; the first step past it sets exhausted_ and reports the error, and later calls
// return false without counting or reporting.
bool Composer::charge(size_t amount) {
    if (exhausted_) return false;
    work_ += amount;
    if (work_ <= maxWork_) return true;
    exhausted_ = true;
    sink_(DiagnosticLevel::Error,
          "The stage needs more than " + std::to_string(maxWork_) +
              " composition steps (its classes and references fan out too far); it is not "
              "opened.");
    return false;
}

IndexNode Composer::rootPrimIndex(const LayerStack* root, const std::string& path) {
    IndexNode node;
    node.stack = root;
    node.site = path;
    node.depth = 1;
    node.map = identity_;
    charge(1);
    expandTree(node, 1);
    return node;
}

// Copies the tree one name down: for the child Geo, a node at /Asset becomes one at /Asset/Geo.
// The map is kept, since it works on prefixes and also covers what lies below them. Depth and
// order are kept so that addArcs can rank arcs authored on an ancestor against the child's own.
IndexNode Composer::mapToChild(const IndexNode& node, const std::string& name) {
    IndexNode child;
    child.stack = node.stack;
    child.site = childSite(node.site, name);
    child.arc = node.arc;
    child.depth = node.depth;
    child.order = node.order;
    child.culled = node.culled;
    child.map = node.map;
    if (!charge(1)) return child;
    for (const IndexNode& c : node.children) {
        IndexNode mapped = mapToChild(c, name);
        // A site without specs and nothing below it adds nothing, now or deeper down.
        if (mapped.children.empty() && !mapped.stack->hasSpec(mapped.site)) continue;
        child.children.push_back(std::move(mapped));
    }
    return child;
}

IndexNode Composer::childPrimIndex(const IndexNode& parent, const std::string& name, int depth) {
    IndexNode node = mapToChild(parent, name);
    expandTree(node, depth);
    return node;
}

void Composer::expandTree(IndexNode& root, int depth) {
    Expansion expansion;
    Chain chain;
    visit(root, depth, chain, expansion);
    // The loop uses an index because a visit can append further specializes arcs to the list. The
    // chain is moved out first, before such an append could reallocate the list.
    for (size_t i = 0; i < expansion.deferred.size(); ++i) {
        Chain ancestors = std::move(expansion.deferred[i].second);
        visit(*expansion.deferred[i].first, depth, ancestors, expansion);
    }
}

// Nodes are visited in strength order, so the first place of a site is its strongest.
void Composer::visit(IndexNode& node, int depth, Chain& chain, Expansion& expansion) {
    const bool first = expansion.seen.emplace(node.stack, node.site).second;
    // A repeated site keeps what was carried below it from the parent prim, but neither its
    // own opinions nor its arcs: the stronger place has both.
    if (!first) node.culled = true;
    chain.push_back({node.stack, node.site, stripVariants(node.site)});
    if (first) addArcs(node, depth, chain);
    for (IndexNode& c : node.children) {
        if (c.arc == ArcKind::Specialize) {
            // The chain is copied because the caller's one shrinks again before the deferred
            // visit. The pointer stays valid because addArcs has finished with node.children by
            // now, and visiting a child changes only that child.
            expansion.deferred.emplace_back(&c, chain);
        } else {
            visit(c, depth, chain, expansion);
        }
    }
    chain.pop_back();
}

// Appends the arcs authored on this site to the children carried over from the parent prim, then
// sorts both together. Each list is composed over the whole stack, so a stronger layer can edit
// the arcs of a weaker one.
void Composer::addArcs(IndexNode& node, int depth, const Chain& chain) {
    if (exhausted_) return;
    const std::vector<const PrimSpec*> specs = specsAt(*node.stack, node.site);
    if (specs.empty()) return;
    const size_t carried = node.children.size();
    std::string mapped;
    const bool mappable = node.map->apply(stripVariants(node.site), mapped);
    const std::string where = "<" + (mappable ? mapped : node.site) + ">";

    auto classArcs = [&](ListOp<SdfPath> PrimSpec::*field, ArcKind kind) {
        const std::vector<SdfPath> paths = composeList(specs, field);
        for (size_t i = 0; i < paths.size(); ++i) {
            const std::string& target = paths[i].text();
            if (closesCycle(chain, node.stack, target)) {
                sink_(DiagnosticLevel::Error, std::string("Cycle: ") + where + " " +
                                                  arcName(kind) + " <" + target + ">, skipped.");
                continue;
            }
            IndexNode c;
            c.stack = node.stack;
            c.site = target;
            c.arc = kind;
            c.depth = depth;
            c.order = int(i);
            if (mappable) {
                // The class's own paths move to this prim, and the base keeps the node's mapping
                // for the rest: if /World/Ball inherits /Class, /Class/Geo becomes
                // /World/Ball/Geo, while /Looks/Red stays as it is under the identity map.
                auto map = std::make_shared<PathMap>();
                map->base = node.map;
                map->pairs.emplace_back(target, mapped);
                c.map = map;
            } else {
                c.map = node.map;
            }
            node.children.push_back(std::move(c));
        }
    };

    auto referenceArcs = [&](ListOp<Reference> PrimSpec::*field, ArcKind kind) {
        const std::vector<Reference> refs = composeList(specs, field);
        for (size_t i = 0; i < refs.size(); ++i) {
            const Reference& ref = refs[i];
            const LayerStack* target = node.stack;
            if (!ref.asset.authored.empty()) {
                target = ref.asset.resolved.empty() ? nullptr : openStack(ref.asset.resolved);
                if (!target) {
                    sink_(DiagnosticLevel::Warning, "Could not open @" + ref.asset.authored +
                                                        "@ for the " + arcName(kind) + " on " +
                                                        where + "; the arc is skipped.");
                    continue;
                }
            }
            std::string targetPath = ref.primPath.text();
            if (targetPath.empty()) {
                // The front layer is the stack's root, since loadStack adds it before the
                // sublayers; a default prim set only in a sublayer is not looked at.
                const Token& defaultPrim = target->layers.front()->layer->defaultPrim;
                if (defaultPrim.empty()) {
                    sink_(DiagnosticLevel::Warning,
                          "@" + target->identifier + "@ has no default prim for the " +
                              arcName(kind) + " on " + where + "; the arc is skipped.");
                    continue;
                }
                targetPath = "/" + defaultPrim.text;
            }
            if (!target->hasSpec(targetPath)) {
                sink_(DiagnosticLevel::Warning, "No prim <" + targetPath + "> in @" +
                                                    target->identifier + "@ for the " +
                                                    arcName(kind) + " on " + where + ".");
                continue;
            }
            // The map below needs a place on the stage to lead to, so a node without one gets no
            // references or payloads.
            if (!mappable) continue;
            if (closesCycle(chain, target, targetPath)) {
                sink_(DiagnosticLevel::Error, std::string("Cycle: ") + where + " " +
                                                  arcName(kind) + " @" + target->identifier +
                                                  "@<" + targetPath + ">, skipped.");
                continue;
            }
            IndexNode c;
            c.stack = target;
            c.site = targetPath;
            c.arc = kind;
            c.depth = depth;
            c.order = int(i);
            // Unlike a class arc's map, this one has no base, so paths outside the referenced prim
            // do not map: with /Asset brought in at /World/Chair, /Asset/Geo maps and /Looks does
            // not.
            auto map = std::make_shared<PathMap>();
            map->pairs.emplace_back(targetPath, mapped);
            c.map = map;
            node.children.push_back(std::move(c));
        }
    };

    classArcs(&PrimSpec::inherits, ArcKind::Inherit);

    // Variants: the selection comes from the strongest site on the way down that names one.
    const std::vector<std::string> sets = composeList(specs, &PrimSpec::variantSetNames);
    for (size_t i = 0; i < sets.size(); ++i) {
        // The chain runs from the prim's own site down to this node, so a selection in the
        // referencing scene wins over one in the asset. An empty selection also ends the search
        // and picks no variant, even if a weaker site names one.
        const std::string* selection = nullptr;
        auto findSelection = [&](const LayerStack* stack, const std::string& site) {
            for (const auto& layer : stack->layers) {
                const PrimSpec* s = layer->find(site);
                if (s && (selection = s->variantSelection(sets[i]))) return true;
            }
            return false;
        };
        bool found = false;
        for (const SiteRef& ref : chain) {
            if ((found = findSelection(ref.stack, ref.site))) break;
        }
        if (!found) findSelection(node.stack, node.site);
        if (!selection || selection->empty()) continue;
        const std::string site = node.site + "{" + sets[i] + "=" + *selection + "}";
        if (!node.stack->hasSpec(site)) continue;
        IndexNode c;
        c.stack = node.stack;
        c.site = site;
        c.arc = ArcKind::Variant;
        c.depth = depth;
        c.order = int(i);
        c.map = node.map;
        node.children.push_back(std::move(c));
    }

    referenceArcs(&PrimSpec::references, ArcKind::Reference);
    referenceArcs(&PrimSpec::payloads, ArcKind::Payload);
    classArcs(&PrimSpec::specializes, ArcKind::Specialize);

    // Carried nodes were charged in mapToChild, so only the new ones count here.
    if (!charge(node.children.size() - carried)) return;
    std::stable_sort(node.children.begin(), node.children.end(),
                     [](const IndexNode& a, const IndexNode& b) {
                         // Within one kind, the arc authored on the deeper prim is stronger: for
                         // /World/Chair, a reference on Chair (depth 2) comes before one carried
                         // from World (depth 1). Authored order decides between arcs of equal
                         // depth.
                         if (arcRank(a.arc) != arcRank(b.arc)) return arcRank(a.arc) < arcRank(b.arc);
                         if (a.depth != b.depth) return a.depth > b.depth;
                         return a.order < b.order;
                     });
}

// Lists a node's specs before those of its children, so a site is stronger than the arcs it
// authors. A culled node gives no specs itself, but the nodes below it are still read.
std::vector<Opinion> Composer::flatten(const IndexNode& root) {
    std::vector<Opinion> out;
    std::vector<const IndexNode*> deferred;
    std::function<void(const IndexNode&)> visit = [&](const IndexNode& n) {
        if (!n.culled) {
            for (const auto& layer : n.stack->layers) {
                if (const PrimSpec* s = layer->find(n.site)) out.push_back({s, n.map});
            }
        }
        for (const IndexNode& c : n.children) {
            // Specializes are weaker than every other arc, wherever they were authored.
            if (c.arc == ArcKind::Specialize) {
                deferred.push_back(&c);
            } else {
                visit(c);
            }
        }
    };
    visit(root);
    // The list can grow while it is read, since a deferred node may have specializes arcs of its
    // own.
    for (size_t i = 0; i < deferred.size(); ++i) visit(*deferred[i]);
    charge(out.size());
    return out;
}

}  // namespace hl::korvel_sdk::usd
