#pragma once

// The record of one USD import, handed to every USD reader, and the entry points of the walk,
// the scene texts and the asset pass that the driver runs.

#include <cfloat>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "hl/export.h"
#include "hl/hashmap.h"
#include "hl/path.h"
#include "hl/string.h"
#include "hl/string_vector.h"
#include "korvel_sdk/handle_vectors.h"
#include "korvel_sdk/importers/mesh_hooks.h"
#include "korvel_sdk/node.h"
#include "korvel_sdk/output.h"
#include "korvel_sdk/scene.h"
#include "korvel_sdk/scene_progress.h"
#include "korvel_sdk/usd/prim.h"
#include "korvel_sdk/usd/render_settings.h"
#include "korvel_sdk/usd/shading.h"
#include "korvel_sdk/usd/stage.h"
#include "korvel_sdk/usd/xform_cache.h"
#include "korvel_sdk/value_types.h"

namespace hl::korvel_sdk::importers {

struct PrimKsaNodes;
struct ShaderInputLink;

/// The container a prim's children hang under and the node its reader returned.
using PrimNodes = std::pair<Node, Node>;

/// What the walk hands a prim reader: the material in force from above, the prim's container
/// (its xform node; the parent node for a point instancer), the prim and its names.
struct PrimRead {
    Node inheritedMaterial;
    Node container;
    usd::Prim prim;
    hl::String name;
    hl::String displayName;
    hl::String nodePath;
};

/// One USD import: built by `impl::importUsd` around one call of `read`.
struct HL_API UsdImportContext {
    UsdImportContext(hl::String sourcePath, Scene scene, Node* rootOut, SceneProgress* progress,
                     bool mergeRead);
    ~UsdImportContext();
    UsdImportContext(const UsdImportContext&) = delete;
    UsdImportContext& operator=(const UsdImportContext&) = delete;

    /// The driver: 0 imported, 1 failed (logged).
    int read();
    /// Passes the text and fraction to the progress receiver, when there is one.
    void reportProgress(hl::String text, double fraction);
    /// True when `upAxis`, trimmed, is "Y" in either case.
    bool isYUp() const;
    /// The node of that name when it has exactly that type (`existed` true), else a new one; the
    /// display name is left empty when it equals the name.
    Node findOrCreateNode(hl::String type, hl::String name, hl::String displayName,
                          bool* existed = nullptr);

    // The analysis walk and the scene-text fragments of prims.
    void analyzePrim(const usd::Prim& prim);
    Node nodeFromKsa(const usd::Prim& prim, hl::String type);
    PrimKsaNodes readKsaNodes(const usd::Prim& prim, hl::StringVector types);

    /// The hierarchy walk from one prim: its container and its translated node.
    PrimNodes readPrim(Node inheritedMaterial, Node parent, const usd::Prim& prim);

    // Prim readers: each returns the node the walk links under the container (empty when the
    // prim gives none) and sets `existed` when that node was already in the scene.
    Node readMesh(const PrimRead& in, bool& existed);
    Node readCapsule(const PrimRead& in, bool& existed);
    Node readCube(const PrimRead& in, bool& existed);
    Node readCylinder(const PrimRead& in, bool& existed);
    Node readSphere(const PrimRead& in, bool& existed);
    /// Returns the plane's "_axis" xform, the plane below it.
    Node readPlane(const PrimRead& in, bool& existed);
    Node readPointInstancer(const PrimRead& in, bool& existed);

