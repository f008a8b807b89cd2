#pragma once

#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "korvel_sdk/usd/layer.h"

// Composition of layers into prims: layer stacks (a layer with its sublayers), the sites where a
// prim finds its opinions, and the tree of arcs that orders them by strength.
namespace hl::korvel_sdk::usd {

/// Opens a layer by its resolved identifier; null when it cannot be opened.
using LayerLoader = std::function<std::shared_ptr<const Layer>(const std::string& identifier)>;

enum class DiagnosticLevel { Warning, Error };
using ComposeReport = std::function<void(DiagnosticLevel, const std::string&)>;

/// One layer with every prim spec reachable by its site text: a prim path in which a selected
/// variant appears as "{set=variant}" after its prim ("/Asset{shape=ball}Geo").
struct IndexedLayer {
    std::shared_ptr<const Layer> layer;
    std::unordered_map<std::string, const PrimSpec*> specs;

    const PrimSpec* find(const std::string& site) const {
        auto it = specs.find(site);
        return it == specs.end() ? nullptr : it->second;
    }
};

/// A root layer and its sublayers, strongest first.
struct LayerStack {
    std::string identifier;
    std::vector<std::shared_ptr<IndexedLayer>> layers;

    bool hasSpec(const std::string& site) const;
};

/// Maps paths authored in one arc's namespace to the stage's: the longest source prefix that
/// holds a path decides. Paths no prefix holds do not map.
struct PathMap {
    std::vector<std::pair<std::string, std::string>> pairs;  // source prefix, target prefix
    /// Pairs that hold as well, shared rather than copied (an inherit keeps its parent's
    /// pairs); on equal prefixes the base's pair decides.
    std::shared_ptr<const PathMap> base;

    bool apply(const std::string& path, std::string& out) const;
};

enum class ArcKind { Root, Inherit, Variant, Reference, Payload, Specialize };

/// A site in the arc tree: the layer stack and site text it reads, how it was reached, and the
/// arcs found below it. Children stay sorted strongest first.
struct IndexNode {
    const LayerStack* stack = nullptr;
    std::string site;
    ArcKind arc = ArcKind::Root;
    int depth = 0;  // namespace depth of the prim that authored the arc
    int order = 0;  // authored order among arcs of one kind
    bool culled = false;  // the node's own specs are skipped (an instance's local opinions)
    std::shared_ptr<const PathMap> map;
    std::vector<IndexNode> children;
};

/// A prim spec with the map of the arc that reached it (shared: the arc tree goes once the
/// prim is composed).
struct Opinion {
    const PrimSpec* spec = nullptr;
    std::shared_ptr<const PathMap> map;
};

/// The site of a child prim below a site.
std::string childSite(const std::string& site, const std::string& name);
/// The prim path of a site: its variant selections removed.
std::string stripVariants(const std::string& site);
/// True when `path` is `prefix` or lies below it (a child prim or a property).
bool pathHasPrefix(const std::string& path, const std::string& prefix);

/// Builds layer stacks and arc trees for one stage; keeps every layer it opened.
///
/// Within one prim's tree each site (layer stack and site text) is expanded once, at its
/// strongest place: a weaker arc to a site already in the tree adds no opinion that the
/// stronger one lacks, so it stays as a culled leaf. A file whose classes each inherit two
/// others therefore grows its trees with its size, not with two to the power of its depth.
/// All the work of one stage (tree nodes, carried nodes and flattened opinions) is counted
/// against `kMaxComposeWork`; past it the composer stops adding arcs and reports one error.
class Composer {
public:
    /// The most tree nodes and opinions one stage may compose.
    static constexpr size_t kMaxComposeWork = 20'000'000;

    /// `maxWork` lowers the limit (for tests).
    Composer(LayerLoader loader, ComposeReport sink, size_t maxWork = kMaxComposeWork);

    /// The stack of a root layer (sublayers loaded); null when the root cannot be opened.
    const LayerStack* openStack(const std::string& identifier);

    /// The arc tree of a root prim of the stack.
    IndexNode rootPrimIndex(const LayerStack* root, const std::string& path);
    /// The arc tree of a child prim, from its parent's tree; `depth` is the child's
    /// namespace depth.
    IndexNode childPrimIndex(const IndexNode& parent, const std::string& name, int depth);

    /// The map that leaves every path as it is (the root layer stack's own namespace).
    const std::shared_ptr<const PathMap>& identityMap() const { return identity_; }

    /// The opinions of a tree, strongest first (specializes arcs after all others); counted
    /// against the work limit.
    std::vector<Opinion> flatten(const IndexNode& root);

    /// True once the stage's work passed its limit (reported once as an error); the
    /// trees made since then lack arcs.
    bool exhausted() const { return exhausted_; }

private:
    struct SiteRef {
        const LayerStack* stack;
        std::string site;
        std::string path;  // the site without its variant selections
    };
    using Chain = std::vector<SiteRef>;
    struct Expansion;

    const LayerStack* loadStack(const std::string& identifier, std::vector<std::string>& chain);
    void addSublayers(LayerStack& stack, const std::shared_ptr<const Layer>& layer,
                      std::vector<std::string>& chain);
    void expandTree(IndexNode& root, int depth);
    void visit(IndexNode& node, int depth, Chain& chain, Expansion& expansion);
    void addArcs(IndexNode& node, int depth, const Chain& chain);
    bool closesCycle(const Chain& chain, const LayerStack* stack, const std::string& site) const;
    IndexNode mapToChild(const IndexNode& node, const std::string& name);
    bool charge(size_t amount);

    LayerLoader loader_;
    ComposeReport sink_;
    std::vector<std::unique_ptr<LayerStack>> stacks_;
    // Stacks by the identifier asked for and by the identifier the layer reports (a relative
    // path and its absolute form name one stack).
    std::unordered_map<std::string, const LayerStack*> stacksById_;
    std::unordered_map<std::string, std::shared_ptr<IndexedLayer>> layers_;
    std::shared_ptr<const PathMap> identity_;
    size_t maxWork_;
    size_t work_ = 0;
    bool exhausted_ = false;
};

}  // namespace hl::korvel_sdk::usd
