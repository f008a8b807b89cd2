/*
 * Stores one path's vertices as a tree in a fixed array, with scratch blocks carved in sequence
 * from an arena. Vertices join and leave only at the array's end, so a parent precedes its
 * children. Exhausted room yields the spare vertex or a null block.
 */
#include "korvel/core/reko/path_records.h"

#include <new>

#include "hl/log.h"

namespace hl::korvel::reko {

Subpath::Subpath() {
    spare.depth = kNone;
    vertices = new (std::nothrow) Vertex[kCapacity];
    arena = static_cast<unsigned char*>(detail::vectorAllocate(kArenaBytes, 32));
    if (!valid()) hl::logError("Out of memory allocating a legacy subpath store.");
}

Subpath::~Subpath() {
    delete[] vertices;
    if (arena) detail::vectorFree(arena);
}

// Old vertices keep their contents; appending resets only links and depth, so stale fields must be
// refilled.
void Subpath::rewind() {
    count = 0;
    interior.clear();
    startInterior.clear();
    startsInside = false;
    deferredHead = deferredTail = nullptr;
    arenaOffset = 0;
}

ScratchBlock* Subpath::allocate(uint64_t bytes) {
    // Every block holds at least the header and a bare shading point.
    const uint64_t least = bytes < sizeof(ScratchBlock) ? sizeof(ScratchBlock) : bytes;
    // Rounding 1000 to 1024, say, keeps each offset a multiple of 32, so the next block starts
    // aligned.
    const uint64_t rounded = (least + 31) & ~uint64_t(31);
    if (!arena || rounded > kArenaBytes - arenaOffset) return nullptr;
    auto* block = new (arena + arenaOffset) ScratchBlock();
    arenaOffset += rounded;
    return block;
}

Vertex& appendChild(Subpath& subpath, Vertex& parent, const ScatterRecord& record) {
    // A vertex has room for six children: a seventh extension ends the path as a full store
    // does.
    if (subpath.count >= subpath.capacity || !subpath.vertices ||
        parent.childCount >= Vertex::kMaxChildren || !isStored(subpath, parent)) {
        return subpath.spare;
    }
    const uint32_t index = subpath.count++;
    Vertex& v = subpath.vertices[index];
    parent.children[parent.childCount++] = index;
    v.childCount = 0;
    v.parentIndex = static_cast<uint32_t>(&parent - subpath.vertices);
    // After a parent of depth 3, a pass-through stays at 3 and a real scatter gets 4.
    v.depth = parent.depth + (record.isPassThrough() ? 0 : 1);
    v.deferredNext = nullptr;
    return v;
}

void removeLastVertex(Subpath& subpath) {
    if (subpath.count == 0) return;
    Vertex& v = subpath.vertices[--subpath.count];
    // A root's kNone fails this test. Otherwise the removed vertex is its parent's newest child,
    // so lowering the count drops the right entry.
    if (v.parentIndex < subpath.count) {
        Vertex& parent = subpath.vertices[v.parentIndex];
        if (parent.childCount) --parent.childCount;
    }
    v.parentIndex = kNone;
}

ExtendedDouble cumulativeDensity(const Vertex& vertex, double absCosine, double mediumFactor) {
    const ScatterRecord& effective = vertex.effectiveRecord();
    ExtendedDouble d(effective.pdfForward * mediumFactor * absCosine *
                     vertex.inverseSquaredDistance);
    // The last real scattering vertex supplies this factor, so its cumulative density must already
    // be set.
    if (const Vertex* parent = effective.scatteringVertex)
        ExtendedDouble::multiply(d, parent->cumulativeDensity);
    return d;
}

}  // namespace hl::korvel::reko
