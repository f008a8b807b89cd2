#pragma once

#include "hl/vector.h"
#include "korvel_sdk/vector2d.h"

// The process-wide energy-compensation tables of the rough interfaces, decoded once from the two
// blocks stored in the program. Entry i of a table is (E, V) for roughness step i / 256 and
// cosine step i % 256; the dielectric tables hold 16 such tables, one per index bin.
namespace hl::korvel {

/// Decodes the stored blocks into the tables on the first call (under a process-wide lock) and
/// returns that call's result on every later one. False, with one logged line, when a block
/// does not decode or the tables cannot be allocated.
bool loadInternalBsdfData();
/// Allocates the four tables once; false when that fails.
bool internalBsdfTablesAlloc();
/// The decompressed stored blocks, made at each call for the caller to keep while it reads
/// them; empty when the embedded data does not inflate.
hl::ds::Vector<unsigned char> internalBsdfBlobA();
hl::ds::Vector<unsigned char> internalBsdfBlobB();

/// Read-only after a successful load; null before allocation.
struct InternalBsdfTables {
    float2* energyTableA = nullptr;          ///< (E, VA), 65,536 entries
    float2* energyTableB = nullptr;          ///< (E, VB)
    float2* dielectricTableBelow = nullptr;  ///< (E, P_j), 16 x 65,536: ratios below 1
    float2* dielectricTableAbove = nullptr;  ///< (E, Q_j): ratios of 1 and above
};
extern InternalBsdfTables g_internalBsdfTables;

}  // namespace hl::korvel
