#pragma once

#include <utility>
#include <vector>

#include "hl/string.h"

namespace hl::korvel_sdk::impl {

/// Texts by language code (labels, help). Codes are matched exactly.
class LocalizedTexts {
public:
    void set(const hl::String& language, const hl::String& text) {
        for (auto& entry : m_entries)
            if (entry.first == language) {
                entry.second = text;
                return;
            }
        m_entries.emplace_back(language, text);
    }
    const hl::String* find(const hl::String& language) const {
        for (const auto& entry : m_entries)
            if (entry.first == language) return &entry.second;
        return nullptr;
    }
    /// The text for the language, else for the current locale ("en"), else for "en", else empty.
    hl::String lookup(const hl::String& language) const {
        if (const hl::String* t = find(language)) return *t;
        if (const hl::String* t = find(hl::String("en"))) return *t;
        return hl::String();
    }

private:
    std::vector<std::pair<hl::String, hl::String>> m_entries;
};

}  // namespace hl::korvel_sdk::impl
