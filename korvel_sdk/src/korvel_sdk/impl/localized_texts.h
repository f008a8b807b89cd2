#pragma once

#include <memory>
#include <vector>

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

/// Texts by language code (labels, help). Every node and input definition carries two of them,
/// mostly with one text or none, so a set is a short list (matched on the key's hash, as a
/// TextMap matches) rather than a table of 256 buckets; an empty set owns nothing, and copies
/// share one list until either side changes it.
class LocalizedTexts {
public:
    void set(const hl::String& language, const hl::String& text) {
        if (!m_texts)
            m_texts = std::make_shared<Entries>();
        else if (m_texts.use_count() > 1)
            m_texts = std::make_shared<Entries>(*m_texts);
        const uint64_t h = language.hash();
        for (Entry& e : *m_texts) {
            if (e.hash == h) {
                e.text = text;
                return;
            }
        }
        m_texts->push_back({h, language, text});
    }
    const hl::String* find(const hl::String& language) const {
        if (!m_texts) return nullptr;
        const uint64_t h = language.hash();
        for (const Entry& e : *m_texts) {
            if (e.hash == h) return &e.text;
        }
        return nullptr;
    }
    /// The text for the language, else the current locale's, else "en", else empty.
    hl::String lookup(const hl::String& language) const {
        if (!m_texts) return hl::String();
        for (const hl::String& key : {language, hl::os::currentLocale(), hl::String("en")}) {
            if (const hl::String* text = find(key)) return *text;
        }
        return hl::String();
    }
    /// The texts as a table.
    TextMap map() const {
        TextMap out;
        if (m_texts) {
            for (const Entry& e : *m_texts) out.set(e.language, e.text);
        }
        return out;
    }

private:
    struct Entry {
        uint64_t hash;
        hl::String language, text;
    };
    using Entries = std::vector<Entry>;

    std::shared_ptr<Entries> m_texts;
};

}  // namespace hl::korvel_sdk::impl
