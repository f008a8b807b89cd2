#include "hl/string_vector.h"

#include <algorithm>

namespace hl {
namespace impl {

class StringVector : public ds::Vector<hl::String>, public RefCounted {};

}  // namespace impl

namespace {

// Folding A-Z keeps the length, so texts of other lengths differ without a compare.
bool sameText(const String& a, const String& b, bool ignoreCase) {
    return ignoreCase ? a.len() == b.len() && a.compare(b, true) == 0 : a == b;
}

}  // namespace

StringVector::StringVector() : RefersTo<IRefCounted>(new impl::StringVector) {}

StringVector::StringVector(uint64_t n) : StringVector() { self().resize(n, true, String()); }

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

StringVector::StringVector(const ds::Vector<String>& v) : StringVector() {
    for (uint64_t i = 0; i < v.size(); ++i) self().push_back(v[i]);
}

void StringVector::clear() { self().clear(); }
void StringVector::assign(uint64_t n, String s) { self().assign(n, s); }
void StringVector::reserve(uint64_t n) { self().reserve(n); }

void StringVector::resize(uint64_t n) {
    if (n == self().size()) return;
    self().resize(n, true, String());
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
