#pragma once

#include <initializer_list>

#include "node/attribute_table.h"
#include "rara/MDataBlock.h"
#include "rara/MPlug.h"

namespace hl::korvel_rara::nodes {

/// A two-component value copied out of its handle.
struct Float2 {
    float x, y;
};
inline Float2 float2Of(const MDataHandle& h) {
    const float2& v = h.asFloat2();
    return {v[0], v[1]};
}

/// The attribute stored under name in the table; null when there is none.
MObject tableAttribute(const AttributeTable& table, const char* name);

/// Whether the plug, or the compound it is a child of, is one of the named outputs.
bool answersPlug(const MPlug& plug, const AttributeTable& table,
                 std::initializer_list<const char*> outputs);

/// A compute's reads and writes of its data block by attribute name. The first failed call is
/// reported at the caller's source position (KORVEL_AT); every later call then does nothing, so a
/// compute reads, writes and cleans in a row and answers status() at the end.
class ComputeData {
public:
    ComputeData(MDataBlock& block, const AttributeTable& table) : block(block), table(table) {}

    MDataHandle input(const char* name, const char* file, int line);
    /// Writes the output through write(handle), then marks it clean.
    template <class Write>
    void output(const char* name, const char* file, int line, Write&& write) {
        if (!ok()) return;
        MStatus s;
        MDataHandle handle = block.outputValue(tableAttribute(table, name), &s);
        if (!check(s, file, line)) return;
        write(handle);
        check(block.setClean(tableAttribute(table, name)), file, line);
    }
    bool ok() const { return !status_.error(); }
    MStatus status() const { return status_; }
    /// Takes a status of the caller's own; a failure is reported and stops later calls.
    bool check(const MStatus& s, const char* file, int line);

private:
    MDataBlock& block;
    const AttributeTable& table;
    MStatus status_;
};

}  // namespace hl::korvel_rara::nodes

// The caller's source position for ComputeData's reports.
#define KORVEL_AT __FILE__, __LINE__
