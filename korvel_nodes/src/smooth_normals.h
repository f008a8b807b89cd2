#pragma once

// The bucket counts of the smooth-normals modifier's spatial hash.
#include <array>
#include <cstddef>
#include <cstdint>

namespace hl::korvel_nodes::smooth_normals {

constexpr bool isPrime(uint64_t n) {
    if (n < 2) return false;
    for (uint64_t d = 2; d * d <= n; ++d)
        if (n % d == 0) return false;
    return true;
}

/// Entry k - 1 is the smallest prime not below 2^k, for k = 1 to 31.
constexpr std::array<uint32_t, 31> makeBucketPrimes() {
    std::array<uint32_t, 31> primes{};
    for (int k = 1; k <= 31; ++k) {
        uint64_t n = uint64_t(1) << k;
        while (!isPrime(n)) ++n;
        primes[std::size_t(k - 1)] = uint32_t(n);
    }
    return primes;
}

inline constexpr std::array<uint32_t, 31> kBucketPrimes = makeBucketPrimes();

/// The first table prime not below pointCount (so every point can have a bucket of its own);
/// 0 when the table has none.
constexpr uint32_t bucketCountFor(uint64_t pointCount) {
    for (uint32_t p : kBucketPrimes)
        if (p >= pointCount) return p;
    return 0;
}

}  // namespace hl::korvel_nodes::smooth_normals
