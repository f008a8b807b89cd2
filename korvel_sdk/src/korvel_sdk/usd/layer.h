#pragma once

// One USD layer as authored: its metadata and a tree of prim specs with their properties. The
// text reader fills it; the stage composes several of them. Everything is plain data, so tests
// build layers in memory with the add* helpers.

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hl/export.h"
#include "korvel_sdk/usd/usd_value.h"

namespace hl::korvel_sdk::usd {

enum class Specifier { Def, Over, Class };

enum class Variability { Varying, Uniform };

/// A list edit as authored: either an explicit list, or the edits to a weaker list (items
/// deleted, added, prepended, appended, and an order to apply). "None" is an explicit empty list.
template <class T>
struct ListOp {
    bool isExplicit = false;
    std::vector<T> explicitItems;
    std::vector<T> addedItems;
    std::vector<T> prependedItems;
    std::vector<T> appendedItems;
    std::vector<T> deletedItems;
    std::vector<T> orderedItems;

    /// True when nothing was authored.
    bool empty() const {
        return !isExplicit && addedItems.empty() && prependedItems.empty() &&
               appendedItems.empty() && deletedItems.empty() && orderedItems.empty();
    }

    /// Applies the edits to a list composed from weaker opinions: an explicit list replaces it;
    /// otherwise deleted items go, added items not yet present go to the end, prepended and
    /// appended items move to the front and back (in their authored order), and the listed order
    /// is applied to the items it names.
    void applyTo(std::vector<T>& items) const {
        if (isExplicit) {
            items = explicitItems;
            return;
        }
        auto contains = [](const std::vector<T>& list, const T& x) {
            for (const T& y : list)
                if (y == x) return true;
            return false;
        };
        auto removeAll = [&](const std::vector<T>& which) {
            std::vector<T> kept;
            for (T& x : items)
                if (!contains(which, x)) kept.push_back(std::move(x));
            items = std::move(kept);
        };
        removeAll(deletedItems);
        for (const T& x : addedItems)
            if (!contains(items, x)) items.push_back(x);
        if (!prependedItems.empty()) {
            removeAll(prependedItems);
            std::vector<T> front;
            for (const T& x : prependedItems)
                if (!contains(front, x)) front.push_back(x);
            items.insert(items.begin(), front.begin(), front.end());
        }
        if (!appendedItems.empty()) {
            removeAll(appendedItems);
            for (const T& x : appendedItems)
                if (!contains(items, x)) items.push_back(x);
        }
        if (!orderedItems.empty()) {
            // Items named by the order take its sequence, in the slots where the first of them
            // stood; the others keep their places around them.
            std::vector<T> ordered, rest;
            for (const T& x : orderedItems)
                if (contains(items, x) && !contains(ordered, x)) ordered.push_back(x);
            size_t firstSlot = items.size();
            for (size_t i = 0; i < items.size(); ++i)
                if (contains(ordered, items[i])) {
                    firstSlot = std::min(firstSlot, i);
                } else {
                    rest.push_back(items[i]);
                }
            size_t before = 0;
            for (size_t i = 0; i < firstSlot; ++i)
                if (!contains(ordered, items[i])) ++before;
            items.assign(rest.begin(), rest.begin() + before);
            items.insert(items.end(), ordered.begin(), ordered.end());
            items.insert(items.end(), rest.begin() + before, rest.end());
        }
    }

    friend bool operator==(const ListOp& a, const ListOp& b) {
        return a.isExplicit == b.isExplicit && a.explicitItems == b.explicitItems &&
               a.addedItems == b.addedItems && a.prependedItems == b.prependedItems &&
               a.appendedItems == b.appendedItems && a.deletedItems == b.deletedItems &&
               a.orderedItems == b.orderedItems;
    }
};

/// A reference or payload arc: an asset (empty for an internal reference) and the prim path in
/// it (empty for the target layer's default prim). Layer offsets are read and ignored.
struct Reference {
    AssetPath asset;
    SdfPath primPath;
    Dictionary customData;

