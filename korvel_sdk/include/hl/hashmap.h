#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <type_traits>
#include <utility>

#include "hl/refcounted.h"
#include "hl/vector.h"

namespace hl::ds {

namespace detail {

template <class T>
void refersToBase(const RefersTo<T>*);

template <class K>
concept HashMember = requires(const K& k) {
    { k.hash() } -> std::convertible_to<uint64_t>;
};

template <class K>
concept HandleKey = requires(const K& k) {
    refersToBase(&k);
};

/// FNV-1a 64 over the value's 8 bytes, lowest first (Fowler, Noll, Vo; published parameters).
inline uint64_t fnv1a64(uint64_t v) {
    uint64_t h = 0xcbf29ce484222325ull;
    for (int i = 0; i < 8; ++i) {
        h ^= (v >> (8 * i)) & 0xffu;
        h *= 0x100000001b3ull;
    }
    return h;
}

/// The 64-bit finaliser of MurmurHash3 (Austin Appleby, public domain). It is a bijection that
/// keeps 0 at 0, so distinct objects keep distinct hashes and an empty handle still hashes to 0,
/// while 16-byte-aligned addresses reach all 256 buckets.
inline uint64_t mixAddress(uint64_t k) {
    k ^= k >> 33;
    k *= 0xff51afd7ed558ccdull;
    k ^= k >> 33;
    k *= 0xc4ceb9fe1a85ec53ull;
    k ^= k >> 33;
    return k;
}

}  // namespace detail

/// Keyed table of 256 buckets chosen by the low byte of the key's 64-bit hash. Entries are
/// matched on the stored hash alone: two keys with equal hashes are one entry, and the first
/// key stored is kept. Keys hash by their `hash()` member (hl::String), handles by the object
/// they refer to, integers, enums and pointers by FNV-1a 64. Values may be move-only (then the
/// map cannot be copied). Not thread-safe.
template <class K, class V>
class HashMap {
public:
    struct Entry {
        uint64_t hash = 0;
        K key{};
        V value{};
    };
    using Bucket = Vector<Entry>;
    static constexpr size_t kBucketCount = 256;

    HashMap() = default;

    /// Stores the pairs in order, as `set` does: a later pair with an equal hash wins.
    HashMap(std::initializer_list<std::pair<K, V>> pairs) {
        for (const auto& p : pairs) set(p.first, p.second);
    }

    /// Deep copy; each bucket's capacity equals its size. Handles share their objects.
    HashMap(const HashMap&) = default;

    HashMap& operator=(const HashMap& other) {
        HashMap copy(other);
        swap(copy);
        return *this;
    }

    /// Exchanges the entries of the two maps, copying none.
    void swap(HashMap& other) noexcept {
        for (size_t b = 0; b < kBucketCount; ++b) m_buckets[b].swap(other.m_buckets[b]);
    }

    static uint64_t hashOf(const K& key) {
        if constexpr (detail::HashMember<K>) {
            return static_cast<uint64_t>(key.hash());
        } else if constexpr (detail::HandleKey<K>) {
            return detail::mixAddress(reinterpret_cast<uintptr_t>(key.impl()));
        } else if constexpr (std::is_pointer_v<K>) {
            return detail::fnv1a64(reinterpret_cast<uintptr_t>(key));
        } else if constexpr (std::is_integral_v<K> || std::is_enum_v<K>) {
            return detail::fnv1a64(static_cast<uint64_t>(key));
        } else {
            static_assert(sizeof(K) == 0,
                          "HashMap key needs a hash() member, or to be a handle, "
                          "an integer, an enum or a pointer");
        }
    }

    /// The entry whose stored hash equals the key's, or null.
    Entry* find(const K& key) { return lookup(hashOf(key)); }
    const Entry* find(const K& key) const {
        return const_cast<HashMap*>(this)->lookup(hashOf(key));
    }

    bool contains(const K& key) const { return find(key) != nullptr; }

    /// The found value, or a new value-initialised one stored under `key`.
    V& operator[](const K& key) {
        const uint64_t h = hashOf(key);
        if (Entry* e = lookup(h)) return e->value;
        return append(h, key, V{});
    }

