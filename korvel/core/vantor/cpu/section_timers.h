#pragma once

#include <cstdint>
#include <vector>

#include "hl/string.h"
#include "korvel/core/runtime/timer.h"

// Timing of the CPU solver's named sections: one list per solver and one per render thread, the
// same labels in the same order, so that a thread's list adds into the solver's entry by entry.
namespace hl::korvel::vantor::cpu {

/// Positions in a section list.
enum Section : uint32_t {
    kSectionOnInitialize,
    kSectionOnClearBuffer,
    kSectionPrimary,
    kSectionTraceRay,
    kSectionMiss,
    kSectionHit,
    kSectionDirectLight,
    kSectionMaterialSample,
    kSectionOnlyRender,
    kSectionShowImage,
    kSectionImageMergeLuminances,
    kSectionImageUpdateSamples,
    kSectionImageGenerationProduction,
    kSectionImageCopyXyz,
    kSectionRenderThreads,
    kSectionRenderThreadsInactivity,
    kSectionDeferredAddSamplesInactivity,
    kSectionIterationExcludingRender,
    kSectionBuildSdTree,
    kSectionIpr,
    kSectionIpr1,                     // to IPR9
    kSectionAux1 = kSectionIpr1 + 9,  // to AUX9
    kSectionCount = kSectionAux1 + 9
};

/// One timed section: its label, the time spent in it and how often it was entered.
struct SectionTimer {
    hl::String name;
    Timer timer;
    uint32_t count = 0;
    uint32_t enabled = 1;
};

/// The list of every section, in `Section` order.
class SectionTimers {
public:
    SectionTimers();

    uint32_t size() const { return uint32_t(m_entries.size()); }
    SectionTimer& operator[](uint32_t i) { return m_entries[i]; }
    const SectionTimer& operator[](uint32_t i) const { return m_entries[i]; }

    /// Enters and leaves a section: the time between adds to its timer, the pair to its count.
    void begin(Section s) { m_entries[s].timer.resume(); }
    void end(Section s) {
        m_entries[s].timer.stop();
        ++m_entries[s].count;
    }

    /// Adds the counts and measured ticks of `other` into the entries of the same position;
    /// nothing when the lists differ in length.
    void add(const SectionTimers& other);

private:
    std::vector<SectionTimer> m_entries;
};

}  // namespace hl::korvel::vantor::cpu