    friend bool operator==(const Reference& a, const Reference& b) {
        return a.asset == b.asset && a.primPath == b.primPath;
    }
};

using Payload = Reference;

/// One time sample; a block ("None") is a Value holding ValueBlock.
struct TimeSample {
    double time = 0.0;
    Value value;
};

struct AttributeSpec {
    std::string name;  ///< namespaced name as authored ("primvars:st", "xformOp:translate")
    Token typeName;    ///< as authored, with "[]" for arrays ("point3f[]", "color3f")
    bool custom = false;
    Variability variability = Variability::Varying;
    Value defaultValue;                   ///< empty when no default was authored
    std::vector<TimeSample> timeSamples;  ///< in increasing time order
    ListOp<SdfPath> connections;          ///< absolute property paths
    Token interpolation;                  ///< empty when not authored
    std::optional<int> elementSize;
    Dictionary customData;
    Token colorSpace;
    std::string doc;
    Dictionary otherMetadata;  ///< keys the readers do not use, kept as read

    bool isArrayType() const {
        return typeName.text.size() > 2 &&
               typeName.text.compare(typeName.text.size() - 2, 2, "[]") == 0;
    }
};

struct RelationshipSpec {
    std::string name;
    bool custom = false;
    Variability variability = Variability::Uniform;
    ListOp<SdfPath> targets;  ///< absolute paths
    Dictionary customData;
    std::string doc;
    Dictionary otherMetadata;
};

struct PrimSpec;

/// A variant set: its name and its variants, each a prim-like body (metadata, properties,
/// children) whose name is the variant's name and whose path is the owning prim's.
struct HL_API VariantSetSpec {
    std::string name;
    std::vector<PrimSpec> variants;

    const PrimSpec* variant(std::string_view variantName) const;
};

struct HL_API PrimSpec {
    Specifier specifier = Specifier::Over;
    Token typeName;  ///< empty for a typeless prim
    std::string name;
    SdfPath path;  ///< absolute; "/" for the pseudo root

    // Prim metadata.
    std::optional<bool> active;
    std::optional<bool> instanceable;
    std::optional<bool> hidden;
    Token kind;
    ListOp<Token> apiSchemas;
    ListOp<Reference> references;
    ListOp<Payload> payloads;
    ListOp<SdfPath> inherits;
    ListOp<SdfPath> specializes;
    ListOp<std::string> variantSetNames;  ///< the "variantSets" metadata
    /// The "variants" metadata: variant set name to selected variant, in authored order.
    std::vector<std::pair<std::string, std::string>> variantSelections;
    Dictionary customData;
    Dictionary assetInfo;
    std::string doc;
    Dictionary otherMetadata;  ///< keys the readers do not use, kept as read

    std::vector<VariantSetSpec> variantSets;
    std::vector<AttributeSpec> attributes;  ///< in authored order
    std::vector<RelationshipSpec> relationships;
    std::vector<PrimSpec> children;  ///< in authored order

    const PrimSpec* child(std::string_view childName) const;
    const AttributeSpec* attribute(std::string_view attrName) const;
    const RelationshipSpec* relationship(std::string_view relName) const;
    const VariantSetSpec* variantSet(std::string_view setName) const;
    /// The selection authored for a variant set here; null when none.
    const std::string* variantSelection(std::string_view setName) const;

    // Building in memory (tests, and the reader). Each returns the new spec, which stays valid
    // until the next child is added to the same prim.
    PrimSpec& addChild(Specifier spec, std::string typeName, std::string childName);
    AttributeSpec& addAttribute(std::string attrName, std::string typeName, Value value = {});
    RelationshipSpec& addRelationship(std::string relName, std::vector<SdfPath> targets = {});
    VariantSetSpec& addVariantSet(std::string setName);
};

/// A layer: metadata and the pseudo root, whose children are the root prims.
struct HL_API Layer {
    /// What the layer was opened as: an absolute file path, or "archive.usdz[inner/path]" for
    /// a layer inside a package. Assets the layer authors resolve against it.
    std::string identifier;

    // Layer metadata; optional fields are empty when not authored.
    Token defaultPrim;
    Token upAxis;
    std::optional<double> metersPerUnit;
    std::vector<AssetPath> subLayers;  ///< strongest first; offsets are read and ignored
    std::string renderSettingsPrimPath;
    Dictionary customLayerData;
    std::string doc;
    std::optional<double> startTimeCode;
    std::optional<double> endTimeCode;
    std::optional<double> timeCodesPerSecond;
    std::optional<double> framesPerSecond;
    Dictionary otherMetadata;

    PrimSpec pseudoRoot;

    Layer();
    /// The prim spec at an absolute prim path (not looking into variants); null when absent.
    const PrimSpec* primAt(const SdfPath& path) const;
};

}  // namespace hl::korvel_sdk::usd
