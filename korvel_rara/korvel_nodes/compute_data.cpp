#include "compute_data.h"

namespace hl::korvel_rara::nodes {

MObject tableAttribute(const AttributeTable& table, const char* name) {
    const auto* entry = table.find(name);
    return entry ? entry->value : MObject();
}

bool answersPlug(const MPlug& plug, const AttributeTable& table,
                 std::initializer_list<const char*> outputs) {
    const MObject attribute = plug.attribute();
    const MObject parent = plug.parent().attribute();
    for (const char* name : outputs) {
        const MObject output = tableAttribute(table, name);
        if (output.isNull()) continue;
        if (attribute == output || parent == output) return true;
    }
    return false;
}

MDataHandle ComputeData::input(const char* name, const char* file, int line) {
    if (!ok()) return MDataHandle();
    MStatus s;
    MDataHandle handle = block.inputValue(tableAttribute(table, name), &s);
    return check(s, file, line) ? handle : MDataHandle();
}

bool ComputeData::check(const MStatus& s, const char* file, int line) {
    if (!ok()) return false;
    if (!s.error()) return true;
    s.pAPIerror(file, line);
    status_ = s;
    return false;
}

}  // namespace hl::korvel_rara::nodes
