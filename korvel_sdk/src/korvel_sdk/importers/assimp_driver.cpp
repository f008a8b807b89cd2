// The Assimp import: read the file, derive the root transform from its axis and unit metadata,
// then the check, camera, mesh and instance passes below a root with two containers.
#include <assimp/config.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <assimp/Importer.hpp>
#include <cmath>

#include "assimp_context.h"
#include "hl/log.h"
#include "hl/string_vector.h"
#include "import_builders.h"
#include "korvel_sdk/matrix.h"

namespace hl::korvel_sdk::importers {

namespace {

// Normals are not Assimp's to make: with a crease angle its smoothing searches the mesh once per
// vertex, which grows faster than the mesh. `generateNormals` makes them after these steps,
// where Assimp's smoothing ran too (after the meshes are joined, before the triangulation).
constexpr unsigned kBaseFlags = aiProcess_RemoveRedundantMaterials | aiProcess_OptimizeMeshes;

// Generated normals smooth only faces within this angle of each other: a box's 90 degree edges
// stay hard, while the faces around a vertex of the coarsest sphere, an icosahedron (70.5
// degrees apart), still share one normal.
constexpr float kCreaseAngleDegrees = 80.0f;

hl::String counted(unsigned n, const char* one, const char* many) {
    return hl::String::format("%u %s", n, n == 1 ? one : many);
}

}  // namespace

hl::String describeUnrenderable(const ::aiScene* scene) {
    if (!scene) return hl::String();
    unsigned points = 0, lines = 0, unusable = 0;
    for (unsigned k = 0; k < scene->mNumMeshes; ++k) {
        const aiMesh* mesh = scene->mMeshes ? scene->mMeshes[k] : nullptr;
        if (!mesh) continue;
        if (isSurfaceMesh(mesh))
            ++unusable;
        else if (mesh->mPrimitiveTypes & aiPrimitiveType_LINE)
            ++lines;
        else if (mesh->mPrimitiveTypes & aiPrimitiveType_POINT)
            ++points;
        else
            ++unusable;
    }
    hl::StringVector parts;
    if (points) parts.push_back(counted(points, "mesh of points", "meshes of points"));
    if (lines) parts.push_back(counted(lines, "mesh of lines", "meshes of lines"));
    if (unusable) parts.push_back(counted(unusable, "mesh without usable faces",
                                          "meshes without usable faces"));
    if (scene->mNumCameras) parts.push_back(counted(scene->mNumCameras, "camera", "cameras"));
    if (scene->mNumLights) parts.push_back(counted(scene->mNumLights, "light", "lights"));
    if (scene->mNumMeshes > 0) return parts.join(", ");
    const hl::String none("Assimp read no geometry from it");
    return parts.empty() ? none : none + ", only " + parts.join(", ");
}

Mat4 rootMatrix(int32_t upAxis, int32_t upAxisSign, int32_t frontAxis, int32_t frontAxisSign,
                double unitScale, const hl::String& ext) {
    Mat4 r = Mat4::identity();
    if (upAxis == 1 && upAxisSign == 1 && frontAxis == 2 && frontAxisSign == 1) {
        r = Mat4{{1, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1}};
    } else if ((ext.compareNoCase(hl::String(".obj")) == 0 ||
                ext.compareNoCase(hl::String(".stl")) == 0) &&
               upAxis == kMissingAxis) {
        // The double nearest cos 90°, kept as it is rather than rounded to 0.
        const double c = 6.123233995736766e-17;
        r = Mat4{{1, 0, 0, 0, 0, c, 1, 0, 0, -1, c, 0, 0, 0, 0, 1}};
    }
    Mat4 s = Mat4::identity();
    s(0, 0) = s(1, 1) = s(2, 2) = unitScale;
    return r * s;
}

int AssimpImportContext::read() {
    const SceneQuietGuard quiet(scene);
    if (sourcePath.isEmpty()) {
        hl::logError("path is empty.");
        return 1;
    }
    if (!path.isFile()) {
        hl::logError("path does not exist.");
        return 1;
    }

    Assimp::Importer importer;
    // A file without meshes would get a stand-in mesh drawn from its node tree.
    importer.SetPropertyBool(AI_CONFIG_IMPORT_NO_SKELETON_MESHES, true);
    const hl::String canonical = path.canonical();
    // Every Assimp reader, Collada's too, gives texture coordinates with v = 0 at the image's
    // bottom row, as the renderer reads them: none is flipped.
    const unsigned flags = kBaseFlags;
    try {
        aiScene = importer.ReadFile(canonical.buf(), flags);
    } catch (...) {
        return 2;
    }
    if (!aiScene) {
        const char* error = importer.GetErrorString();
        hl::logError("Assimp failed to read '%s': %s", canonical.buf(),
                     error && *error ? error : "<no error specified>");
        return 1;
    }
    // The scene is the importer's until it goes, and these passes change it in place.
    auto* own = const_cast<::aiScene*>(aiScene);
    bool emptied = false;
    for (unsigned k = 0; own->mMeshes && k < own->mNumMeshes; ++k) {
        aiMesh* mesh = own->mMeshes[k];
        emptied |= splitLargeFaces(mesh) > 0 && mesh->mNumFaces == 0;
        generateNormals(mesh, kCreaseAngleDegrees);
    }
    if (needsTriangulation(aiScene, aiScene->mRootNode))
        aiScene = importer.ApplyPostProcessing(flags | aiProcess_Triangulate);
    if (!aiScene) {
        hl::logError("Assimp failed to read '%s': %s", canonical.buf(), importer.GetErrorString());
        return 1;
    }
    // A mesh that was nothing but faces too large to triangulate has had its one line.
    for (unsigned k = 0; emptied && aiScene->mMeshes && k < aiScene->mNumMeshes; ++k)
        if (aiScene->mMeshes[k] && aiScene->mMeshes[k]->mNumFaces == 0)
            rejectedMeshes.set(aiScene->mMeshes[k], 1);

    // No pass reads the file's lights: say how many the model loses.
    if (aiScene->mNumLights > 0)
        hl::logWarning("Skipping %u light%s of '%s': lights are not imported from this format.",
                       aiScene->mNumLights, aiScene->mNumLights == 1 ? "" : "s", canonical.buf());

    const aiMetadata* meta = aiScene->mMetaData;
    upAxis = metaInt(meta, "UpAxis", kMissingAxis);
    upAxisSign = metaInt(meta, "UpAxisSign", kMissingAxis);
    frontAxis = metaInt(meta, "FrontAxis", kMissingAxis);
    frontAxisSign = metaInt(meta, "FrontAxisSign", kMissingAxis);
    unitScale = metaFloat(meta, "UnitScaleFactor", 100.0f) * 0.01f;
    if (meta) {
        struct {
            const char* key;
            float* value;
            bool* found;
        } const optics[] = {
            {"FilmWidth", &filmWidth, &hasFilmWidth},
            {"FilmHeight", &filmHeight, &hasFilmHeight},
            {"AspectWidth", &aspectWidth, &hasAspectWidth},
            {"AspectHeight", &aspectHeight, &hasAspectHeight},
            {"FocalLength", &focalLength, &hasFocalLength},
            {"FocusDistance", &focusDistance, &hasFocusDistance},
        };
        for (const auto& o : optics) {
            const float v = metaFloat(meta, o.key, std::nanf(""));
            if (std::isnan(v)) continue;
            *o.value = v;
            *o.found = true;
        }
    }
    const Mat4 root =
        rootMatrix(upAxis, upAxisSign, frontAxis, frontAxisSign, double(unitScale), ext);

    reportProgress(hl::String("Analyze model..."), 0);
    analyzeNode(aiScene->mRootNode);

    hl::String rootName = (stem + ext).toSimpleCID(hl::String("unnamed"));
    *rootOut = scene.createNode(hl::String("xform"), rootName, stem + ext);
    cameras = scene.createNode(hl::String("xform"), hl::String("cameras"), hl::String("cameras"));
    model = scene.createNode(hl::String("xform"), hl::String("model"), hl::String("model"));
    cameras.parentTo(*rootOut);
    model.parentTo(*rootOut);
    firstStep(*rootOut, "xform").set(root);
    firstStep(model, "xform").set(Mat4::identity());

    reportProgress(hl::String("Import cameras..."), 0);
    readCameras();

    reportProgress(hl::String("Import meshes..."), 0);
    readMeshes(aiScene->mRootNode);

    reportProgress(hl::String("Optimize meshes..."), 0);
    if (optimizeMeshes) {
        hl::ds::Vector<interfaces::INode*> list;
        for (auto& entry : meshNodes) list.push_back(entry.value.impl());
        if (!optimizeMeshes(list.data(), uint32_t(list.size())))
            hl::logError("Failed to optimize meshes");
    }

    reportProgress(hl::String("Import instances..."), 0);
    uint64_t counter = 0;
    readInstances(aiScene->mRootNode, model, &counter);

    // What the file held, for a front end that finds nothing to render.
    if (meshNodes.empty())
        rootOut->meta()
            .createInput(hl::String(kImportContentsKey), AttrType::String)
            .set(describeUnrenderable(aiScene));
    if (!merge) finishPlainImport(scene, *rootOut, false, cameras.children(-1));
    return 0;
}

}  // namespace hl::korvel_sdk::importers
