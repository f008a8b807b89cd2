// Faces with more corners than Assimp's triangulation can take in reasonable time: its ear
// clipping is quadratic in a face's corners (an hour for a million). A convex one becomes a fan
// of triangles, in time linear in its corners; any other is left out with a warning.
#include <assimp/mesh.h>

#include <cmath>
#include <vector>

#include "assimp_context.h"
#include "hl/log.h"

namespace hl::korvel_sdk::importers {

namespace {

// The face in the plane across its largest area component, wound counter-clockwise.
struct Plane2 {
    int u = 0, v = 1;
    bool flip = false;
};

bool planeOf(const aiMesh* mesh, const aiFace& face, Plane2* plane) {
    const aiVector3D* p = mesh->mVertices;
    const unsigned* c = face.mIndices;
    double a[3] = {0, 0, 0};
    for (unsigned k = 0; k < face.mNumIndices; ++k) {
        const aiVector3D &s = p[c[k]], &t = p[c[(k + 1) % face.mNumIndices]];
        // Newell's sums: twice the projected areas.
        a[0] += (double(s.y) - t.y) * (double(s.z) + t.z);
        a[1] += (double(s.z) - t.z) * (double(s.x) + t.x);
        a[2] += (double(s.x) - t.x) * (double(s.y) + t.y);
    }
    int axis = 0;
    for (int k = 1; k < 3; ++k)
        if (std::fabs(a[k]) > std::fabs(a[axis])) axis = k;
    if (!(std::fabs(a[axis]) > 0) || !std::isfinite(a[axis])) return false;
    plane->u = (axis + 1) % 3;
    plane->v = (axis + 2) % 3;
    plane->flip = a[axis] < 0;
    return true;
}

// Convex and simple: every turn goes the same way (straight runs allowed) and the turns add up
// to one full circle.
bool isConvex(const aiMesh* mesh, const aiFace& face) {
    Plane2 plane;
    if (!planeOf(mesh, face, &plane)) return false;
    const aiVector3D* p = mesh->mVertices;
    const unsigned n = face.mNumIndices;
    auto at = [&](unsigned k, double* x, double* y) {
        const aiVector3D& q = p[face.mIndices[k % n]];
        *x = q[plane.u];
        *y = plane.flip ? -double(q[plane.v]) : double(q[plane.v]);
    };
    // Edges of zero length are skipped; the first edge of non-zero length starts the walk.
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    at(0, &x0, &y0);
    double ex = 0, ey = 0;
    unsigned k = 1;
    for (; k <= n && ex == 0 && ey == 0; ++k) {
        at(k, &x1, &y1);
        ex = x1 - x0, ey = y1 - y0;
    }
    if (ex == 0 && ey == 0) return false;
    double turned = 0;
    for (unsigned steps = 0; steps < n; ++steps, ++k) {
        x0 = x1, y0 = y1;
        at(k, &x1, &y1);
        const double dx = x1 - x0, dy = y1 - y0;
        if (dx == 0 && dy == 0) continue;
        const double turn = ex * dy - ey * dx, ahead = ex * dx + ey * dy;
        if (turn < 0 || (turn == 0 && ahead < 0)) return false;
        turned += std::atan2(turn, ahead);
        ex = dx, ey = dy;
    }
    return std::fabs(turned - 2 * 3.14159265358979323846) < 0.5;
}

unsigned primitiveTypes(const aiMesh* mesh) {
    unsigned types = 0;
    for (unsigned f = 0; f < mesh->mNumFaces; ++f) {
        const unsigned n = mesh->mFaces[f].mNumIndices;
        types |= n == 1   ? aiPrimitiveType_POINT
                 : n == 2 ? aiPrimitiveType_LINE
                 : n == 3 ? aiPrimitiveType_TRIANGLE
                          : aiPrimitiveType_POLYGON;
    }
    return types;
}

}  // namespace

unsigned splitLargeFaces(aiMesh* mesh) {
    if (!mesh || !mesh->mFaces || !mesh->mVertices) return 0;
    size_t faces = 0;
    unsigned large = 0;
    std::vector<uint8_t> convex(mesh->mNumFaces, 0);
    for (unsigned f = 0; f < mesh->mNumFaces; ++f) {
        const aiFace& face = mesh->mFaces[f];
        if (face.mNumIndices <= kMaxClippedCorners || !face.mIndices) {
            ++faces;
            continue;
        }
        bool inRange = true;
        for (unsigned c = 0; c < face.mNumIndices && inRange; ++c)
            inRange = face.mIndices[c] < mesh->mNumVertices;
        // A face with an index past the vertices is left for the mesh check to refuse.
        if (!inRange) {
            ++faces;
            continue;
        }
        ++large;
        convex[f] = isConvex(mesh, face) ? 1 : 2;
        faces += convex[f] == 1 ? face.mNumIndices - 2 : 0;
    }
    if (large == 0) return 0;

    const hl::String label = textOr(mesh->mName, "aiMesh");
    auto* out = new aiFace[faces];
    size_t made = 0;
    for (unsigned f = 0; f < mesh->mNumFaces; ++f) {
        aiFace& face = mesh->mFaces[f];
        if (convex[f] == 2) {
            hl::logWarning(
                "Mesh '%s': face %u has %u corners and is not convex; faces of more than %u "
                "corners are only triangulated when convex, so it is left out.",
                label.buf(), f, face.mNumIndices, kMaxClippedCorners);
            continue;
        }
        if (convex[f] == 1) {
            for (unsigned k = 1; k + 1 < face.mNumIndices; ++k) {
                aiFace& t = out[made++];
                t.mNumIndices = 3;
                t.mIndices = new unsigned[3]{face.mIndices[0], face.mIndices[k],
                                             face.mIndices[k + 1]};
            }
            continue;
        }
        // Moved, not copied: the old array is deleted below without these indices.
        out[made].mNumIndices = face.mNumIndices;
        out[made++].mIndices = face.mIndices;
        face.mIndices = nullptr;
        face.mNumIndices = 0;
    }
    delete[] mesh->mFaces;
    mesh->mFaces = out;
    mesh->mNumFaces = unsigned(made);
    // A mesh left without faces has no kind: Assimp's triangulation must pass it by.
    mesh->mPrimitiveTypes = primitiveTypes(mesh);
    return large;
}

}  // namespace hl::korvel_sdk::importers
