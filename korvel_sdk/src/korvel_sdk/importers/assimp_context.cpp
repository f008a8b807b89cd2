/*
 * Sets up the state of one Assimp import and derives node names from the imported content. A name
 * joins a key for the source file with a signature hashed from the mesh, node, material or name,
 * so importing unchanged data again gives the same name and findOrCreateNode can find the existing
 * node. The remaining helpers read Assimp metadata, strings and meshes with fallbacks for absent
 * data.
 */
#include "assimp_context.h"

#include <assimp/material.h>
#include <assimp/mesh.h>
#include <assimp/metadata.h>
#include <assimp/scene.h>

#include <string_view>

#include "hl/hash.h"
#include "hl/os.h"

namespace hl::korvel_sdk::importers {

namespace {

constexpr uint64_t kGolden = 0x9e3779b9ull;

// The result depends on the order of the calls, so reordering the combine steps in a signature
// changes the generated names.
uint64_t combine(uint64_t seed, uint64_t v) {
    return seed ^ (v + kGolden + (seed << 6) + (seed >> 2));
}

// Shortening keeps names compact at the price of uniqueness: two hashes whose texts share their
// first eight characters give the same result.
hl::String first8(uint64_t v) { return hl::String::format(v).substring(0, 8); }

uint64_t hashOf(const hl::String& text) { return text.hash(); }
uint64_t hashOf(uint64_t v) { return hl::String::format(v).hash(); }

}  // namespace

hl::String importKeyOf(const hl::String& sourcePath, const hl::String& stem) {
    // With the variable set to 1 the key depends on the file stem alone, so it survives moving the
    // file to another folder, but files with equal stems in different folders share a key.
    if (hl::os::getEnv(hl::String("KORVEL_IMPORT_RELATIVE")) == hl::String("1"))
        return first8(stem.hash());
    return first8(sourcePath.hash());
}

AssimpImportContext::AssimpImportContext(hl::String path_, Scene scene_, Node* rootOut_,
                                         SceneProgress* progress_, bool merge_)
    : progress(progress_),
      merge(merge_),
      rootOut(rootOut_),
      scene(scene_),
      sourcePath(path_),
      path(path_, true),
      textures(hl::Path(path_, true).dir()) {
    dir = path.dir();
    stem = path.file(false);
    ext = path.ext(true);
    // importKeyOf may use stem, so stem has to be filled in before this call.
    importKey = importKeyOf(sourcePath, stem);
    optimizeMeshes = findMeshHooks().optimizeMeshes;
}

void AssimpImportContext::reportProgress(hl::String text, double fraction) {
    if (progress) progress->onProgress(text, fraction);
}

Node AssimpImportContext::findOrCreateNode(hl::String type, hl::String name, hl::String displayName,
                                           bool& existed) {
    Node found = scene.findNode(name);
    // A node with the right name but another type is not reused; control goes on to createNode
    // with the same name.
    if (found && found.type() == type) {
        existed = true;
        return found;
    }
    existed = false;
    return scene.createNode(type, name, displayName);
}

// Key 12345678, kind mesh and signature 87654321 give ai12345678_mesh87654321.
hl::String makeImportName(const hl::String& importKey, const char* kind,
                          const hl::String& signature) {
    return hl::String::format("ai%s_%s%s", importKey.buf(), kind, signature.buf());
}

hl::String nameSignature(const hl::String& name) { return first8(hashOf(name) + kGolden); }

// Vertex positions are not part of the signature: two meshes with equal name, primitive types and
// counts get the same one, and moving vertices does not change it.
hl::String meshSignature(const aiMesh* mesh) {
    // Adding kGolden equals combine with a seed of 0.
    uint64_t h = hashOf(hl::String(mesh->mName.C_Str())) + kGolden;
    h = combine(h, hashOf(uint64_t(mesh->mPrimitiveTypes)));
    h = combine(h, hashOf(uint64_t(mesh->mNumVertices)));
    h = combine(h, hashOf(uint64_t(mesh->mNumFaces)));
    return first8(h);
}

hl::String nodeSignature(const aiNode* node) {
    // Column by column of Assimp's matrix, widened to double.
    hl::String matrix;
    const aiMatrix4x4& m = node->mTransformation;
    for (unsigned c = 0; c < 4; ++c)
        for (unsigned r = 0; r < 4; ++r) {
            // The separator keeps neighbouring numbers apart, so 1 and 23 do not give the same
            // text as 12 and 3.
            if (!matrix.isEmpty()) matrix += " ";
            matrix += hl::String::format(double(m[r][c]));
        }
    uint64_t h = hashOf(hl::String(node->mName.C_Str())) + kGolden;
    h = combine(h, hashOf(matrix));
    h = combine(h, hashOf(uint64_t(node->mNumChildren)));
    h = combine(h, hashOf(uint64_t(node->mNumMeshes)));
    return first8(h);
}

hl::String materialSignature(const aiMaterial* material) {
    aiString name;
    // If the material has no name, the string stays empty and the signature rests on the
    // properties.
    aiGetMaterialString(material, "?mat.name", 0, 0, &name);
    uint64_t h = hashOf(hl::String(name.C_Str())) + kGolden;
    h = combine(h, hashOf(uint64_t(material->mNumProperties)));
    for (unsigned k = 0; k < material->mNumProperties; ++k) {
        const aiMaterialProperty* p = material->mProperties[k];
        // Properties without data are skipped here but still count in mNumProperties above. For
        // the others the raw bytes are hashed, not the keys.
        if (!p || !p->mData || p->mDataLength == 0) continue;
        h = combine(h, hl::hash(p->mData, p->mDataLength));
    }
    return first8(h);
}

namespace {

const aiMetadataEntry* metaEntry(const aiMetadata* meta, const char* key) {
    if (!meta) return nullptr;
    for (unsigned k = 0; k < meta->mNumProperties; ++k)
        if (std::string_view(meta->mKeys[k].C_Str()) == key) return &meta->mValues[k];
    return nullptr;
}

}  // namespace

int32_t metaInt(const aiMetadata* meta, const char* key, int32_t fallback) {
    const aiMetadataEntry* e = metaEntry(meta, key);
    // The stored type must be exactly a 32-bit integer, because the cast below reads the raw data
    // as one.
    if (!e || e->mType != AI_INT32 || !e->mData) return fallback;
    return *static_cast<const int32_t*>(e->mData);
}

float metaFloat(const aiMetadata* meta, const char* key, float fallback) {
    const aiMetadataEntry* e = metaEntry(meta, key);
    if (!e || !e->mData) return fallback;
    if (e->mType == AI_FLOAT) return *static_cast<const float*>(e->mData);
    // A double is narrowed to float; integer entries are not converted and give the fallback.
    if (e->mType == AI_DOUBLE) return float(*static_cast<const double*>(e->mData));
    return fallback;
}

hl::String textOr(const aiString& text, const char* fallback) {
    return text.length ? hl::String(text.C_Str()) : hl::String(fallback);
}

bool isSurfaceMesh(const aiMesh* mesh) {
    // mPrimitiveTypes is a set of bits, so a mesh mixing triangles and lines passes, while one of
    // just points or lines does not.
    return mesh && mesh->mFaces && mesh->mNumFaces && mesh->mVertices && mesh->mNumVertices &&
           (mesh->mPrimitiveTypes & (aiPrimitiveType_TRIANGLE | aiPrimitiveType_POLYGON));
}

// Returns null for a missing scene or an index out of range, which isSurfaceMesh accepts and
// answers with false.
const aiMesh* sceneMesh(const ::aiScene* scene, unsigned index) {
    return scene && scene->mMeshes && index < scene->mNumMeshes ? scene->mMeshes[index] : nullptr;
}

}  // namespace hl::korvel_sdk::importers
