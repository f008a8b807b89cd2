#pragma once

#include <deque>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "hl/export.h"
#include "korvel_sdk/usd/compose.h"
#include "korvel_sdk/usd/prim.h"

namespace hl::korvel_sdk::usd {

/// What composition settled for one prim.
struct PrimData {
    SdfPath path;
    std::string name;
    const PrimData* parent = nullptr;
    std::vector<Opinion> opinions;  // strongest first
    Specifier specifier = Specifier::Over;
    Token typeName;
    bool active = true;
    bool defined = false;
    bool abstract = false;
    std::vector<Token> apiSchemas;
    std::vector<const PrimData*> children;
    const PrimData* prototype = nullptr;
    bool isPrototype = false;
};

/// Everything a stage owns; prims point into it.
struct StageData {
    StageData(LayerLoader loader, ComposeReport sink, size_t maxComposeWork)
        : composer(std::move(loader), std::move(sink), maxComposeWork) {}

    Composer composer;
    const LayerStack* root = nullptr;
    std::deque<PrimData> prims;
    std::unordered_map<std::string, const PrimData*> byPath;
    const PrimData* pseudoRoot = nullptr;
    std::vector<const PrimData*> prototypes;
    std::unordered_map<std::string, const PrimData*> prototypeByKey;
};

/// The prim at an absolute path of the stage that `data` belongs to; invalid when none.
HL_API Prim findPrim(const StageData* data, const SdfPath& path);

/// A composed stage: the root layer, its sublayers and every layer their arcs reach, read as
/// one namespace. Payloads load with it.
class HL_API Stage {
public:
    ~Stage();

    /// Opens the file at `path` (a text layer, or a package holding one) and composes it with
    /// the layers its sublayers and arcs reach; null when the root layer cannot be read or the
    /// composition needs more than `Composer::kMaxComposeWork` steps (one error diagnostic).
    /// Problems found while composing are USD diagnostics (warnings and errors); the arcs
    /// they concern are skipped.
    static std::unique_ptr<Stage> open(const std::string& path);
    /// Composes the layer `rootIdentifier` with every layer its sublayers and arcs reach, each
    /// opened through `loader`; null when the root layer cannot be opened or the composition
    /// needs more than `maxComposeWork` steps. Problems found while composing go to `sink` as
    /// warnings and errors; the arcs they concern are skipped.
    static std::unique_ptr<Stage> open(const std::string& rootIdentifier, LayerLoader loader,
                                       ComposeReport sink,
                                       size_t maxComposeWork = Composer::kMaxComposeWork);

    Prim pseudoRoot() const;
    /// The prototypes of instanced prims, "/__Prototype_1" first.
    std::vector<Prim> prototypes() const;
    /// The root prim that the root layer names as default; invalid when none.
    Prim defaultPrim() const;
    /// The prim at an absolute path, prototypes and their descendants included.
    Prim primAtPath(const SdfPath& path) const;
    /// Nothing is released early: the stage's memory goes with the stage.
    void unload(const SdfPath&) {}

    /// The root layer's up axis, "Y" when not authored.
    std::string upAxis() const;
    /// The root layer's meters per unit, 0.01 when not authored.
    double metersPerUnit() const;
    /// The root layer's render settings prim path; empty when not authored.
    SdfPath renderSettingsPath() const;

    const Layer& rootLayer() const;
    const StageData& data() const { return *data_; }

private:
    Stage() = default;
    std::unique_ptr<StageData> data_;
};

}  // namespace hl::korvel_sdk::usd
