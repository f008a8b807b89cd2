/*
 * Controls and samples the calling thread's floating-point state: denormal handling through MXCSR,
 * optional traps, and a record fed from the sticky exception flags. Checking does not lower those
 * flags, so a worker must call clearFloatErrors between checks if each count is to mean a new
 * error.
 */
#include "korvel/core/runtime/float_env.h"

#include <fenv.h>
#include <xmmintrin.h>

#include "korvel/core/runtime/dev_log.h"
#include "korvel/core/runtime/dev_switches.h"

namespace hl::korvel {

namespace {

constexpr unsigned kMxcsrFlushToZero = 1u << 15;
constexpr unsigned kMxcsrDenormalsAreZero = 1u << 6;

struct FlagName {
    FloatFlag flag;
    const char* name;
};
constexpr FlagName kFlags[] = {
    {kFloatInexact, "[FE_INEXACT]"},   {kFloatUnderflow, "[FE_UNDERFLOW]"},
    {kFloatOverflow, "[FE_OVERFLOW]"}, {kFloatDivByZero, "[FE_DIVBYZERO]"},
    {kFloatInvalid, "[FE_INVALID]"},
};

}  // namespace

void setFlushToZero(bool on) {
    const unsigned bits = kMxcsrFlushToZero | kMxcsrDenormalsAreZero;
    // Only the two bits change; the rounding mode and exception masks in the same register are
    // kept.
    const unsigned csr = _mm_getcsr();
    _mm_setcsr(on ? (csr | bits) : (csr & ~bits));
}

void enableFloatTraps() {
    if (!isDevMode() || !isDevA()) return;
    fesetenv(FE_DFL_ENV);
    // Cleared before the traps open: an x87 flag still pending would raise SIGFPE at the next x87
    // instruction.
    feclearexcept(FE_ALL_EXCEPT);
    feenableexcept(FE_DIVBYZERO | FE_OVERFLOW);
}

// With overflow and division by zero both left raised, each call adds 2: the count runs 2, 4, 6, 8
// and the fourth call returns false.
bool FloatErrorRecord::checkFloatErrors() {
    const int32_t before = floatErrorCount;
    // glibc's FE_* values are not the flag bits, so each is mapped by name.
    const int raised = fetestexcept(FE_OVERFLOW | FE_DIVBYZERO | FE_INVALID);
    if (raised & FE_OVERFLOW) {
        floatFlags |= kFloatOverflow;
        ++floatErrorCount;
    }
    if (raised & FE_DIVBYZERO) {
        floatFlags |= kFloatDivByZero;
        ++floatErrorCount;
    }
    if (raised & FE_INVALID) floatFlags |= kFloatInvalid;
    if (floatErrorCount != before) {
        logDev("FP errors increased to %d on thread %d", floatErrorCount,
               static_cast<int>(threadIndex));
    }
    return floatErrorCount < 7;
}

// Leaves floatErrorCount alone, so the limit of 7 spans all clears.
void FloatErrorRecord::clearFloatErrors() {
    feclearexcept(FE_ALL_EXCEPT);
    floatFlags = 0;
}

String FloatErrorRecord::floatErrorsText() const {
    if (floatFlags == 0) return String();
    String names;
    for (const FlagName& f : kFlags) {
        if (floatFlags & f.flag) names += f.name;
    }
    return String::format("thread %llu reports floating point error(s): %s",
                          static_cast<unsigned long long>(threadIndex), names.buf());
}

}  // namespace hl::korvel
