/*
 * Implements the parts of the value types that need more than a line: path arithmetic on plain
 * text, array detection by variant position, and a dictionary kept as two parallel vectors. The
 * path methods build on isPropertyPath, which decides whether the last '.' starts a property name.
 * Dictionary lookups depend on set keeping the keys sorted.
 */
#include "korvel_sdk/usd/usd_value.h"

#include "korvel/core/ksi/half3.h"
#include "korvel/core/runtime/half_float.h"

namespace hl::korvel_sdk::usd {

// The render core's conversions, so that a half reads the same everywhere.
Half Half::fromFloat(float f) { return {hl::korvel::floatToHalf(f)}; }

float Half::toFloat() const { return hl::korvel::halfToFloat(bits); }

bool SdfPath::isPropertyPath() const {
    const size_t slash = text_.rfind('/');
    const size_t dot = text_.rfind('.');
    if (dot == std::string::npos) return false;
    if (slash != std::string::npos && dot < slash) return false;
    // "." and ".." are relative prim elements, not properties.
    const size_t start = slash == std::string::npos ? 0 : slash + 1;
    const std::string_view last(text_.data() + start, text_.size() - start);
    // In "../.." the last element starts at 3 and its last dot is at 4, so it is no property;
    // ".points" has its dot at the start and is one.
    return last != "." && last != ".." && !(dot == start + 1 && last.substr(0, 2) == "..");
}

std::string SdfPath::name() const {
    if (isPropertyPath()) return text_.substr(text_.rfind('.') + 1);
    const size_t slash = text_.rfind('/');
    return slash == std::string::npos ? text_ : text_.substr(slash + 1);
}

SdfPath SdfPath::primPath() const {
    if (!isPropertyPath()) return *this;
    return SdfPath(text_.substr(0, text_.rfind('.')));
}

SdfPath SdfPath::parent() const {
    const SdfPath prim = primPath();
    // A property's parent is the prim that owns it, so "/A.x" gives "/A" without going up a level.
    if (!(prim == *this)) return prim;
    if (text_.empty() || text_ == "/") return {};
    const size_t slash = text_.rfind('/');
    if (slash == std::string::npos) return {};
    return SdfPath(slash == 0 ? std::string("/") : text_.substr(0, slash));
}

SdfPath SdfPath::appendChild(std::string_view childName) const {
    std::string t = text_;
    if (t != "/") t += '/';
    t += childName;
    return SdfPath(std::move(t));
}

SdfPath SdfPath::appendProperty(std::string_view propertyName) const {
    std::string t = text_;
    t += '.';
    t += propertyName;
    return SdfPath(std::move(t));
}

SdfPath SdfPath::makeAbsolute(const SdfPath& anchor) const {
    if (isAbsolute() || text_.empty()) return *this;
    std::string_view rest = text_;
    SdfPath base = anchor.primPath();
    // Leading "./" and "../" elements walk from the anchor.
    while (true) {
        if (rest.substr(0, 3) == "../" || rest == "..") {
            // Climbing from "/A" reaches "/"; one more ".." has nowhere to go and gives the empty
            // path.
            if (base.isAbsoluteRoot() || base.isEmpty()) return {};
            base = base.parent();
            rest.remove_prefix(rest.size() >= 3 ? 3 : 2);
        } else if (rest.substr(0, 2) == "./") {
            rest.remove_prefix(2);
        } else {
            break;
        }
    }
    if (rest.empty()) return base;
    if (rest[0] == '.') return base.appendProperty(rest.substr(1));
    std::string t = base.text_;
    if (t != "/") t += '/';
    // "../B.x" anchored at "/A/C" walks up to "/A", leaves "B.x" and ends as "/A/B.x".
    t += rest;
    return SdfPath(std::move(t));
}

bool SdfPath::hasPrefix(const SdfPath& prefix) const {
    const std::string& p = prefix.text_;
    if (p.empty() || text_.size() < p.size() || text_.compare(0, p.size(), p) != 0) return false;
    if (text_.size() == p.size() || p == "/") return true;
    // The match must end at an element boundary: "/AB" starts with "/A", but the next character is
    // 'B', so it is not below it.
    const char next = text_[p.size()];
    return next == '/' || next == '.';
}

namespace {
#define HL_USD_COUNT(T) +1
// Each listed type expands to "+1", which gives 32 scalars, so the arrays start at index 35 and
// the variant has 67 alternatives. isArray depends on the arrays coming last.
constexpr size_t kScalarCount = 0 HL_USD_SCALAR_TYPES(HL_USD_COUNT);
#undef HL_USD_COUNT
// monostate, ValueBlock and Dictionary come before the scalars.
constexpr size_t kFirstArrayIndex = 3 + kScalarCount;
static_assert(std::variant_size_v<Value::Storage> == kFirstArrayIndex + kScalarCount);
}  // namespace

bool Value::isArray() const { return storage_.index() >= kFirstArrayIndex; }

const Value* Dictionary::find(std::string_view key) const {
    auto it = std::lower_bound(keys_.begin(), keys_.end(), key,
                               [](const std::string& a, std::string_view b) { return a < b; });
    if (it == keys_.end() || *it != key) return nullptr;
    return &values_[size_t(it - keys_.begin())];
}

const Value* Dictionary::findPath(std::string_view keyPath) const {
    const Dictionary* dict = this;
    while (true) {
        const size_t colon = keyPath.find(':');
        // For "Blender:generated" this looks up "Blender", which must hold a dictionary, and then
        // "generated" inside it. A key that itself contains ':' cannot be reached this way.
        const Value* v = dict->find(keyPath.substr(0, colon));
        if (!v || colon == std::string_view::npos) return v;
        dict = v->get<Dictionary>();
        if (!dict) return nullptr;
        keyPath.remove_prefix(colon + 1);
    }
}

Value& Dictionary::set(std::string key, Value value) {
    auto it = std::lower_bound(keys_.begin(), keys_.end(), key);
    // The position is kept as an index because inserting invalidates the iterator, and the value
    // must go to the same place as its key. The returned reference lasts only until another key is
    // inserted.
    const size_t i = size_t(it - keys_.begin());
    if (it != keys_.end() && *it == key) {
        values_[i] = std::move(value);
    } else {
        keys_.insert(it, std::move(key));
        values_.insert(values_.begin() + std::ptrdiff_t(i), std::move(value));
    }
    return values_[i];
}

bool operator==(const Dictionary& a, const Dictionary& b) {
    // Sorted keys make the order of the set calls irrelevant here.
    return a.keys_ == b.keys_ && a.values_ == b.values_;
}

}  // namespace hl::korvel_sdk::usd
