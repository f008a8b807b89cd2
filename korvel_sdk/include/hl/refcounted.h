#pragma once

#include <atomic>
#include <cstdint>

#include "hl/export.h"

namespace hl {

/// Intrusive reference counting interface. Copying an object never copies its count.
class HL_API IRefCounted {
public:
    IRefCounted() = default;
    IRefCounted(const IRefCounted&) {}
    IRefCounted& operator=(const IRefCounted&) { return *this; }

    virtual void incRef() = 0;
    virtual void decRef() = 0;

protected:
    virtual ~IRefCounted() = default;
};

/// Holds the count. An object starts at 0 and deletes itself when the count goes from 1 to 0.
class HL_API RefCounted : public IRefCounted {
public:
    RefCounted() = default;
    RefCounted(const RefCounted&) : IRefCounted() {}
    RefCounted& operator=(const RefCounted&) { return *this; }

    void incRef() override { m_refs.fetch_add(1, std::memory_order_seq_cst); }
    void decRef() override {
        if (m_refs.fetch_sub(1, std::memory_order_seq_cst) == 1) delete this;
    }

    /// Current count; for tests and diagnostics only.
    int32_t refCount() const { return m_refs.load(); }

protected:
    ~RefCounted() override = default;

private:
    std::atomic<int32_t> m_refs{0};
};

/// Value-type handle owning one reference to a T. Copies share the object; "moves" are copies,
/// so the source keeps its reference.
template <class T>
class RefersTo {
public:
    RefersTo() = default;
    RefersTo(T* p) : m_ptr(p) {
        if (m_ptr) m_ptr->incRef();
    }
    RefersTo(const RefersTo& other) : m_ptr(other.m_ptr) {
        if (m_ptr) m_ptr->incRef();
    }
    virtual ~RefersTo() {
        if (m_ptr) m_ptr->decRef();
    }

    // The new object is referenced before the old one is released, so self-assignment is safe.
    RefersTo& operator=(const RefersTo& other) { return *this = other.m_ptr; }
    RefersTo& operator=(T* p) {
        if (p) p->incRef();
        T* old = m_ptr;
        m_ptr = p;
        if (old) old->decRef();
        return *this;
    }

    bool operator==(const RefersTo& other) const { return m_ptr == other.m_ptr; }
    bool operator!=(const RefersTo& other) const { return m_ptr != other.m_ptr; }
    explicit operator bool() const { return m_ptr != nullptr; }
    bool isNull() const { return m_ptr == nullptr; }

    T* operator->() { return m_ptr; }
    const T* operator->() const { return m_ptr; }
    T* impl() { return m_ptr; }
    const T* impl() const { return m_ptr; }

protected:
    T* m_ptr = nullptr;
};

}  // namespace hl
