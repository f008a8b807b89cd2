#include "type_bases.h"

namespace hl::korvel_sdk::impl {

namespace {

const hl::String kNode("node");

// FNV-1a of the bytes, ASCII letters folded as case-blind comparison folds them.
uint64_t foldedKey(const hl::String& s) {
    uint64_t h = 1469598103934665603ull;
    const char* p = s.buf();
    for (uint64_t k = 0, n = s.len(); k < n; ++k) {
        char c = p[k];
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        h = (h ^ uint8_t(c)) * 1099511628211ull;
    }
    return h;
}

}  // namespace

void TypeBases::keyNames() {
    m_leadKeys.reserve(m_lead.size());
    for (const hl::String& s : m_lead) m_leadKeys.push_back(foldedKey(s));
    if (m_first) m_firstKey = foldedKey(m_firstName);
}

TypeBases::Ptr TypeBases::flat(const hl::StringVector& names) {
    auto made = std::make_shared<TypeBases>();
    made->m_lead.reserve(names.size());
    for (uint64_t k = 0; k < names.size(); ++k) made->m_lead.push_back(names[k]);
    made->m_size = names.size();
    made->keyNames();
    return made;
}

TypeBases::Ptr TypeBases::extending(std::vector<hl::String> lead, Ptr first,
                                    hl::String firstName) {
    auto made = std::make_shared<TypeBases>();
    made->m_lead = std::move(lead);
    made->m_size = made->m_lead.size();
    if (first) {
        made->m_size += first->size();  // its names after "node", and its own name
        made->m_first = std::move(first);
        made->m_firstName = firstName;
    }
    made->keyNames();
    return made;
}

bool TypeBases::extendable() const {
    if (!m_lead.empty()) return m_lead.front() == kNode;
    return m_first != nullptr;
}

hl::StringVector TypeBases::list() const {
    // Walked without recursion: a chain of types may be thousands deep. The leads come first,
    // the nearest last; then the first bases' names from the farthest to the nearest.
    std::vector<const TypeBases*> chain;
    for (const TypeBases* r = this; r; r = r->m_first.get()) chain.push_back(r);
    hl::StringVector out;
    out.reserve(m_size);
    for (size_t k = 0; k < chain.size(); ++k) {
        const std::vector<hl::String>& lead = chain[k]->m_lead;
        for (size_t j = k ? 1 : 0; j < lead.size(); ++j) out.push_back(lead[j]);
    }
    for (size_t k = chain.size() - 1; k-- > 0;) out.push_back(chain[k]->m_firstName);
    return out;
}

bool TypeBases::contains(const hl::String& name, bool ignoreCase) const {
    const uint64_t key = foldedKey(name);
    auto same = [&](const hl::String& s) { return s.compare(name, ignoreCase) == 0; };
    for (const TypeBases* r = this; r; r = r->m_first.get()) {
        for (size_t k = 0; k < r->m_lead.size(); ++k)
            if (r->m_leadKeys[k] == key && same(r->m_lead[k])) return true;
        if (r->m_first && r->m_firstKey == key && same(r->m_firstName)) return true;
    }
    return false;
}

}  // namespace hl::korvel_sdk::impl
