#pragma once

#include <cstdint>

#include "hl/export.h"
#include "hl/hashmap.h"
#include "hl/path.h"
#include "hl/string.h"
#include "import_builders.h"
#include "korvel_sdk/node.h"
#include "korvel_sdk/scene.h"
#include "korvel_sdk/scene_progress.h"
#include "mesh_hooks.h"
#include "texture_resolver.h"

struct aiScene;
struct aiNode;
struct aiMesh;
struct aiMaterial;
struct aiMetadata;
struct aiString;
struct aiTexture;

namespace hl::korvel_sdk::importers {

/// Marks an axis entry that the file does not have.
constexpr int32_t kMissingAxis = 0x7fffffff;

/// The record of one Assimp import, built by the dispatcher around one call of `read`.
struct HL_API AssimpImportContext {
    AssimpImportContext(hl::String path, Scene scene, Node* rootOut, SceneProgress* progress,
                        bool merge);

    /// 0 imported, 1 failed (logged), 2 Assimp threw while reading.
    int read();
    void reportProgress(hl::String text, double fraction);
    /// The node of that name when it has exactly that type (`existed` true), else a new one.
    Node findOrCreateNode(hl::String type, hl::String name, hl::String displayName, bool& existed);

    void analyzeNode(const aiNode* node);
    void readMeshes(const aiNode* node);
    void readCameras();
    /// The quick material of the mesh's aiMaterial, made once per import; empty for Assimp's
    /// default material and for a material that cannot be resolved.
    Node readMaterial(const aiMesh* mesh);
    /// The first material whose "aiName" metadata is that import name.
    Node findMaterialByImportName(const hl::String& name);
    /// The texture file the material names, searched as `TextureResolver` does; empty when it
    /// is nowhere. Logs once per name: a warning with the places tried when it is not found, an
    /// information line when it was found elsewhere than written.
    hl::String findTexture(const hl::String& file);
    /// The file of the texture that the model file holds under that name ("*N" or its own file
    /// name), written once per import into a folder of the import's own in the temporary folder;
    /// empty when the file holds no such texture or it could not be written (logged).
    hl::String embeddedTexture(const hl::String& name);
    /// Whether the texture file is a regular file; logs one warning naming the file when not
    /// (once per file and import), so that its material is made as for a missing file. Its
    /// pixels are decoded once, by the render, which takes a file that does not decode as
    /// missing (Scene::holdTextureImages).
    bool textureReadable(const hl::String& file);
    void readInstances(const aiNode* node, Node parent, uint64_t* counter);

