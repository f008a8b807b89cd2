/*
 * Lets tests compose stages from layers built in memory, with no files on disk. A test adds layers
 * by name, fills them through the returned references and opens one as the root; the stage then
 * asks the same map for the layers it needs and reports into the warning and error lists. Small
 * helpers build arcs and list ops and turn results into comparable values. A layer must be added
 * before an asset path to it is made, or that path stays unresolved.
 */
#pragma once

// In-memory layers for the stage tests: files by name, the diagnostics a stage reports.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "korvel_sdk/usd/layer.h"
#include "korvel_sdk/usd/stage.h"

namespace hl::korvel_sdk::usd::test {

struct Files {
    std::map<std::string, std::shared_ptr<Layer>> layers;
    std::vector<std::string> warnings, errors;

    /// A new layer named `name` (also its identifier).
    Layer& add(const std::string& name) {
        auto layer = std::make_shared<Layer>();
        layer->identifier = name;
        // Adding a name twice replaces the map's entry, so later opens see the new layer.
        layers[name] = layer;
        return *layer;
    }

    std::unique_ptr<Stage> open(const std::string& root,
                                size_t maxComposeWork = Composer::kMaxComposeWork) {
        return Stage::open(
            root,
            [this](const std::string& id) -> std::shared_ptr<const Layer> {
                auto it = layers.find(id);
                // An unknown identifier gives a null layer, which is how a test stands in for a
                // missing file.
                return it == layers.end() ? nullptr : it->second;
            },
            [this](DiagnosticLevel level, const std::string& text) {
                (level == DiagnosticLevel::Warning ? warnings : errors).push_back(text);
            },
            maxComposeWork);
    }
};

/// An asset path as the reader leaves it: resolved when the file is known.
inline AssetPath asset(const Files& files, const std::string& name) {
    return {name, files.layers.count(name) ? name : std::string()};
}

inline Reference ref(const AssetPath& asset, const std::string& primPath = {}) {
    Reference r;
    r.asset = asset;
    r.primPath = SdfPath(primPath);
    return r;
}

template <class T>
ListOp<T> prepend(std::vector<T> items) {
    ListOp<T> op;
    op.prependedItems = std::move(items);
    return op;
}

// Makes an explicit list, which replaces weaker opinions, whereas prepend merges with them.
inline ListOp<SdfPath> paths(std::vector<std::string> texts) {
    ListOp<SdfPath> op;
    op.isExplicit = true;
    for (auto& t : texts) op.explicitItems.emplace_back(t);
    return op;
}

inline std::vector<std::string> texts(const std::vector<SdfPath>& list) {
    std::vector<std::string> out;
    for (const SdfPath& p : list) out.push_back(p.text());
    return out;
}

// Returns the fallback when the read fails, so pass a distinctive one where T's default could be a
// real result.
template <class T>
T read(const Stage& stage, const std::string& prim, const std::string& attr, T fallback = {}) {
    T value = fallback;
    stage.primAtPath(SdfPath(prim)).attribute(attr).get(value);
    return value;
}

}  // namespace hl::korvel_sdk::usd::test