    // Materials: one node per Material prim, its shader network translated depth first.
    /// The material node of a Material prim, made once and kept in `materials`; null when none
    /// results. `handled` becomes true when the prim is a material, also without a node.
    Node readMaterial(const usd::Prim& prim, bool* handled = nullptr);
    /// The node a shader's output becomes, or null. `parent` is the node graph being descended
    /// (invalid outside one); `inputName` the consuming input's name (empty for a surface).
    Node translateShader(const usd::Prim& material, const usd::Prim& parent,
                         const usd::Connectable& shader, const hl::String& inputName);
    /// Reads the input into `value` (which holds the fallback) and translates its upstream
    /// shader; see ShaderInputLink.
    ShaderInputLink readShaderInput(const usd::Prim& material, const usd::Prim& parent,
                                    const usd::Connectable& shader, const hl::String& name,
                                    int& value);
    ShaderInputLink readShaderInput(const usd::Prim& material, const usd::Prim& parent,
                                    const usd::Connectable& shader, const hl::String& name,
                                    float& value);
    ShaderInputLink readShaderInput(const usd::Prim& material, const usd::Prim& parent,
                                    const usd::Connectable& shader, const hl::String& name,
                                    Rgba& value);
    ShaderInputLink readShaderInput(const usd::Prim& material, const usd::Prim& parent,
                                    const usd::Connectable& shader, const hl::String& name,
                                    Vec2& value);
    ShaderInputLink readShaderInput(const usd::Prim& material, const usd::Prim& parent,
                                    const usd::Connectable& shader, const hl::String& name,
                                    Vec3& value);
    ShaderInputLink readShaderInput(const usd::Prim& material, const usd::Prim& parent,
                                    const usd::Connectable& shader, const hl::String& name,
                                    Vec4& value);
    ShaderInputLink readShaderInput(const usd::Prim& material, const usd::Prim& parent,
                                    const usd::Connectable& shader, const hl::String& name,
                                    usd::AssetPath& value);
    ShaderInputLink readShaderInput(const usd::Prim& material, const usd::Prim& parent,
                                    const usd::Connectable& shader, const hl::String& name,
                                    usd::Token& value);

    OptimizeMeshFn optimizeMesh = nullptr;
    OptimizeMeshesFn optimizeMeshes = nullptr;
    bool mergeRead = false;
    double metersPerUnit = 1.0;
    hl::String upAxis = hl::String("Z");
    bool blenderGenerated = false;
    double primCount = 0;
    double primsDone = 0;
    SceneProgress* progress = nullptr;
    hl::String rootId;
    Node* rootOut = nullptr;
    Scene scene;
    // Shared by the light readers, made on first use.
    Node hiddenLightFlags;
    Node hiddenSphereLightFlags;
    Output lightsMultiplier;
    Output directionalLightsMultiplier;
    NodeVector cameras;
    NodeVector cameraXforms;
    /// Material nodes by the node path text of their prim.
    hl::ds::HashMap<hl::String, Node> materials;
    hl::String sourcePath;
    hl::Path path;
    hl::String dir;
    hl::String stem;
    hl::String ext;
    std::unique_ptr<usd::Stage> stage;
    usd::XformCache* xformCache = nullptr;
    usd::Prim defaultPrim;
    usd::RenderSettings renderSettings;
    /// Every read is at the earliest time: the stage is imported as a snapshot.
    double timeCode = -DBL_MAX;
    std::vector<usd::RenderProduct> renderProducts;
    hl::StringVector cameraPaths;
    /// Material binding purposes, most wanted first.
    hl::StringVector bindingPurposes;
    Scene defsScene;
    Scene scratchScene;
    hl::StringVector preProcessTexts;
    hl::StringVector postProcessTexts;
    /// The folder a usdz archive was extracted into; empty for other files.
    hl::String usdzFolder;
    /// That folder when it is the import's own, in the temporary folder: removed once no scene
    /// reads its files. Empty when the user chose where the files go.
    hl::String usdzTempFolder;
    /// The shader prims being translated, outermost first: a connection back to one of them
    /// is a cycle, and the chain is cut at a fixed depth.
    std::vector<const usd::PrimData*> shaderPath;
    /// The point instancers being read, outermost first: a prototype that reaches one of them
    /// again is a cycle, which is cut there.
    std::vector<const usd::PrimData*> instancerPath;
    /// The instancers of the cycles reported so far, so that each cycle is reported once.
    std::vector<const usd::PrimData*> instancerCycles;
    /// The instancers read (and analysed) so far: one reached again through other instancers
    /// is not read again, so that instancers sharing prototypes cost what the file holds
    /// rather than the number of routes to them.
    std::unordered_map<const usd::PrimData*, Node> instancersRead;
    std::unordered_set<const usd::PrimData*> instancersAnalyzed;
};

/// Substitutes the placeholders of each text and parses it into the scene (pre: before the
/// prims are read, else after).
HL_API void applyProcessData(UsdImportContext& context, Scene scene, bool pre,
                             const hl::StringVector& texts);
/// Re-points an inputPath node whose file is missing at a file of that name in the folders. A
/// node the import made (`imported`) whose file is found nowhere is left out of the render, as
/// the model importers leave out a missing texture: warned, its outputs disconnected (what read
/// it keeps its own value) and its path cleared. A node that was there before keeps its path.
HL_API void resolveInputPath(UsdImportContext& context, Node node, const hl::StringVector& folders,
                             bool imported = true);

}  // namespace hl::korvel_sdk::importers
