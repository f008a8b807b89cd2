#include "hl/string_vector.h"

#include <algorithm>
#include <utility>

namespace hl {
namespace impl {

// The element array: growth to 2 slots and then doubling, exact reserve, and every slot between
// the size and the capacity holding an empty String so that removed texts are released at once.
class StringArray {
public:
    StringArray() = default;
    StringArray(const StringArray&) = delete;
    StringArray& operator=(const StringArray&) = delete;
    ~StringArray() { delete[] m_data; }

    uint64_t size() const { return m_size; }
    uint64_t capacity() const { return m_capacity; }
    bool empty() const { return m_size == 0; }
    hl::String* begin() { return m_data; }
    const hl::String* begin() const { return m_data; }
    hl::String* end() { return m_data + m_size; }
    const hl::String* end() const { return m_data + m_size; }
    hl::String& operator[](uint64_t i) { return m_data[i]; }
    const hl::String& operator[](uint64_t i) const { return m_data[i]; }
    hl::String& front() { return m_data[0]; }
    const hl::String& front() const { return m_data[0]; }
    hl::String& back() { return m_data[m_size - 1]; }
    const hl::String& back() const { return m_data[m_size - 1]; }

    void push_back(const hl::String& s) {
        const hl::String copy(s);  // s may live in the array that growing releases
        if (m_size == m_capacity) grow();
        m_data[m_size++] = copy;
    }

    void insert(uint64_t i, const hl::String& s) {
        if (i == m_size) {
            push_back(s);
            return;
        }
        const hl::String copy(s);
        if (m_size == m_capacity) grow();
        for (uint64_t k = m_size; k > i; --k) m_data[k] = m_data[k - 1];
        m_data[i] = copy;
        ++m_size;
    }

    void pop_back() {
        if (m_size == 0) return;
        m_data[--m_size] = hl::String();
    }

    bool erase_at(uint64_t i) {
        if (i >= m_size) return false;
        for (uint64_t k = i; k + 1 < m_size; ++k) m_data[k] = m_data[k + 1];
        m_data[--m_size] = hl::String();
        return true;
    }

    hl::String extract(uint64_t i) {
        hl::String out(m_data[i]);
        erase_at(i);
        return out;
    }

    void clear() {
        delete[] m_data;
        m_data = nullptr;
        m_size = m_capacity = 0;
    }

    void assign(uint64_t n, const hl::String& s) {
        hl::String* fresh = new hl::String[n];
        for (uint64_t k = 0; k < n; ++k) fresh[k] = s;
        delete[] m_data;
        m_data = fresh;
        m_size = m_capacity = n;
    }

    void reserve(uint64_t n) {
        if (n == 0) {
            clear();
            return;
        }
        if (n == m_capacity) return;
        hl::String* fresh = new hl::String[n];
        const uint64_t keep = m_size < n ? m_size : n;
        for (uint64_t k = 0; k < keep; ++k) fresh[k] = m_data[k];
        delete[] m_data;
        m_data = fresh;
        m_size = keep;
        m_capacity = n;
    }

    // New slots are already empty Strings.
    void resize(uint64_t n) {
        if (n == m_size) return;
        reserve(n);
        m_size = n;
    }

    void swap(StringArray& other) {
        std::swap(m_data, other.m_data);
        std::swap(m_size, other.m_size);
        std::swap(m_capacity, other.m_capacity);
    }

private:
    void grow() { reserve(m_capacity == 0 ? 2 : m_capacity * 2); }

