#pragma once

#include <cstdint>
#include <initializer_list>

#include "hl/export.h"
#include "hl/refcounted.h"
#include "hl/string.h"
#include "hl/vector.h"

namespace hl {

namespace impl {
class StringVector;
}

/// A list of Strings. Copies of the handle share one list; dup() and sorted() make an independent
/// one. Indexing, front, back, extract and insert do not check their index.
class HL_API StringVector : public RefersTo<IRefCounted> {
public:
    StringVector();
    /// n empty Strings.
    explicit StringVector(uint64_t n);
    StringVector(std::initializer_list<String> list);
    StringVector(const ds::Vector<String>& v);
    StringVector(const StringVector& other) = default;
    StringVector& operator=(const StringVector& other) = default;

    uint64_t size() const;
    uint64_t capacity() const;
    bool empty() const;
    String* begin();
    const String* begin() const;
    String* end();
    const String* end() const;
    String& operator[](uint64_t i);
    const String& operator[](uint64_t i) const;
    String& front();
    const String& front() const;
    String& back();
    const String& back() const;

    void push_back(String s);
    StringVector& operator<<(String s);
    void insert(uint64_t i, String s);
    void pop_back();
    String extract(uint64_t i);
    bool erase_at(uint64_t i);
    /// Removes every element equal to s; returns how many.
    uint64_t erase(String s, bool ignoreCase = false);
    void clear();
    void assign(uint64_t n, String s);
    /// Storage of exactly n elements (truncates when smaller than the size).
    void reserve(uint64_t n);
    /// New elements are empty Strings.
    void resize(uint64_t n);

    int64_t find(String s, bool ignoreCase = false) const;
    bool contains(String s, bool ignoreCase = false) const;
    /// Same size and, with ordered, equal element by element; in every case each element of
    /// other must occur in this list.
    bool equalTo(StringVector other, bool ordered = true, bool ignoreCase = false) const;
    /// Empty elements after the first are left out together with their separator.
    String join(String separator) const;
    /// Order-dependent combination of the element hashes; 0 for an empty list.
    uint64_t hash() const;
    StringVector dup() const;
    /// Case-insensitive order, or natural order (String::compareNatural); not stable.
    void sort(bool ascending = true, bool natural = false);
    StringVector sorted(bool ascending = true, bool natural = false) const;
    /// Exchanges the lists themselves, so every copy of either handle sees the exchange.
    void swap(StringVector& other);

private:
    impl::StringVector& self();
    const impl::StringVector& self() const;
};

}  // namespace hl
