#include "korvel/core/vantor/cpu/radical_inverse.h"

#include <array>
#include <bit>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <random>
#include <system_error>
#include <thread>
#include <utility>

#include "hl/blocks.h"
#include "hl/log.h"
#include "korvel/core/vantor/cpu/radical_inverse_walk.h"

namespace hl::korvel::vantor::cpu {

namespace {

using namespace digit_walk;

constexpr uint32_t kLargestSize = 1619;
static_assert(kPrimes[255] == kLargestSize);

template <size_t... I>
constexpr std::array<detail::RadicalInverseFn, kRadicalInverseDimensions> makeFns(
    std::index_sequence<I...>) {
    return {&radicalInverse2, &radicalInverseOf<I + 1>...};
}

// The float forms: only dimension 0 comes close enough to 1 to round up to it (1 - 2^-52); the
// others stay below 1 - 2^-23 and round below 1 unchecked.
float radicalInverse2Float(const uint16_t* digits, uint64_t index) {
    const float v = float(radicalInverse2(digits, index));
    return v < 1.0f ? v : 0x1.fffffep-1f;
}

template <uint32_t I>
[[gnu::always_inline]] inline float radicalInverseFloatOf(const uint16_t* digits, uint64_t index) {
    return float(radicalInverseOf<I>(digits, index));
}

template <size_t... I>
constexpr std::array<detail::RadicalInverseFloatFn, kRadicalInverseDimensions> makeFloatFns(
    std::index_sequence<I...>) {
    return {&radicalInverse2Float, &radicalInverseFloatOf<I + 1>...};
}

template <uint32_t I>
detail::FloatPair radicalInverseFloatPairOf(const uint16_t* digits, uint64_t index) {
    if constexpr (I == 0) {
        return {radicalInverse2Float(digits, index), radicalInverseFloatOf<1>(digits, index)};
    } else {
        return {radicalInverseFloatOf<I>(digits, index),
                radicalInverseFloatOf<I + 1>(digits, index)};
    }
}

template <size_t... I>
constexpr std::array<detail::RadicalInverseFloatPairFn, kRadicalInverseDimensions - 1>
makeFloatPairFns(std::index_sequence<I...>) {
    return {&radicalInverseFloatPairOf<I>...};
}

}  // namespace

namespace detail {
const std::array<RadicalInverseFn, kRadicalInverseDimensions> kRadicalInverseFns =
    makeFns(std::make_index_sequence<kRadicalInverseDimensions - 1>());
const std::array<RadicalInverseFloatFn, kRadicalInverseDimensions> kRadicalInverseFloatFns =
    makeFloatFns(std::make_index_sequence<kRadicalInverseDimensions - 1>());
const std::array<RadicalInverseFloatPairFn, kRadicalInverseDimensions - 1>
    kRadicalInverseFloatPairFns =
        makeFloatPairFns(std::make_index_sequence<kRadicalInverseDimensions - 1>());
}  // namespace detail

uint32_t radicalInverseBlockOffset(uint32_t p) {
    for (uint32_t i = 1; i < kRadicalInverseDimensions; ++i) {
        if (kPrimes[i] == p) return kOffsets[i];
    }
    return p == 1621 ? kRadicalInverseDigitCount : 0;
}

uint32_t radicalInverseDigits(uint32_t dimension) {
    if (dimension == 0 || dimension >= kRadicalInverseDimensions) return 0;
    return usedDigits(kPrimes[dimension]);
}

uint32_t radicalInverseBase(uint32_t dimension) {
    return dimension < kRadicalInverseDimensions ? kPrimes[dimension] : 0;
}

void buildDigitTables(uint16_t* digits, const uint16_t* const* permutations) {
    for (uint32_t i = 1; i < kRadicalInverseDimensions; ++i) {
        const uint32_t p = kPrimes[i];
        const uint32_t b = entryDigits(p);
        const uint32_t entries = uint32_t(power(p, b));
        const uint16_t* perm = permutations[p];
        uint16_t* block = digits + kOffsets[i];
        for (uint32_t j = 0; j < entries; ++j) {
            // The least significant digit of j becomes the most significant of the entry.
            uint32_t a = 0;
            uint32_t rest = j;
            for (uint32_t k = 0; k < b; ++k) {
                a = a * p + perm[rest % p];
                rest /= p;
            }
            block[j] = uint16_t(a);
        }
    }
}

bool buildRadicalInverseTables(uint16_t* digits, uint64_t seed) {
    // Vector n starts at n(n-1)/2 of one block; vector 0 is empty.
    constexpr uint32_t kSizes = kLargestSize + 1;
    constexpr size_t kTotal = size_t(kLargestSize) * kSizes / 2;
    struct BlockDeleter {
        void operator()(uint16_t* p) const { hl::blockFree(p); }
    };
    std::unique_ptr<uint16_t[], BlockDeleter> block(
        static_cast<uint16_t*>(hl::blockAllocate(kTotal * sizeof(uint16_t))));
    std::unique_ptr<const uint16_t*[]> permutations(new (std::nothrow) const uint16_t*[kSizes]);
    if (!block || !permutations) {
        hl::logError("Out of memory building the sampler's digit permutations.");
        return false;
    }
    // Only the prime sizes of the dimensions are read, but every size draws its numbers.
    std::array<bool, kSizes> read{};
    for (uint32_t d = 1; d < kRadicalInverseDimensions; ++d) read[kPrimes[d]] = true;
    // A draw r for [0, m) is kept when r / m < UINT64_MAX / m, that is when r < kept[m], or
    // always when m divides 2^64 (kept[m] is 0 then).
    std::array<uint64_t, kSizes + 1> kept{};
    for (uint64_t m = 2; m <= kSizes; ++m)
        kept[m] = UINT64_MAX % m == m - 1 ? 0 : UINT64_MAX / m * m;
    std::mt19937_64 twister(seed);
    for (uint32_t n = 0; n < kSizes; ++n) {
        uint16_t* perm = block.get() + size_t(n) * (n ? n - 1 : 0) / 2;
        permutations[n] = perm;
        for (uint32_t i = 0; i < n; ++i) perm[i] = uint16_t(i);
        if (n < 4) continue;  // sizes 1 to 3 stay the identity
        // Fisher-Yates with an unbiased draw in [0, i]; the draw order is part of the sequence.
        for (uint32_t i = 1; i < n; ++i) {
            const uint64_t m = uint64_t(i) + 1;
            const uint64_t limit = kept[m];
            uint64_t r;
            do {
                r = twister();
            } while (!(r < limit || limit == 0));
            if (!read[n]) continue;
            const uint32_t j = uint32_t(r % m);
            if (j != i) std::swap(perm[i], perm[j]);
        }
    }
    buildDigitTables(digits, permutations.get());
    return true;
}

void RadicalInverseTables::setHeader(uint32_t width, uint32_t height) {
    uint32_t s2 = 1, s3 = 1;
    exponent2 = exponent3 = 0;
    while (s2 < width) {
        s2 *= 2;
        ++exponent2;
    }
    while (s3 < height) {
        s3 *= 3;
        ++exponent3;
    }
    scale2 = float(s2);
    scale3 = float(s3);
    stride = int32_t(s2 * s3);
    // Extended Euclid on (s3, s2): s3 * x + s2 * y = 1 (the two are coprime).
    int64_t oldR = s3, r = s2, oldX = 1, x = 0, oldY = 0, y = 1;
    while (r != 0) {
        const int64_t q = oldR / r;
        oldR = std::exchange(r, oldR - q * r);
        oldX = std::exchange(x, oldX - q * x);
        oldY = std::exchange(y, oldY - q * y);
    }
    const int64_t x2 = oldX >= 0 ? oldX % s2 : oldX + s2;
    const int64_t y3 = oldY >= 0 ? oldY % s3 : oldY + s3;
    multiplier2 = int32_t(int64_t(s3) * x2);
    multiplier3 = int32_t(int64_t(s2) * y3);
}

namespace {

// The tables of the solver's seed, built once per process by the first caller while later ones
// wait. The memory is never given back: a build started ahead may still run when the process
// ends.
struct SharedDigits {
    const uint16_t* data = nullptr;

