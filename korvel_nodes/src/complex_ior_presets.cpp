// The complexIor presets: each table copied once per process out of the generated constants
// into storage of exactly its size, then only read; a lookup hands out an exact-size copy.
#include "complex_ior_presets.h"

#include <array>
#include <atomic>
#include <mutex>

#include "korvel_nodes.h"

namespace hl::korvel_nodes {

namespace {

constexpr uint64_t kMaxPresets = 64;

struct BuiltTable {
    std::once_flag once;
    std::vector<Vec2> pairs;
};

// One slot per preset and table kind (n or k); static storage, released at process exit.
struct PresetTables {
    std::array<BuiltTable, kMaxPresets> n;
    std::array<BuiltTable, kMaxPresets> k;
};

PresetTables g_tables;
std::atomic<uint64_t> g_builds{0};

void build(BuiltTable& table, const double* flat, uint64_t count) {
    std::call_once(table.once, [&] {
        table.pairs.reserve(count);
        for (uint64_t i = 0; i < count; ++i) table.pairs.push_back({flat[2 * i], flat[2 * i + 1]});
        g_builds.fetch_add(1, std::memory_order_relaxed);
    });
}

// Every table of one kind exists after this; a thread that comes while one is being built
// waits for it.
template <bool kIsN>
std::array<BuiltTable, kMaxPresets>& tablesOf() {
    static_assert(kMaxPresets >= 37);
    auto& tables = kIsN ? g_tables.n : g_tables.k;
    for (uint64_t i = 0; i < kComplexIorPresetCount; ++i) {
        const ComplexIorPresetData& p = kComplexIorPresetData[i];
        if (kIsN) {
            build(tables[i], p.n, p.nCount);
        } else if (p.kCount) {
            build(tables[i], p.k, p.kCount);
        }
    }
    return tables;
}

template <bool kIsN>
std::vector<Vec2> lookup(const hl::String& name) {
    auto& tables = tablesOf<kIsN>();
    for (uint64_t i = 0; i < kComplexIorPresetCount; ++i) {
        const ComplexIorPresetData& p = kComplexIorPresetData[i];
        if (name != p.name) continue;
        if (!kIsN && !p.kCount) return {};
        const std::vector<Vec2>& pairs = tables[i].pairs;
        return std::vector<Vec2>(pairs.begin(), pairs.end());
    }
    return {};
}

}  // namespace

std::vector<Vec2> complexIorNPreset(hl::String name) { return lookup<true>(name); }

std::vector<Vec2> complexIorKPreset(hl::String name) { return lookup<false>(name); }

uint64_t complexIorPresetBuilds() { return g_builds.load(std::memory_order_relaxed); }

}  // namespace hl::korvel_nodes
