#pragma once

#include <memory>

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

/// Texts by language code (labels, help). A table of 256 buckets is large next to the few texts
/// it holds, and every node and input definition carries two of them: an empty set owns no table,
/// and copies share one table until either side changes it.
class LocalizedTexts {
public:
    void set(const hl::String& language, const hl::String& text) {
        if (!m_texts)
            m_texts = std::make_shared<TextMap>();
        else if (m_texts.use_count() > 1)
            m_texts = std::make_shared<TextMap>(*m_texts);
        m_texts->set(language, text);
    }
    const hl::String* find(const hl::String& language) const {
        if (!m_texts) return nullptr;
        const auto* e = m_texts->find(language);
        return e ? &e->value : nullptr;
    }
    /// The text for the language, else the current locale's, else "en", else empty.
    hl::String lookup(const hl::String& language) const { return localizedText(map(), language); }
    const TextMap& map() const { return m_texts ? *m_texts : emptyMap(); }

private:
    static const TextMap& emptyMap() {
        static const TextMap empty;
        return empty;
    }

    std::shared_ptr<TextMap> m_texts;
};

}  // namespace hl::korvel_sdk::impl
