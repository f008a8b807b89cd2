#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <new>
#include <type_traits>
#include <utility>

namespace hl::ds {

/// The engine's growable array: element pointer, size and capacity. Copies are deep.
///
/// Trivially copyable elements (numbers, pointers, math values) live in raw memory and move as
/// bytes; every other element type (string and object handles) lives in an array of
/// default-constructed slots and is stored by assignment. Growth is 2 slots, then doubling;
/// `reserve`, `resize`, `assign` and the count constructor allocate exactly what they are asked.
/// Not thread-safe. Allocation failure throws std::bad_alloc and leaves the storage unchanged.
template <class T>
class Vector {
public:
    static constexpr bool kPlain = std::is_trivially_copyable_v<T>;

    Vector() = default;

    Vector(std::initializer_list<T> list) {
        T* buf = allocate(list.size());
        copyInto(buf, list.begin(), list.size());
        adopt(buf, list.size(), list.size());
    }

    /// `count` slots; every element is `value` when `fill` is true, else plain elements are left
    /// uninitialised.
    Vector(uint64_t count, bool fill, const T& value = T()) {
        T* buf = allocate(count);
        if (fill) fillRange(buf, 0, count, value);
        adopt(buf, count, count);
    }

    /// Independent copy whose capacity is the source's size.
    Vector(const Vector& other) {
        T* buf = allocate(other.m_size);
        copyInto(buf, other.m_data, other.m_size);
        adopt(buf, other.m_size, other.m_size);
    }

    Vector(Vector&& other) noexcept { swap(other); }

    Vector& operator=(const Vector& other) {
        Vector copy(other);
        swap(copy);
        return *this;
    }

    Vector& operator=(Vector&& other) noexcept {
        Vector taken(std::move(other));
        swap(taken);
        return *this;
    }

    ~Vector() { release(m_data); }

    uint64_t size() const { return m_size; }
    uint64_t capacity() const { return m_capacity; }
    bool empty() const { return m_size == 0; }

    T* data() { return m_data; }
    const T* data() const { return m_data; }
    const T* cdata() const { return m_data; }
    T* begin() { return m_data; }
    const T* begin() const { return m_data; }
    T* end() { return m_data + m_size; }
    const T* end() const { return m_data + m_size; }

    // Unchecked: the caller guarantees a valid index / a non-empty storage.
    T& front() { return m_data[0]; }
    const T& front() const { return m_data[0]; }
    T& back() { return m_data[m_size - 1]; }
    const T& back() const { return m_data[m_size - 1]; }
    T& operator[](uint64_t index) { return m_data[index]; }
    const T& operator[](uint64_t index) const { return m_data[index]; }

    void push_back(const T& value) {
        if (m_size == m_capacity) {
            T copy(value);  // `value` may live in the buffer that growing releases
            grow();
            storeAt(m_size, copy);
        } else {
            storeAt(m_size, value);
        }
        ++m_size;
    }

    /// Appends by moving; the only way to append a move-only element.
    void push_back(T&& value) {
        if (m_size == m_capacity) {
            T moved(std::move(value));  // `value` may live in the buffer that growing releases
            grow();
            moveInto(m_size, moved);
        } else {
            moveInto(m_size, value);
        }
        ++m_size;
    }

    /// Inserts before `index`; `index` == size appends. Unchecked beyond size.
    void insert(uint64_t index, const T& value) {
        if (index == m_size) {
            push_back(value);
            return;
        }
        T copy(value);
        if (m_size == m_capacity) grow();
        if constexpr (kPlain) {
            std::memmove(static_cast<void*>(m_data + index + 1), m_data + index,
                         (m_size - index) * sizeof(T));
        } else {
            for (uint64_t k = m_size; k > index; --k) m_data[k] = std::move(m_data[k - 1]);
        }
        ++m_size;
        storeAt(index, copy);
    }

    void pop_back() {
        if (m_size == 0) return;
        --m_size;
        resetAt(m_size);
    }

    /// Removes the element at `index`; false and no change when `index` >= size.
    bool erase_at(uint64_t index) {
        if (index >= m_size) return false;
        removeAt(index);
        return true;
    }

    /// Removes and returns the element at `index` (unchecked); the element is moved out.
    T extract(uint64_t index) {
        T out(std::move(m_data[index]));
        removeAt(index);
        return out;
    }

    /// Removes every element equal to `value`, keeping the order of the rest; returns the count.
    uint64_t erase(const T& value) {
        const T key(value);  // `value` may be one of the elements that move
        uint64_t kept = 0;
        for (uint64_t r = 0; r < m_size; ++r) {
            if (m_data[r] == key) continue;
            if (kept != r) moveSlot(kept, r);
            ++kept;
        }
        const uint64_t removed = m_size - kept;
        for (uint64_t k = kept; k < m_size; ++k) resetAt(k);
        m_size = kept;
        return removed;
    }

    /// Index of the first element equal to `value`, or -1.
    int64_t find(const T& value) const {
        for (uint64_t i = 0; i < m_size; ++i) {
            if (m_data[i] == value) return static_cast<int64_t>(i);
        }
        return -1;
    }

    bool contains(const T& value) const { return find(value) >= 0; }

