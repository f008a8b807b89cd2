#pragma once

#include "localized_texts.h"
#include "hl/refcounted.h"
#include "hl/string.h"
#include "korvel_sdk/interfaces/i_enum_item.h"

namespace hl::korvel_sdk::impl {

/// One choice of an enumerated input. Made by its definition, which fills it once and keeps the
/// creation reference.
class HL_API EnumItem : public interfaces::IEnumItem {
public:
    /// Starts with one reference, owned by the creator.
    EnumItem();

    void incRef() override;
    void decRef() override;

    int64_t index() const override { return m_index; }
    bool isValid() const override { return m_index >= 0; }
    int64_t intValue() const override { return m_intValue; }
    double realValue() const override { return m_realValue; }
    hl::String strValue() const override { return m_strValue; }
    hl::String label(hl::String language) const override;
    hl::String help(hl::String language) const override;

    // Filled by the definition that creates the item.
    int64_t m_index = -1;
    int64_t m_intValue = -1;
    double m_realValue = -1.0;
    hl::String m_strValue;
    LocalizedTexts m_labels;
    LocalizedTexts m_helps;

protected:
    ~EnumItem() override = default;

private:
    std::atomic<int32_t> m_refs{1};
};

/// The language a setter stores under: an empty language or "auto" stands for "en".
hl::String storageLanguage(const hl::String& language);

}  // namespace hl::korvel_sdk::impl