    hl::String* m_data = nullptr;
    uint64_t m_size = 0;
    uint64_t m_capacity = 0;
};

class StringVector : public StringArray, public RefCounted {};

}  // namespace impl

namespace {

bool sameText(const String& a, const String& b, bool ignoreCase) {
    return ignoreCase ? a.compare(b, true) == 0 : a == b;
}

}  // namespace

StringVector::StringVector() : RefersTo<IRefCounted>(new impl::StringVector) {}

StringVector::StringVector(uint64_t n) : StringVector() { self().resize(n); }

StringVector::StringVector(std::initializer_list<String> list) : StringVector() {
    self().reserve(list.size());
    for (const String& s : list) self().push_back(s);
}

impl::StringVector& StringVector::self() { return *static_cast<impl::StringVector*>(m_ptr); }
const impl::StringVector& StringVector::self() const {
    return *static_cast<const impl::StringVector*>(m_ptr);
}

uint64_t StringVector::size() const { return self().size(); }
uint64_t StringVector::capacity() const { return self().capacity(); }
bool StringVector::empty() const { return self().empty(); }
String* StringVector::begin() { return self().begin(); }
const String* StringVector::begin() const { return self().begin(); }
String* StringVector::end() { return self().end(); }
const String* StringVector::end() const { return self().end(); }
String& StringVector::operator[](uint64_t i) { return self()[i]; }
const String& StringVector::operator[](uint64_t i) const { return self()[i]; }
String& StringVector::front() { return self().front(); }
const String& StringVector::front() const { return self().front(); }
String& StringVector::back() { return self().back(); }
const String& StringVector::back() const { return self().back(); }

void StringVector::push_back(String s) { self().push_back(s); }

StringVector& StringVector::operator<<(String s) {
    self().push_back(s);
    return *this;
}

void StringVector::insert(uint64_t i, String s) { self().insert(i, s); }
void StringVector::pop_back() { self().pop_back(); }
String StringVector::extract(uint64_t i) { return self().extract(i); }
bool StringVector::erase_at(uint64_t i) { return self().erase_at(i); }

uint64_t StringVector::erase(String s, bool ignoreCase) {
    // One pass that keeps the survivors in order: the same result as removing the first match
    // and searching again from the start, without the quadratic rescans.
    impl::StringVector& v = self();
    uint64_t removed = 0;
    for (uint64_t i = v.size(); i-- > 0;) {
        if (sameText(v[i], s, ignoreCase)) {
            v.erase_at(i);
            ++removed;
        }
    }
    return removed;
}

void StringVector::clear() { self().clear(); }
void StringVector::assign(uint64_t n, String s) { self().assign(n, s); }
void StringVector::reserve(uint64_t n) { self().reserve(n); }

void StringVector::resize(uint64_t n) {
    if (n == self().size()) return;
    self().resize(n);
}

int64_t StringVector::find(String s, bool ignoreCase) const {
    const impl::StringVector& v = self();
    for (uint64_t i = 0; i < v.size(); ++i) {
        if (sameText(v[i], s, ignoreCase)) return static_cast<int64_t>(i);
    }
    return -1;
}

bool StringVector::contains(String s, bool ignoreCase) const { return find(s, ignoreCase) != -1; }

bool StringVector::equalTo(StringVector other, bool ordered, bool ignoreCase) const {
    if (m_ptr == other.m_ptr) return true;
    const uint64_t n = size();
    if (n != other.size()) return false;
    if (ordered) {
        for (uint64_t i = 0; i < n; ++i) {
            if ((*this)[i].compare(other[i], ignoreCase) != 0) return false;
        }
    }
    for (uint64_t i = 0; i < n; ++i) {
        if (!contains(other[i], ignoreCase)) return false;
    }
    return true;
}

String StringVector::join(String separator) const {
    const impl::StringVector& v = self();
    if (v.empty()) return String();
    // Measure first so that the text is built once.
    uint64_t total = v[0].len();
    for (uint64_t i = 1; i < v.size(); ++i) {
        if (!v[i].isEmpty()) total += separator.len() + v[i].len();
    }
    if (total == 0) return String();
    char* buf = new char[total + 1];
    char* out = buf;
    auto put = [&out](const String& s) {
        std::copy(s.buf(), s.buf() + s.len(), out);
        out += s.len();
    };
    put(v[0]);
    for (uint64_t i = 1; i < v.size(); ++i) {
        if (v[i].isEmpty()) continue;
        put(separator);
        put(v[i]);
    }
    *out = '\0';
    String text(buf, total);
    delete[] buf;
    return text;
}

uint64_t StringVector::hash() const {
    uint64_t h = 0;
    for (const String& s : *this) h ^= (h << 6) + s.hash() + 0x9E3779B9ULL + (h >> 2);
    return h;
}

StringVector StringVector::dup() const {
    StringVector copy;
    copy.reserve(size());
    for (const String& s : *this) copy.push_back(s);
    return copy;
}

void StringVector::sort(bool ascending, bool natural) {
    if (empty()) return;
    // A heap sort: unstable, no allocation, and index-bounded, so an order that is not strictly
    // weak (natural order mixes case-sensitive and case-insensitive tests) cannot run it off the
    // array.
    auto less = [ascending, natural](const String& a, const String& b) {
        const String& x = ascending ? a : b;
        const String& y = ascending ? b : a;
        return (natural ? x.compareNatural(y) : x.compareNoCase(y)) < 0;
    };
    std::make_heap(begin(), end(), less);
    std::sort_heap(begin(), end(), less);
}

StringVector StringVector::sorted(bool ascending, bool natural) const {
    StringVector copy = dup();
    copy.sort(ascending, natural);
    return copy;
}

void StringVector::swap(StringVector& other) { self().swap(other.self()); }

}  // namespace hl
