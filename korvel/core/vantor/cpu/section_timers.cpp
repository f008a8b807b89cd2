/*
 * Labels a fixed list of timers by position and merges one list into another by that same
 * position, never by name.
 */
#include "korvel/core/vantor/cpu/section_timers.h"

namespace hl::korvel::vantor::cpu {

SectionTimers::SectionTimers() {
    // Matched to `Section` by order alone: a label inserted or moved here without the enum shifts
    // the names after it.
    static const char* const kLabels[kSectionIpr1] = {
        "OnInitialize",
        "OnClearBuffer",
        "Primary",
        "TraceRay",
        "Miss",
        "Hit",
        "DL",
        "Material Sample",
        "Only Render",
        "Show Image",
        "Image Merge Luminances",
        "Image Update samples",
        "Image Generation Production",
        "Image Copy XYZ1x1",
        "Render Threads",
        "Render Threads Inactivity",
        "Deferred Add Samples Inactivity",
        "Iteration excluding render",
        "BuildSDtree",
        "IPR",
    };
    m_entries.resize(kSectionCount);
    for (uint32_t i = 0; i < kSectionIpr1; ++i) m_entries[i].name = kLabels[i];
    // With `kSectionIpr1` at 20, i = 0 names entries 20 and 29, and i = 8 names 28 and 37, the
    // last of 38.
    for (uint32_t i = 0; i < 9; ++i) {
        m_entries[kSectionIpr1 + i].name = hl::String::format("IPR%u", i + 1);
        m_entries[kSectionAux1 + i].name = hl::String::format("AUX%u", i + 1);
    }
}

void SectionTimers::add(const SectionTimers& other) {
    if (other.size() != size()) return;
    for (uint32_t i = 0; i < size(); ++i) {
        // `other` keeps its totals, so adding the same list twice counts it twice.
        m_entries[i].count += other.m_entries[i].count;
        m_entries[i].timer.addTicks(other.m_entries[i].timer.ticks());
    }
}

}  // namespace hl::korvel::vantor::cpu
