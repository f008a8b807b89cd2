// Normals for meshes that come without them.
//
// Each corner takes the mean of the unit normals of the faces around its position that lie
// within the crease angle of its own face's normal, as Assimp's smoothing does, but in time
// linear in the mesh: corners are grouped by position once, through one hash table, instead of
// one spatial search per vertex.
#include <assimp/mesh.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "assimp_context.h"
#include "hl/hashmap.h"

namespace hl::korvel_sdk::importers {

namespace {

constexpr uint32_t kNone = 0xffffffffu;
constexpr double kCellLimit = (1 << 21) - 1;

uint64_t mix(uint64_t key) { return hl::ds::detail::mixAddress(key); }

// Open addressing from 64-bit keys to dense ids 0, 1, 2, ... in first-seen order. The key sits
// in its slot, so that a look-up touches one place of memory.
class KeyTable {
public:
    explicit KeyTable(size_t expected) { resize(expected * 2); }
    uint32_t intern(uint64_t key) {
        size_t slot = size_t(mix(key)) & mask_;
        for (; slots_[slot].id != kNone; slot = (slot + 1) & mask_)
            if (slots_[slot].key == key) return slots_[slot].id;
        slots_[slot] = {key, size_};
        if (++size_ * 2 > slots_.size()) resize(slots_.size() * 2);
        return size_ - 1;
    }
    uint32_t size() const { return size_; }

private:
    struct Slot {
        uint64_t key;
        uint32_t id;
    };
    void resize(size_t wanted) {
        size_t capacity = 16;
        while (capacity < wanted) capacity <<= 1;
        std::vector<Slot> old(capacity, Slot{0, kNone});
        old.swap(slots_);
        mask_ = capacity - 1;
        for (const Slot& s : old) {
            if (s.id == kNone) continue;
            size_t slot = size_t(mix(s.key)) & mask_;
            while (slots_[slot].id != kNone) slot = (slot + 1) & mask_;
            slots_[slot] = s;
        }
    }
    std::vector<Slot> slots_;
    uint32_t size_ = 0;
    size_t mask_ = 0;
};

// Lists of ids per key, filled in two rounds: count every entry, then add them in the same order.
struct Lists {
    std::vector<uint32_t> start, items;
    explicit Lists(size_t keys) : start(keys + 1, 0) {}
    void count(uint32_t key) { ++start[key + 1]; }
    void finishCounting() {
        for (size_t k = 1; k < start.size(); ++k) start[k] += start[k - 1];
        items.resize(start.back());
        fill_ = std::vector<uint32_t>(start.begin(), start.end() - 1);
    }
    void add(uint32_t key, uint32_t id) { items[fill_[key]++] = id; }
    const uint32_t* begin(uint32_t key) const { return items.data() + start[key]; }
    const uint32_t* end(uint32_t key) const { return items.data() + start[key + 1]; }

private:
    std::vector<uint32_t> fill_;
};

struct Vec {
    double x = 0, y = 0, z = 0;
};
Vec operator-(const aiVector3D& a, const aiVector3D& b) {
    return {double(a.x) - b.x, double(a.y) - b.y, double(a.z) - b.z};
}
Vec cross(const Vec& a, const Vec& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
double dot(const Vec& a, const Vec& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
double length(const Vec& a) { return std::sqrt(dot(a, a)); }

bool finite(const aiVector3D& p) {
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}

// A cell of a coarse grid of directions (8 x 8 on each face of a cube).
constexpr unsigned kDirectionCells = 6 * 64;
unsigned directionCell(const aiVector3D& n) {
    const float a[3] = {std::fabs(n.x), std::fabs(n.y), std::fabs(n.z)};
    const int axis = a[0] >= a[1] && a[0] >= a[2] ? 0 : a[1] >= a[2] ? 1 : 2;
    const float u = n[(axis + 1) % 3] / a[axis], v = n[(axis + 2) % 3] / a[axis];
    auto step = [](float t) { return unsigned(std::fmin(7.0f, std::fmax(0.0f, (t + 1) * 4))); };
    return (unsigned(axis) * 2 + (n[axis] < 0)) * 64 + step(u) * 8 + step(v);
}

bool usableFace(const aiFace& face, unsigned vertices) {
    if (face.mNumIndices < 3 || !face.mIndices) return false;
    for (unsigned c = 0; c < face.mNumIndices; ++c)
        if (face.mIndices[c] >= vertices) return false;
    return true;
}

// The face's area vector (the sum of its fan's cross products, exact for a planar polygon and
// for one with repeated corners) and its longest edge.
Vec areaVector(const aiMesh* mesh, const aiFace& face, double* longestEdge) {
    const aiVector3D* p = mesh->mVertices;
    const unsigned* c = face.mIndices;
    const unsigned n = face.mNumIndices;
    Vec sum;
    double longest = 0;
    for (unsigned k = 0; k < n; ++k) {
        longest = std::fmax(longest, length(p[c[(k + 1) % n]] - p[c[k]]));
        if (k == 0 || k + 1 == n) continue;
        const Vec s = cross(p[c[k]] - p[c[0]], p[c[k + 1]] - p[c[0]]);
        sum = {sum.x + s.x, sum.y + s.y, sum.z + s.z};
    }
    *longestEdge = longest;
    return sum;
}

}  // namespace

bool generateNormals(aiMesh* mesh, float creaseDegrees) {
    if (!mesh || mesh->mNormals || !mesh->mVertices || !mesh->mNumVertices || !mesh->mFaces ||
        !(mesh->mPrimitiveTypes & (aiPrimitiveType_TRIANGLE | aiPrimitiveType_POLYGON)))
        return false;
    const unsigned nv = mesh->mNumVertices, nf = mesh->mNumFaces;
    const aiVector3D* p = mesh->mVertices;

    // Corners this close share a position, as in Assimp's smoothing: 1e-4 of the box's diagonal.
    aiVector3D lo(INFINITY), hi(-INFINITY);
    for (unsigned v = 0; v < nv; ++v) {
        if (!finite(p[v])) continue;
        lo = aiVector3D(std::fmin(lo.x, p[v].x), std::fmin(lo.y, p[v].y), std::fmin(lo.z, p[v].z));
        hi = aiVector3D(std::fmax(hi.x, p[v].x), std::fmax(hi.y, p[v].y), std::fmax(hi.z, p[v].z));
    }
    const double diagonal = lo.x <= hi.x ? length(hi - lo) : 0.0;
    const double epsilon = 1e-4 * diagonal;

    // Face normals. A face thinner than a millionth of the mesh's size has no direction of its
    // own worth trusting (a UV sphere's pole triangles): its corners take their neighbours'.
    std::vector<aiVector3D> unit(nf, aiVector3D(0, 0, 0));
    std::vector<uint8_t> flat(nf, 0);  // 1: usable normal, 0: degenerate or unusable face
    for (unsigned f = 0; f < nf; ++f) {
        const aiFace& face = mesh->mFaces[f];
        if (!usableFace(face, nv)) continue;
        double longest = 0;
        const Vec a = areaVector(mesh, face, &longest);
        const double l = length(a);
        if (!std::isfinite(l) || l == 0) continue;
        unit[f] = aiVector3D(float(a.x / l), float(a.y / l), float(a.z / l));
        flat[f] = l > 1e-6 * diagonal * longest;
    }

    // Positions: the cells of a grid one epsilon wide, so that a corner finds the others at its
    // position in one look-up (points that coincide always share a cell; the grid is offset so
    // that no cell border falls on the box's own round coordinates, such as a pole at 0). The
    // box is 1e4 epsilons across, so a cell's coordinates fit 21 bits each. A corner off the
    // box (not finite) is a position of its own. Each vertex's reference face is the last face
    // with a usable normal that uses it (Assimp keeps the last face's normal for a shared vertex).
    const double perCell = epsilon > 0 && std::isfinite(1 / epsilon) ? 1 / epsilon : 1.0;
    auto keyOf = [&](unsigned v) {
        if (!finite(p[v])) return (uint64_t(1) << 63) | v;
        const double at[3] = {double(p[v].x) - lo.x, double(p[v].y) - lo.y,
                              double(p[v].z) - lo.z};
        uint64_t key = 0;
        for (int a = 0; a < 3; ++a) {
            const double c = std::floor(at[a] * perCell + 0.381966011250105);
            key |= uint64_t(c >= 0 && c < kCellLimit ? c : kCellLimit) << (21 * a);
        }
        return key;
    };
    KeyTable positions(nv / 8);
    std::vector<uint32_t> positionOf(nv, kNone), reference(nv, kNone), anyFace(nv, kNone);
    for (unsigned f = 0; f < nf; ++f) {
        const aiFace& face = mesh->mFaces[f];
        if (!usableFace(face, nv)) continue;
        for (unsigned c = 0; c < face.mNumIndices; ++c) {
            const unsigned v = face.mIndices[c];
            if (positionOf[v] == kNone) positionOf[v] = positions.intern(keyOf(v));
            if (flat[f]) reference[v] = f;
            anyFace[v] = f;
        }
    }
    const size_t np = positions.size();

    // Faces and vertices at each position, each listed once.
    Lists facesAt(np), verticesAt(np);
    std::vector<uint32_t> stamp(np, kNone);
    for (int round = 0; round < 2; ++round) {
        std::fill(stamp.begin(), stamp.end(), kNone);
        for (unsigned f = 0; f < nf; ++f) {
            const aiFace& face = mesh->mFaces[f];
            if (!usableFace(face, nv)) continue;
            for (unsigned c = 0; c < face.mNumIndices; ++c) {
                const uint32_t q = positionOf[face.mIndices[c]];
                if (stamp[q] == f) continue;
                stamp[q] = f;
                round == 0 ? facesAt.count(q) : facesAt.add(q, f);
            }
        }
        for (unsigned v = 0; v < nv; ++v) {
            if (positionOf[v] == kNone) continue;
            round == 0 ? verticesAt.count(positionOf[v]) : verticesAt.add(positionOf[v], v);
        }
        if (round == 0) facesAt.finishCounting(), verticesAt.finishCounting();
    }

    // Each position's faces: smooth everywhere when every face is within half the crease angle
    // of their mean (then every two are within the crease angle), otherwise corner by corner
    // against its reference face.
    constexpr double kRadiansPerDegree = 3.14159265358979323846 / 180;
    const float crease = float(std::cos(creaseDegrees * kRadiansPerDegree));
    const float halfCrease = float(std::cos(creaseDegrees * kRadiansPerDegree / 2));
    // Where a great many corners meet without one smooth normal (the apex of a cone of
    // thousands of segments), corner by corner would cost corners x faces: there, corners whose
    // own faces point into one cell of a coarse grid of directions share the first one's normal.
    constexpr size_t kCrowded = size_t(1) << 20;
    std::vector<aiVector3D> cellNormal(kDirectionCells);
    std::vector<uint8_t> cellDone(kDirectionCells);
    auto* normals = new aiVector3D[nv];
    for (uint32_t q = 0; q < np; ++q) {
        const uint32_t *first = facesAt.begin(q), *last = facesAt.end(q);
        aiVector3D sum(0, 0, 0), someNormal(0, 0, 0);
        for (const uint32_t* f = first; f != last; ++f)
            if (flat[*f]) sum += unit[*f], someNormal = unit[*f];
        aiVector3D mean = sum.SquareLength() > 0 ? sum / sum.Length() : someNormal;
        bool smooth = true;
        for (const uint32_t* f = first; f != last && smooth; ++f)
            smooth = !flat[*f] || unit[*f] * mean >= halfCrease;
        const size_t corners = size_t(verticesAt.end(q) - verticesAt.begin(q));
        const bool crowded = !smooth && corners * size_t(last - first) > kCrowded;
        if (crowded) std::fill(cellDone.begin(), cellDone.end(), 0);
        for (const uint32_t* v = verticesAt.begin(q); v != verticesAt.end(q); ++v) {
            const uint32_t ref = reference[*v];
            aiVector3D n = mean;
            const unsigned c = crowded && ref != kNone ? directionCell(unit[ref]) : 0;
            if (crowded && ref != kNone && cellDone[c]) {
                n = cellNormal[c];
            } else if (!smooth && ref != kNone) {
                n = aiVector3D(0, 0, 0);
                for (const uint32_t* f = first; f != last; ++f)
                    if (flat[*f] && (*f == ref || unit[*f] * unit[ref] >= crease)) n += unit[*f];
                n /= n.Length();
                if (crowded) cellNormal[c] = n, cellDone[c] = 1;
            }
            // Nothing with area around: the face's own direction, however thin it is.
            if (n.SquareLength() == 0) n = unit[anyFace[*v]];
            if (n.SquareLength() == 0) n = aiVector3D(0, 0, 1);
            normals[*v] = n;
        }
    }
    mesh->mNormals = normals;
    return true;
}

}  // namespace hl::korvel_sdk::importers
