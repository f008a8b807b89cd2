#pragma once

// The process-wide record of failed numerical checks of the render core. Solvers reset it when
// a run starts and report it when the run ends. Thread-safe.
namespace hl::korvel {

/// Clears the count, the kept texts and the reported flag.
void resetAssertions();

/// Counts one failed check. `text` must be static: it is kept by pointer. The first three texts
/// are kept in order; later ones replace the last slot.
void countAssertion(const char* text);

/// False while fewer than 3 checks failed. Otherwise true; the first call since the reset logs
/// the count and the kept texts as one error.
bool reportAssertions();

}  // namespace hl::korvel
