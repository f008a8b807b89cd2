#pragma once

#include "hl/hashmap.h"
#include "hl/os.h"
#include "hl/string.h"

namespace hl::korvel_sdk::impl {

/// Texts keyed by language code.
using TextMap = hl::ds::HashMap<hl::String, hl::String>;

/// The text for the language, else the current locale's, else the "en" one, else empty.
inline hl::String localizedText(const TextMap& texts, const hl::String& language) {
    return hl::os::localizedItem(texts, language);
}

/// Texts by language code (labels, help).
class LocalizedTexts {
public:
    void set(const hl::String& language, const hl::String& text) { m_texts.set(language, text); }
    const hl::String* find(const hl::String& language) const {
        const auto* e = m_texts.find(language);
        return e ? &e->value : nullptr;
    }
    /// The text for the language, else the current locale's, else "en", else empty.
    hl::String lookup(const hl::String& language) const { return localizedText(m_texts, language); }
    const TextMap& map() const { return m_texts; }

private:
    TextMap m_texts;
};

}  // namespace hl::korvel_sdk::impl
