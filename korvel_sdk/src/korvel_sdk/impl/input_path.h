#pragma once

#include <cstdint>
#include <vector>

#include "hl/export.h"
#include "hl/string.h"

namespace hl::korvel_sdk::impl {

/// A parsed input path such as "xform.steps[0].xform": names and bracketed element indices, each
/// with what follows it. Parsing only splits the text; it looks nothing up.
class HL_API InputPath {
public:
    enum Kind : int32_t { First = 1, Last = 2, BeforeMember = 3, BeforeIndex = 4 };
    /// Index values of elements that are not plain indices. A negative index in brackets reads
    /// as kAll: both mean the position after the last element.
    static constexpr int64_t kName = -1;
    static constexpr int64_t kAll = -2;
    static constexpr int64_t kInvalid = -3;

    struct Element {
        hl::String name;  ///< the name, or the bracketed text as written
        int32_t kind = Last;
        int64_t index = kName;
    };

    InputPath() = default;
    /// Never fails: an index that does not parse is logged and kept as kInvalid.
    explicit InputPath(const hl::String& text);

    uint64_t count() const { return m_elements.size(); }
    bool isEmpty() const { return m_elements.empty(); }
    const Element& operator[](uint64_t pos) const { return m_elements[pos]; }
    bool isLast(uint64_t pos) const { return pos + 1 == m_elements.size(); }
    void append(Element element) { m_elements.push_back(std::move(element)); }

private:
    std::vector<Element> m_elements;
};

}  // namespace hl::korvel_sdk::impl
