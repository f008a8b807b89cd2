/*
 * Implements reference counting and per-language text lookup for an enumerated choice, plus the
 * rule that picks a setter's storage language.
 */
#include "enum_item.h"


namespace hl::korvel_sdk::impl {

EnumItem::EnumItem() = default;

void EnumItem::incRef() { m_refs.fetch_add(1); }

void EnumItem::decRef() {
    // fetch_sub returns the count before the decrement, so 1 means the last reference has just
    // gone.
    if (m_refs.fetch_sub(1) == 1) delete this;
}

hl::String EnumItem::label(hl::String language) const {
    return m_labels.lookup(language).sentenceCased(true);
}

hl::String EnumItem::help(hl::String language) const {
    return m_helps.lookup(language);
}

hl::String storageLanguage(const hl::String& language) {
    if (language.isEmpty() || language.compareNoCase(hl::String("auto")) == 0)
        return hl::String("en");
    return language;
}

}  // namespace hl::korvel_sdk::impl
