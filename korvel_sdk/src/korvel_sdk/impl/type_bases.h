#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "hl/export.h"
#include "hl/string.h"
#include "hl/string_vector.h"

namespace hl::korvel_sdk::impl {

/// The ancestor type names of a node type, in their listed order, shared between types: the
/// names `lead`, then the list of the type's first base without its leading "node", then the
/// first base's own name. A type that derives from another holds only what it adds, so a chain
/// of types keeps each ancestor name once instead of once per type below it. Immutable.
class HL_API TypeBases {
public:
    using Ptr = std::shared_ptr<const TypeBases>;

    /// The names as given.
    static Ptr flat(const hl::StringVector& names);
    /// `lead` (which begins with "node"), then what `first` lists after its "node", then
    /// `firstName`. Null `first` gives `lead` alone.
    static Ptr extending(std::vector<hl::String> lead, Ptr first, hl::String firstName);

    uint64_t size() const { return m_size; }
    /// Whether the list begins with "node", so that a type may extend it.
    bool extendable() const;
    /// The whole list.
    hl::StringVector list() const;
    /// The name equals one of the list (ignoring case when asked).
    bool contains(const hl::String& name, bool ignoreCase) const;
    /// Calls f with every name of the list, in no particular order.
    template <class F>
    void visit(F&& f) const {
        for (const TypeBases* r = this; r; r = r->m_first.get()) {
            for (const hl::String& s : r->m_lead) f(s);
            if (r->m_first) f(r->m_firstName);
        }
    }
    /// The first base's record and name, when this record extends one.
    const Ptr& first() const { return m_first; }
    const hl::String& firstName() const { return m_firstName; }
    const std::vector<hl::String>& lead() const { return m_lead; }

private:
    void keyNames();

    std::vector<hl::String> m_lead;
    Ptr m_first;
    hl::String m_firstName;
    uint64_t m_size = 0;
    // Each name's key (its bytes with ASCII letters folded to lower case, hashed): a test of a
    // deep type's thousands of names compares numbers, and texts only where the keys agree.
    std::vector<uint64_t> m_leadKeys;
    uint64_t m_firstKey = 0;
};

}  // namespace hl::korvel_sdk::impl
