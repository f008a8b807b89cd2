#pragma once

#include <cassert>
#include <cstdint>
#include <initializer_list>

#include "hl/refcounted.h"

namespace hl::korvel_sdk {

class Node;
class Input;
class Output;
class Layout;
class Path;
class EnumItem;
class Svg;

/// The shared storage of a handle vector: every slot is a constructed handle; spare slots hold
/// the element's default value (a null handle, or a fresh empty object for Svg).
template <class T>
class HandleVectorStorage : public hl::RefCounted {
public:
    T* data = nullptr;
    uint64_t size = 0;
    uint64_t capacity = 0;

    /// Capacity becomes exactly n; elements beyond n are dropped.
    void reallocate(uint64_t n) {
        if (n == 0) {
            delete[] data;
            data = nullptr;
            size = capacity = 0;
            return;
        }
        if (n == capacity) return;
        T* fresh = new T[n];
        const uint64_t keep = size < n ? size : n;
        for (uint64_t i = 0; i < keep; ++i) fresh[i] = data[i];
        T* old = data;
        data = fresh;
        size = keep;
        capacity = n;
        delete[] old;
    }

protected:
    ~HandleVectorStorage() override { delete[] data; }
};

/// A list of SDK handles. Copies share one list (use `dup` for an independent one); each element
/// holds its own reference. Indexing is unchecked, as for a plain array.
template <class T>
class HandleVector : public hl::RefersTo<HandleVectorStorage<T>> {
    using Base = hl::RefersTo<HandleVectorStorage<T>>;
    using Base::m_ptr;

public:
    HandleVector() : Base(new HandleVectorStorage<T>()) {}
    HandleVector(std::initializer_list<T> items) : HandleVector() {
        m_ptr->reallocate(items.size());
        for (const T& item : items) m_ptr->data[m_ptr->size++] = item;
    }
    HandleVector(uint64_t count, const T& value) : HandleVector() {
        m_ptr->reallocate(count);
        for (uint64_t i = 0; i < count; ++i) m_ptr->data[i] = value;
        m_ptr->size = count;
    }
    HandleVector(const HandleVector& other) = default;
    HandleVector& operator=(const HandleVector& other) = default;
    ~HandleVector() override = default;

    uint64_t size() const { return m_ptr->size; }
    uint64_t capacity() const { return m_ptr->capacity; }
    bool empty() const { return m_ptr->size == 0; }
    T* data() { return m_ptr->data; }
    const T* data() const { return m_ptr->data; }
    const T* cdata() const { return m_ptr->data; }
    T* begin() { return m_ptr->data; }
    T* end() { return m_ptr->data + m_ptr->size; }
    const T* begin() const { return m_ptr->data; }
    const T* end() const { return m_ptr->data + m_ptr->size; }

    T operator[](uint64_t i) const {
        assert(i < m_ptr->size);
        return m_ptr->data[i];
    }
    T front() const { return (*this)[0]; }
    T back() const {
        assert(m_ptr->size > 0);
        return m_ptr->data[m_ptr->size - 1];
    }

    void push_back(const T& value) {
        // Copy first: value may live in the array that growth replaces.
        T keep = value;
        grow();
        m_ptr->data[m_ptr->size++] = keep;
    }
    HandleVector& operator<<(const T& value) {
        push_back(value);
        return *this;
    }
    void insert(uint64_t i, const T& value) {
        assert(i <= m_ptr->size);
        if (i == m_ptr->size) return push_back(value);
        T keep = value;
        grow();
        for (uint64_t j = m_ptr->size; j > i; --j) m_ptr->data[j] = m_ptr->data[j - 1];
        m_ptr->data[i] = keep;
        ++m_ptr->size;
    }

    /// Removes every element identical to value; how many.
    uint64_t erase(const T& value) {
        T keep = value;
        uint64_t removed = 0;
        for (int64_t at = find(keep); at >= 0; at = find(keep)) {
            removeAt(uint64_t(at));
            ++removed;
        }
        return removed;
    }
    bool erase_at(uint64_t i) {
        if (i >= m_ptr->size) return false;
        removeAt(i);
        return true;
    }
    T extract(uint64_t i) {
        assert(i < m_ptr->size);
        return removeAt(i);
    }
    int64_t find(const T& value) const {
        for (uint64_t i = 0; i < m_ptr->size; ++i)
            if (m_ptr->data[i] == value) return int64_t(i);
        return -1;
    }
    bool contains(const T& value) const { return find(value) >= 0; }
    void pop_back() {
        if (m_ptr->size == 0) return;
        m_ptr->data[--m_ptr->size] = T();
    }
    void clear() { m_ptr->reallocate(0); }
    void reserve(uint64_t n) { m_ptr->reallocate(n); }
    void resize(uint64_t n, const T& value) {
        if (n == m_ptr->size) return;
        T keep = value;
        m_ptr->reallocate(n);
        for (uint64_t i = m_ptr->size; i < n; ++i) m_ptr->data[i] = keep;
        m_ptr->size = n;
    }
    /// A new list holding the same objects, with capacity equal to the size.
    HandleVector dup() const {
        HandleVector copy;
        copy.m_ptr->reallocate(m_ptr->size);
        for (uint64_t i = 0; i < m_ptr->size; ++i) copy.m_ptr->data[i] = m_ptr->data[i];
        copy.m_ptr->size = m_ptr->size;
        return copy;
    }

private:
    void grow() {
        if (m_ptr->size == m_ptr->capacity)
            m_ptr->reallocate(m_ptr->capacity ? 2 * m_ptr->capacity : 2);
    }
    T removeAt(uint64_t i) {
        T removed = m_ptr->data[i];
        for (uint64_t j = i; j + 1 < m_ptr->size; ++j) m_ptr->data[j] = m_ptr->data[j + 1];
        m_ptr->data[m_ptr->size - 1] = T();
        --m_ptr->size;
        return removed;
    }
};

using NodeVector = HandleVector<Node>;
using InputVector = HandleVector<Input>;
using OutputVector = HandleVector<Output>;
using LayoutVector = HandleVector<Layout>;
using PathVector = HandleVector<Path>;
using EnumItemVector = HandleVector<EnumItem>;
using SvgVector = HandleVector<Svg>;

}  // namespace hl::korvel_sdk
