#pragma once

#include <cstdint>

#include "hl/string.h"
#include "hl/vector.h"
#include "rara/MObject.h"

namespace hl::korvel_rara {

/// How a key of the exporter's maps hashes, and whether two keys with one hash are one key.
/// Handles are compared by their object after the hash: Rara's 32-bit hash codes collide in
/// large scenes, and two live nodes must not share one engine node.
template <class K>
struct NodeMapKey {
    static uint64_t hash(const K& key) { return static_cast<uint64_t>(key.hash()); }
    static bool same(const K&, const K&) { return true; }
};

template <>
struct NodeMapKey<MObjectHandle> {
    static uint64_t hash(const MObjectHandle& key) { return key.hashCode(); }
    static bool same(const MObjectHandle& a, const MObjectHandle& b) { return a == b; }
};

/// Keyed table of 256 buckets chosen by the low byte of the key's hash; each bucket keeps its
/// entries in insertion order. Not thread-safe.
template <class K, class V, class Key = NodeMapKey<K>>
class NodeMap {
public:
    struct Entry {
        uint64_t hash = 0;
        K key{};
        V value{};
    };
    using Bucket = hl::ds::Vector<Entry>;
    static constexpr size_t kBucketCount = 256;

    /// The entry of the key, or null.
    Entry* find(const K& key) { return lookup(key, Key::hash(key)); }
    const Entry* find(const K& key) const {
        return const_cast<NodeMap*>(this)->lookup(key, Key::hash(key));
    }
    bool contains(const K& key) const { return find(key) != nullptr; }

    /// The entry's value; when absent, a new default value stored under the key.
    V& findOrInsert(const K& key) {
        const uint64_t h = Key::hash(key);
        if (Entry* e = lookup(key, h)) return e->value;
        return append(h, key, V{});
    }

    /// The entry's value; when absent, one shared default value that callers only read.
    const V& findOrEmpty(const K& key) const {
        static const V empty{};
        const Entry* e = find(key);
        return e ? e->value : empty;
    }

    /// Replaces the value of the key's entry in place, else appends an entry.
    V& set(const K& key, const V& value) {
        const uint64_t h = Key::hash(key);
        if (Entry* e = lookup(key, h)) {
            e->value = value;
            return e->value;
        }
        return append(h, key, value);
    }

    /// Removes the key's entry; the later entries of its bucket keep their order.
    bool erase(const K& key) {
        const uint64_t h = Key::hash(key);
        Bucket& bucket = m_buckets[h & 0xffu];
        for (uint64_t i = 0; i < bucket.size(); ++i) {
            if (matches(bucket[i], key, h)) return bucket.erase_at(i);
        }
        return false;
    }

    /// Empties all 256 buckets.
    void clear() {
        for (size_t b = 0; b < kBucketCount; ++b) m_buckets[b].clear();
    }

    uint64_t size() const {
        uint64_t n = 0;
        forEach([&n](const Entry&) { ++n; });
        return n;
    }
    bool empty() const { return size() == 0; }

    const Bucket& bucket(size_t index) const { return m_buckets[index]; }

    /// Calls f(entry) for every entry, bucket 0 to 255, each bucket in entry order.
    template <class F>
    void forEach(F&& f) const {
        for (const Bucket& b : m_buckets)
            for (const Entry& e : b) f(e);
    }

private:
    static bool matches(const Entry& e, const K& key, uint64_t h) {
        return e.hash == h && Key::same(e.key, key);
    }
    Entry* lookup(const K& key, uint64_t h) {
        for (Entry& e : m_buckets[h & 0xffu]) {
            if (matches(e, key, h)) return &e;
        }
        return nullptr;
    }
    V& append(uint64_t h, const K& key, const V& value) {
        Bucket& bucket = m_buckets[h & 0xffu];
        bucket.push_back(Entry{h, key, value});
        return bucket.back().value;
    }

    Bucket m_buckets[kBucketCount];
};

}  // namespace hl::korvel_rara