    SharedDigits() {
        auto* built = static_cast<uint16_t*>(
            hl::blockAllocate(kRadicalInverseDigitCount * sizeof(uint16_t)));
        if (built && buildRadicalInverseTables(built, kRadicalInverseSeed)) {
            data = built;
        } else {
            hl::blockFree(built);
        }
    }
};

const uint16_t* sharedDigits() {
    static const SharedDigits shared;
    return shared.data;
}

}  // namespace

void prepareRadicalInverseTables() {
    static std::once_flag once;
    std::call_once(once, [] {
        // A thread of its own, not a pool worker: the ray kernel's device start waits until
        // every pool worker has joined it, and a worker busy here held the device back.
        // Without the thread the first set-up builds the tables. Not through startThread, so
        // that the thread-start failures a test arranges fall where it means them.
        try {
            std::thread([] { sharedDigits(); }).detach();
        } catch (const std::system_error&) {
        }
    });
}

bool RadicalInverseTables::build(uint64_t seed) {
    if (digits.size != kRadicalInverseDigitCount && !digits.create(kRadicalInverseDigitCount)) {
        hl::logError("Out of memory allocating the sampler's digit tables.");
        return false;
    }
    // The same seed gives the same tables: the process's copy serves every render.
    const uint16_t* shared = seed == kRadicalInverseSeed ? sharedDigits() : nullptr;
    if (shared) {
        std::memcpy(digits.data, shared, sizeof(uint16_t) * kRadicalInverseDigitCount);
        return true;
    }
    return buildRadicalInverseTables(digits.data, seed);
}

}  // namespace hl::korvel::vantor::cpu