    /// Replaces the contents with `count` copies of `value` in a fresh buffer of exactly `count`.
    void assign(uint64_t count, const T& value) {
        T* buf = allocate(count);
        fillRange(buf, 0, count, value);
        release(m_data);
        adopt(buf, count, count);
    }

    /// Releases the buffer; size and capacity become 0.
    void clear() {
        release(m_data);
        adopt(nullptr, 0, 0);
    }

    /// Sets the capacity to exactly `n`, truncating elements beyond it; `reserve(0)` empties.
    void reserve(uint64_t n) {
        if (n == 0) {
            clear();
            return;
        }
        if (n == m_capacity) return;
        T* buf = allocate(n);
        const uint64_t keep = m_size < n ? m_size : n;
        if constexpr (kPlain) {
            if (keep) std::memcpy(static_cast<void*>(buf), m_data, keep * sizeof(T));
        } else {
            for (uint64_t i = 0; i < keep; ++i) buf[i] = std::move(m_data[i]);
        }
        release(m_data);
        adopt(buf, keep, n);
    }

    /// Sets the size to `n`; the buffer then has exactly `n` slots. New elements are `value`
    /// when `fill` is true, else left uninitialised (plain) or default (handles).
    void resize(uint64_t n, bool fill = false, const T& value = T()) {
        if (n == m_size) return;
        const T copy(value);
        reserve(n);
        if (fill && m_size < n) fillRange(m_data, m_size, n, copy);
        m_size = n;
    }

    void swap(Vector& other) noexcept {
        std::swap(m_data, other.m_data);
        std::swap(m_size, other.m_size);
        std::swap(m_capacity, other.m_capacity);
    }

private:
    static constexpr bool kOverAligned = alignof(T) > __STDCPP_DEFAULT_NEW_ALIGNMENT__;

    static T* allocate(uint64_t n) {
        if (n == 0) return nullptr;
        if constexpr (kPlain) {
            // An overflowing byte count asks for the largest size, which the allocator refuses.
            constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
            const uint64_t bytes = n > kMax / sizeof(T) ? kMax : n * sizeof(T);
            if constexpr (kOverAligned) {
                return static_cast<T*>(::operator new(bytes, std::align_val_t(alignof(T))));
            } else {
                return static_cast<T*>(::operator new(bytes));
            }
        } else {
            return new T[n];
        }
    }

    static void release(T* p) {
        if (!p) return;
        if constexpr (kPlain) {
            if constexpr (kOverAligned) {
                ::operator delete(p, std::align_val_t(alignof(T)));
            } else {
                ::operator delete(p);
            }
        } else {
            delete[] p;
        }
    }

    static void copyInto(T* dst, const T* src, uint64_t n) {
        if (n == 0) return;
        if constexpr (std::is_same_v<T, std::nullptr_t>) {
            std::memset(static_cast<void*>(dst), 0, n * sizeof(T));
        } else if constexpr (kPlain) {
            std::memcpy(static_cast<void*>(dst), src, n * sizeof(T));
        } else {
            for (uint64_t i = 0; i < n; ++i) dst[i] = src[i];
        }
    }

    static void storeInto(T* buf, uint64_t i, const T& value) {
        if constexpr (std::is_same_v<T, std::nullptr_t>) {
            // A null value's bytes are unspecified; the slot is defined as zero bytes.
            std::memset(static_cast<void*>(buf + i), 0, sizeof(T));
        } else if constexpr (kPlain) {
            std::memcpy(static_cast<void*>(buf + i), &value, sizeof(T));
        } else {
            buf[i] = value;
        }
    }

    static void fillRange(T* buf, uint64_t from, uint64_t to, const T& value) {
        for (uint64_t i = from; i < to; ++i) storeInto(buf, i, value);
    }

    void storeAt(uint64_t i, const T& value) { storeInto(m_data, i, value); }

    void moveInto(uint64_t i, T& value) {
        if constexpr (kPlain) {
            storeAt(i, value);
        } else {
            m_data[i] = std::move(value);
        }
    }

    // A vacated slot holds zero bytes (plain) or a default element, so it keeps nothing alive.
    void resetAt(uint64_t i) {
        if constexpr (kPlain) {
            std::memset(static_cast<void*>(m_data + i), 0, sizeof(T));
        } else {
            m_data[i] = T();
        }
    }

    void moveSlot(uint64_t to, uint64_t from) {
        if constexpr (kPlain) {
            std::memcpy(static_cast<void*>(m_data + to), m_data + from, sizeof(T));
        } else {
            m_data[to] = std::move(m_data[from]);
        }
    }

    void removeAt(uint64_t index) {
        if constexpr (kPlain) {
            std::memmove(static_cast<void*>(m_data + index), m_data + index + 1,
                         (m_size - index - 1) * sizeof(T));
        } else {
            for (uint64_t k = index; k + 1 < m_size; ++k) m_data[k] = std::move(m_data[k + 1]);
        }
        resetAt(m_size - 1);
        --m_size;
    }

    void grow() { reserve(m_capacity == 0 ? 2 : m_capacity * 2); }

    void adopt(T* buf, uint64_t size, uint64_t capacity) {
        m_data = buf;
        m_size = size;
        m_capacity = capacity;
    }

    T* m_data = nullptr;
    uint64_t m_size = 0;
    uint64_t m_capacity = 0;
};

}  // namespace hl::ds