    /// As set(key, value), moving the value in.
    V& set(const K& key, V&& value) {
        const uint64_t h = hashOf(key);
        if (Entry* e = lookup(h)) {
            e->value = std::move(value);
            return e->value;
        }
        return append(h, key, std::move(value));
    }

    /// Replaces the value of the matching entry (its stored key stays) or appends a new one.
    V& set(const K& key, const V& value) {
        const uint64_t h = hashOf(key);
        if (Entry* e = lookup(h)) {
            e->value = value;
            return e->value;
        }
        return append(h, key, value);
    }

    /// Removes the matching entry, keeping the order of the rest; false when there is none.
    bool erase(const K& key) {
        const uint64_t h = hashOf(key);
        Bucket& bucket = m_buckets[h & 0xffu];
        for (uint64_t i = 0; i < bucket.size(); ++i) {
            if (bucket[i].hash == h) return bucket.erase_at(i);
        }
        return false;
    }

    /// Removes the matching entry and hands it over (moved out), keeping the order of the rest;
    /// empty when there is none.
    std::optional<Entry> extract(const K& key) {
        const uint64_t h = hashOf(key);
        Bucket& bucket = m_buckets[h & 0xffu];
        for (uint64_t i = 0; i < bucket.size(); ++i) {
            if (bucket[i].hash == h) return std::optional<Entry>(bucket.extract(i));
        }
        return std::nullopt;
    }

    /// Removes every entry and gives the buckets' memory back.
    void clear() {
        for (Bucket& b : m_buckets) b.clear();
    }

    /// Number of entries (counted over the buckets).
    uint64_t size() const {
        uint64_t n = 0;
        for (const Bucket& b : m_buckets) n += b.size();
        return n;
    }
    bool empty() const { return size() == 0; }

    /// Copies of all keys, bucket 0 to 255, each bucket in entry order.
    Vector<K> keys() const {
        Vector<K> out;
        for (const Bucket& b : m_buckets) {
            for (const Entry& e : b) out.push_back(e.key);
        }
        return out;
    }

    const Bucket& bucket(size_t index) const { return m_buckets[index]; }

    /// Entries in the order of `keys`. Changing the map invalidates iterators.
    template <bool Const>
    class Iter {
    public:
        using MapRef = std::conditional_t<Const, const HashMap*, HashMap*>;
        using Ref = std::conditional_t<Const, const Entry&, Entry&>;

        Iter(MapRef map, size_t bucket) : m_map(map), m_bucket(bucket) { skipEmpty(); }
        Ref operator*() const { return m_map->m_buckets[m_bucket][m_index]; }
        auto* operator->() const { return &**this; }
        Iter& operator++() {
            ++m_index;
            skipEmpty();
            return *this;
        }
        bool operator==(const Iter& o) const {
            return m_bucket == o.m_bucket && m_index == o.m_index;
        }

    private:
        void skipEmpty() {
            while (m_bucket < kBucketCount && m_index >= m_map->m_buckets[m_bucket].size()) {
                ++m_bucket;
                m_index = 0;
            }
        }
        MapRef m_map;
        size_t m_bucket;
        uint64_t m_index = 0;
    };
    using iterator = Iter<false>;
    using const_iterator = Iter<true>;

    iterator begin() { return iterator(this, 0); }
    iterator end() { return iterator(this, kBucketCount); }
    const_iterator begin() const { return const_iterator(this, 0); }
    const_iterator end() const { return const_iterator(this, kBucketCount); }

private:
    Entry* lookup(uint64_t h) {
        Bucket& bucket = m_buckets[h & 0xffu];
        for (Entry& e : bucket) {
            if (e.hash == h) return &e;
        }
        return nullptr;
    }

    V& append(uint64_t h, const K& key, const V& value) {
        Bucket& bucket = m_buckets[h & 0xffu];
        bucket.push_back(Entry{h, key, value});
        return bucket.back().value;
    }

    V& append(uint64_t h, const K& key, V&& value) {
        Bucket& bucket = m_buckets[h & 0xffu];
        bucket.push_back(Entry{h, key, std::move(value)});
        return bucket.back().value;
    }

    Bucket m_buckets[kBucketCount];
};

}  // namespace hl::ds