    OptimizeMeshesFn optimizeMeshes = nullptr;
    SceneProgress* progress;
    bool merge;
    Node* rootOut;
    Scene scene;
    Node cameras;
    Node model;
    hl::String sourcePath;
    hl::Path path;
    hl::String dir;
    hl::String stem;
    hl::String ext;
    hl::String importKey;
    int32_t upAxis = kMissingAxis;
    int32_t upAxisSign = kMissingAxis;
    int32_t frontAxis = kMissingAxis;
    int32_t frontAxisSign = kMissingAxis;
    float unitScale = 1.0f;
    float filmWidth = 0, filmHeight = 0, aspectWidth = 0, aspectHeight = 0, focalLength = 0,
          focusDistance = 0;
    bool hasFilmWidth = false, hasFilmHeight = false, hasAspectWidth = false,
         hasAspectHeight = false, hasFocalLength = false, hasFocusDistance = false;
    const ::aiScene* aiScene = nullptr;
    uint32_t validMeshCount = 0;
    uint32_t nodeCount = 0;
    hl::ds::HashMap<const aiMesh*, Node> meshNodes;
    hl::ds::HashMap<const aiMesh*, uint64_t> rejectedMeshes;
    hl::ds::HashMap<const aiMaterial*, Node> materialNodes;
    TextureResolver textures;
    hl::ds::HashMap<const aiTexture*, hl::String> embeddedFiles;
    hl::ds::HashMap<hl::String, bool> readableTextures;
    hl::String embeddedFolder;  // made at the first embedded texture, held by the scene
};

/// The texture of the scene that a material names: "*N" for the N-th, else the one whose own
/// file name is the name's; null when there is none.
HL_API const aiTexture* embeddedTextureOf(const ::aiScene* scene, const char* name,
                                          unsigned& index);

/// The root's metadata entry that says, when the import made no mesh, what the file holds.
constexpr const char* kImportContentsKey = "importContents";
/// What a scene holds that is not a usable mesh: meshes of points or lines, meshes without
/// usable faces, cameras and lights; "Assimp read no geometry from it" first when it has no
/// mesh at all.
HL_API hl::String describeUnrenderable(const ::aiScene* scene);

/// The 8-character key every imported node name carries: of the path, or of the file stem when
/// KORVEL_IMPORT_RELATIVE is exactly "1".
/// The Assimp text, or the fallback when it is empty.
HL_API hl::String textOr(const aiString& text, const char* fallback);

HL_API hl::String importKeyOf(const hl::String& sourcePath, const hl::String& stem);

// Import names: "ai" + key + "_" + kind + an 8-character signature of the object's content, so
// that the same file asks for the same names on every import.
HL_API hl::String makeImportName(const hl::String& importKey, const char* kind,
                                 const hl::String& signature);
HL_API hl::String nameSignature(const hl::String& name);
HL_API hl::String meshSignature(const aiMesh* mesh);
HL_API hl::String nodeSignature(const aiNode* node);
HL_API hl::String materialSignature(const aiMaterial* material);

/// The AI_INT32 (AI_FLOAT or AI_DOUBLE) entry of that exact key, or the default.
HL_API int32_t metaInt(const aiMetadata* meta, const char* key, int32_t fallback);
HL_API float metaFloat(const aiMetadata* meta, const char* key, float fallback);

/// R × S: the turn that brings the file's up axis to the engine's, times the unit scale.
HL_API Mat4 rootMatrix(int32_t upAxis, int32_t upAxisSign, int32_t frontAxis, int32_t frontAxisSign,
                       double unitScale, const hl::String& ext);
/// The Assimp node's world matrix (its root's matrix included) for row vectors.
HL_API Mat4 nodeWorldMatrix(const aiNode* node);
HL_API Mat4 transposeMatrix(const Mat4& m);

/// Has faces and vertices and is made of triangles or polygons.
HL_API bool isSurfaceMesh(const aiMesh* mesh);
/// The scene's mesh of that index, or null.
HL_API const aiMesh* sceneMesh(const ::aiScene* scene, unsigned index);

/// Each of r, g and b clamped to [0, 1], alpha 1.
HL_API hl::math::RgbaT<double> clampedRgba(double r, double g, double b);

/// The reason a mesh cannot be imported, or empty when it can.
HL_API hl::String checkAiMesh(const aiMesh* mesh, const hl::String& text);

/// A mesh's faces by their corner count: points (1), lines (2), triangles and quads, and more.
struct FaceCounts {
    unsigned points = 0, lines = 0, surfaces = 0, ngons = 0;
};
HL_API FaceCounts countFaces(const aiMesh* mesh);
/// Whether a mesh below the node has faces other than triangles and quads.
HL_API bool needsTriangulation(const aiScene* scene, const aiNode* node);

/// Normals for a surface mesh that has none: each corner gets the mean of the unit normals of
/// the faces around its position (corners in one cell of a grid 1e-4 of the mesh's size wide
/// share a position) that lie within `creaseDegrees` of its own face's normal; a corner of a
/// face without area takes the mean of all faces around it. Every corner of a face gets a
/// finite unit normal. Time and memory linear in the mesh. False, and nothing changed, for a
/// mesh that has normals or no surface.
HL_API bool generateNormals(aiMesh* mesh, float creaseDegrees);

/// Faces of more corners than this are not handed to Assimp's triangulation, whose time grows
/// with the square of a face's corners.
constexpr unsigned kMaxClippedCorners = 4096;
/// Turns each face of more than `kMaxClippedCorners` corners into a fan of triangles when it is
/// convex, and leaves it out with a warning naming the mesh, the face and its corner count
/// otherwise. Returns the number of such faces.
HL_API unsigned splitLargeFaces(aiMesh* mesh);

}  // namespace hl::korvel_sdk::importers
