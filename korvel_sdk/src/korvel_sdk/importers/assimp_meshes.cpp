// Assimp meshes: the check, the triangulation test, the check pass and the mesh pass that makes
// one "mesh" node per usable aiMesh.
#include <assimp/scene.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "assimp_context.h"
#include "hl/bufref.h"
#include "hl/log.h"

namespace hl::korvel_sdk::importers {

namespace {

// Tested against mPrimitiveTypes, which is a mask: a mesh that mixes triangles with points or
// lines has several bits set. Assimp counts quads as polygons, so both bits matter for surfaces.
constexpr unsigned kTriangleBit = aiPrimitiveType_TRIANGLE;
constexpr unsigned kPolygonBit = aiPrimitiveType_POLYGON;

// Faces of one or two indices count as well, so a mesh of triangles plus a single line answers
// true.
bool hasNgon(const aiMesh* mesh) {
    for (unsigned f = 0; f < mesh->mNumFaces; ++f) {
        const unsigned n = mesh->mFaces[f].mNumIndices;
        if (n != 3 && n != 4) return true;
    }
    return false;
}

// Must accept the same faces that countFaces counts as surfaces: readMeshes sizes its polygon
// array by that count and fills it by this test, so a mismatch would write past the end.
bool isSurfaceFace(const aiFace& face) { return face.mNumIndices == 3 || face.mNumIndices == 4; }

// Works on the squared length, in double so that large or tiny float components neither overflow
// nor vanish when squared. The limit 1e-24 stands for a length of 1e-12, and a NaN or infinite
// component makes the sum fail isfinite.
bool usableNormal(const float* n) {
    const double l2 = double(n[0]) * n[0] + double(n[1]) * n[1] + double(n[2]) * n[2];
    return std::isfinite(l2) && l2 > 1e-24;
}

// A normal that is zero, not finite or too short to normalise shades black: it becomes the
// area-weighted mean of the normals of the faces around its vertex (a face's own normal when the
// vertex is its alone), or +z on a vertex whose faces have no area either.
unsigned repairNormals(const std::vector<uint32_t>& polygons, const std::vector<float>& points,
                       std::vector<float>& normals) {
    const size_t nv = normals.size() / 3;
    // Vertices no face uses keep their zeros: nothing shades with them.
    std::vector<uint8_t> bad(nv, 0);
    // Needs polygon indices below nv; checkAiMesh has refused meshes that break this.
    for (uint32_t v : polygons) bad[v] = 1;
    unsigned count = 0;
    // The flag changes meaning in this loop: it enters as "used by a polygon" and leaves as "needs
    // repair". Bad normals are zeroed because the faces are summed into them below, and a NaN left
    // there would survive the sum.
    for (size_t v = 0; v < nv; ++v) {
        if (!bad[v]) continue;
        bad[v] = 0;
        if (usableNormal(&normals[v * 3])) continue;
        bad[v] = 1;
        ++count;
        normals[v * 3 + 0] = normals[v * 3 + 1] = normals[v * 3 + 2] = 0.0f;
    }
    if (count == 0) return 0;
    auto at = [&](uint32_t v) {
        return aiVector3D(points[v * 3 + 0], points[v * 3 + 1], points[v * 3 + 2]);
    };
    for (size_t f = 0; f < polygons.size() / 4; ++f) {
        const uint32_t* q = &polygons[f * 4];
        // The cross product of the diagonals: twice the area along the normal, for a quad and
        // for a triangle (a, b, c, c) alike.
        const aiVector3D n = (at(q[2]) - at(q[0])) ^ (at(q[3]) - at(q[1]));
        for (unsigned c = 0; c < 4; ++c) {
            const uint32_t v = q[c];
            // A triangle is stored with its last corner twice, and without the second test that
            // corner would get the face's normal twice. For a = (0,0,0), b = (1,0,0), c = (0,1,0)
            // the diagonals (0,1,0) and (-1,1,0) give (0,0,1), added once to each of the three
            // vertices.
            if (!bad[v] || (c == 3 && q[3] == q[2])) continue;
            normals[v * 3 + 0] += float(n.x);
            normals[v * 3 + 1] += float(n.y);
            normals[v * 3 + 2] += float(n.z);
        }
    }
    for (size_t v = 0; v < nv; ++v) {
        if (!bad[v]) continue;
        float* n = &normals[v * 3];
        // The sum can also cancel out where faces of opposite winding share the vertex; that ends
        // at +z too.
        if (!usableNormal(n)) {
            n[0] = 0.0f, n[1] = 0.0f, n[2] = 1.0f;
            continue;
        }
        const float inv =
            float(1.0 / std::sqrt(double(n[0]) * n[0] + double(n[1]) * n[1] + double(n[2]) * n[2]));
        n[0] *= inv, n[1] *= inv, n[2] *= inv;
    }
    return count;
}

}  // namespace

// A null mesh or face array skips the loop. A face with no indices lands in ngons, which is enough
// for checkAiMesh to refuse the mesh.
FaceCounts countFaces(const aiMesh* mesh) {
    FaceCounts counts;
    for (unsigned f = 0; mesh && mesh->mFaces && f < mesh->mNumFaces; ++f) {
        const unsigned n = mesh->mFaces[f].mNumIndices;
        if (n == 1)
            ++counts.points;
        else if (n == 2)
            ++counts.lines;
        else if (n == 3 || n == 4)
            ++counts.surfaces;
        else
            ++counts.ngons;
    }
    return counts;
}

// Returns an empty string for a usable mesh, otherwise the reason for the log. The order matters:
// pointers and counts are tested before the loops that read through them.
hl::String checkAiMesh(const aiMesh* mesh, const hl::String& text) {
    if (!mesh) return hl::String("Mesh is null.");
    const hl::String prefix = hl::String::format("Mesh '%s'", text.buf());
    auto reason = [&](const char* what) { return hl::String::format("%s%s", prefix.buf(), what); };
    if (!(mesh->mPrimitiveTypes & (kTriangleBit | kPolygonBit)))
        return reason(" is something other than a mesh");
    if (!mesh->mFaces || !mesh->mNumFaces) return reason(" has no faces");
    if (!mesh->mVertices || !mesh->mNumVertices) return reason(" has no vertices");
    // generateNormals can fill this array for a mesh that comes without normals, but only helps if
    // it runs before this check.
    if (!mesh->mNormals) return reason(" has no normals");
    // Points and lines beside triangles and quads are left out by the mesh pass; a mesh of
    // nothing else has no surface to make.
    const FaceCounts counts = countFaces(mesh);
    // One face of five or more corners refuses the whole mesh, so such faces have to be
    // triangulated before the check.
    if (counts.ngons > 0 || counts.surfaces == 0) return reason(" contains non-tri/quad ngons");
    // An index past the vertices would be read and written out of bounds by the mesh pass.
    for (unsigned f = 0; f < mesh->mNumFaces; ++f) {
        const aiFace& face = mesh->mFaces[f];
        if (!face.mIndices) return reason(" has face indices out of range");
        for (unsigned c = 0; c < face.mNumIndices; ++c)
            if (face.mIndices[c] >= mesh->mNumVertices)
                return reason(" has face indices out of range");
    }
    return hl::String();
}

// Walks the node's subtree depth first and stops at the first hit. Only meshes that some node in
// it refers to are looked at.
bool needsTriangulation(const aiScene* scene, const aiNode* node) {
    if (!scene || !node) return false;
    for (unsigned k = 0; k < node->mNumMeshes; ++k) {
        const unsigned index = node->mMeshes[k];
        const aiMesh* mesh = sceneMesh(scene, index);
        if (isSurfaceMesh(mesh) && hasNgon(mesh)) return true;
    }
    for (unsigned k = 0; k < node->mNumChildren; ++k)
        if (needsTriangulation(scene, node->mChildren[k])) return true;
    return false;
}

// Has to run before readMeshes, which skips what is put in rejectedMeshes here and divides its
// progress by validMeshCount.
void AssimpImportContext::analyzeNode(const aiNode* node) {
    if (!node || (!node->mNumMeshes && !node->mNumChildren)) return;
    ++nodeCount;
    for (unsigned k = 0; k < node->mNumMeshes; ++k) {
        const unsigned index = node->mMeshes[k];
        const aiMesh* mesh = sceneMesh(aiScene, index);
        // Several nodes may refer to one mesh; a refused one is warned about only the first time.
        if (rejectedMeshes.contains(mesh)) continue;
        const hl::String text =
            mesh ? hl::String(mesh->mName.C_Str()).toSimpleCID(hl::String("aiMesh"))
                 : hl::String("aiMesh");
        const hl::String reason = checkAiMesh(mesh, text);
        if (reason.isEmpty()) {
            ++validMeshCount;
            const FaceCounts counts = countFaces(mesh);
            if (counts.points + counts.lines > 0)
                hl::logWarning(
                    "Mesh '%s' keeps its %u triangles and quads, skipping its %u points "
                    "and %u lines.",
                    text.buf(), counts.surfaces, counts.points, counts.lines);
            continue;
        }
        hl::logWarning("%s, skipping it.", reason.buf());
        rejectedMeshes.set(mesh, 1);
    }
    for (unsigned k = 0; k < node->mNumChildren; ++k) analyzeNode(node->mChildren[k]);
}

// Makes one scene node per aiMesh, however many aiNodes refer to it, and records it in meshNodes.
// Vertices are copied in the mesh's own space: no node transform is applied here.
void AssimpImportContext::readMeshes(const aiNode* node) {
    if (!node || (!node->mNumMeshes && !node->mNumChildren)) return;
    uint64_t k = 0;
    for (unsigned m = 0; m < node->mNumMeshes; ++m) {
        const unsigned index = node->mMeshes[m];
        const aiMesh* mesh = sceneMesh(aiScene, index);
        if (!isSurfaceMesh(mesh) || rejectedMeshes.contains(mesh) || meshNodes.contains(mesh))
            continue;

        const hl::String label = textOr(mesh->mName, "aiMesh");
        const hl::String name = makeImportName(importKey, "aiMesh", meshSignature(mesh));
        Node node = scene.createNode(hl::String("mesh"), name, label);
        if (k % 10 == 0)
            reportProgress(
                hl::String::format("Mesh: %s of %d", node.id().buf(), int(validMeshCount)),
                double(k + 1) / double(validMeshCount));
        ++k;

        // nf leaves out points and lines, so it can be smaller than mNumFaces; made, not f,
        // therefore indexes the polygons.
        const unsigned nv = mesh->mNumVertices, nf = countFaces(mesh).surfaces;
        // Only the first UV set is read. Without one, uvs stays empty and is handed over with a
        // count of 0.
        const aiVector3D* uvSet = mesh->mTextureCoords[0];
        std::vector<uint32_t> polygons(size_t(nf) * 4, 0);
        std::vector<float> points(size_t(nv) * 3, 0.0f), normals(size_t(nv) * 3, 0.0f);
        std::vector<float> uvs(uvSet ? size_t(nv) * 2 : 0, 0.0f);
        size_t made = 0;
        for (unsigned f = 0; f < mesh->mNumFaces; ++f) {
            const aiFace& face = mesh->mFaces[f];
            if (!isSurfaceFace(face)) continue;
            uint32_t* poly = &polygons[made++ * 4];
            // Repeats the last index to fill four slots: a triangle (5, 6, 7) becomes (5, 6, 7,
            // 7), while a quad is copied as it is.
            for (unsigned c = 0; c < 4; ++c)
                poly[c] = face.mIndices[c < face.mNumIndices ? c : face.mNumIndices - 1];
            // Values keep their original vertex index, so the polygon indices stay valid. A shared
            // vertex is simply written again with the same values, and one used only by points or
            // lines stays at zero.
            for (unsigned c = 0; c < face.mNumIndices; ++c) {
                const unsigned v = face.mIndices[c];
                const aiVector3D& p = mesh->mVertices[v];
                const aiVector3D& n = mesh->mNormals[v];
                points[v * 3 + 0] = float(p.x);
                points[v * 3 + 1] = float(p.y);
                points[v * 3 + 2] = float(p.z);
                normals[v * 3 + 0] = float(n.x);
                normals[v * 3 + 1] = float(n.y);
                normals[v * 3 + 2] = float(n.z);
                if (uvSet) {
                    uvs[v * 2 + 0] = float(uvSet[v].x);
                    uvs[v * 2 + 1] = float(uvSet[v].y);
                }
            }
        }

        // The box starts at the origin, so it always holds it.
        Pos3 lo{0, 0, 0}, hi{0, 0, 0};
        // Vertices left at zero cannot distort the box, since the origin is in it already. A mesh
        // spanning 2 to 5 in x gets 0 to 5.
        for (size_t v = 0; v < nv; ++v) {
            const Pos3 p{double(points[v * 3]), double(points[v * 3 + 1]),
                         double(points[v * 3 + 2])};
            lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
            hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
        }
        // Needs the finished polygons and points, and must come before the normals are handed to
        // the step below.
        if (const unsigned repaired = repairNormals(polygons, points, normals))
            hl::logWarning(
                "Mesh '%s': %u normals that were zero or not finite are made from its "
                "faces.",
                label.buf(), repaired);
        node.createInput(hl::String("bboxMin"), AttrType::Pos3).set(lo);
        node.createInput(hl::String("bboxMax"), AttrType::Pos3).set(hi);

        // Counts here are in elements, not numbers: nf groups of four indices, and below nv points
        // and normals.
        node["polygons"].set(hl::BufRef{polygons.data(), hl::DataType::Vec4u, nf, 0, 0, false});
        // Reuses the first step when the node already has one, so the geometry goes into a single
        // step.
        Input steps = node["steps"];
        Input step = steps.inputCount() > 0 ? steps.input(uint64_t(0)) : steps.appendElement();
        step.input("points").set(hl::BufRef{points.data(), hl::DataType::Pos3f, nv, 0, 0, false});
        step.input("normals").set(hl::BufRef{normals.data(), hl::DataType::Vec3f, nv, 0, 0, false});
        step.input("uvs").set(
            hl::BufRef{uvs.data(), hl::DataType::Vec2f, uvSet ? nv : 0, 0, 0, false});
        // From here on the contains test above skips this mesh when another node refers to it.
        meshNodes.set(mesh, node);
    }
    for (unsigned c = 0; c < node->mNumChildren; ++c) readMeshes(node->mChildren[c]);
}

}  // namespace hl::korvel_sdk::importers
