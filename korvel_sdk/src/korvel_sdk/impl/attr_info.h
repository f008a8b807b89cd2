#pragma once

#include "enum_item.h"
#include "hl/string_vector.h"
#include "hl/vector.h"
#include "korvel_sdk/interfaces/i_attr_info.h"
#include "localized_texts.h"
#include "value.h"

namespace hl::korvel_sdk::impl {

/// The definition of one input or output. Created with a count of 0; whoever stores it takes a
/// reference. Shared without copy on write: a change through one input shows in all that hold it.
class HL_API AttrInfo : public interfaces::IAttrInfo {
public:
    /// An empty record: every value Null.
    AttrInfo();
    /// Default and limits of the type with a zero payload (the definition of an ad hoc input).
    explicit AttrInfo(AttrType type);

    void incRef() override;
    void decRef() override;

    AttrType type() const override { return value.type; }
    AttrType arrayType() const override;
    hl::DataType bufferType() const override;
    bool accepts(hl::String typeName) const override;
    bool accepts(interfaces::INode* node) const override;
    hl::StringVector accepted() const override { return m_accepted; }
    bool setAccepted(hl::StringVector names) override;
    hl::String label(hl::String language) const override;
    bool setLabel(hl::String text, hl::String language) override;
    hl::String help(hl::String language) const override;
    bool setHelp(hl::String text, hl::String language) override;
    uint64_t precision() const override { return m_precision; }
    bool setPrecision(uint64_t precision) override;
    double step() const override { return m_step; }
    bool setStep(double step) override;
    bool realtime() const override { return m_realtime; }
    bool setRealtime(bool realtime) override;
    hl::String units() const override { return m_units; }
    bool setUnits(hl::String units) override;
    bool isEnum() const override { return !m_enumItems.empty(); }
    uint64_t enumItemCount() const override { return m_enumItems.size(); }
    interfaces::IEnumItem* enumItem(uint64_t index) const override;
    interfaces::IEnumItem* findEnumItem(int64_t value) const override;
    interfaces::IEnumItem* findEnumItem(double value) const override;
    interfaces::IEnumItem* findEnumItem(hl::String value) const override;
    interfaces::IEnumItem* addEnumItem(int64_t value, hl::String label, hl::String help,
                                       hl::String language) override;
    interfaces::IEnumItem* addEnumItem(double value, hl::String label, hl::String help,
                                       hl::String language) override;
    interfaces::IEnumItem* addEnumItem(hl::String value, hl::String label, hl::String help,
                                       hl::String language) override;

#define HL_KORVEL_DECL(Name, T)             \
    bool getDefault(T& out) const override; \
    bool getMin(T& out) const override;     \
    bool getMax(T& out) const override;     \
    bool getSoftMin(T& out) const override; \
    bool getSoftMax(T& out) const override; \
    bool setDefault(T v) override;          \
    bool setMin(T v) override;              \
    bool setMax(T v) override;              \
    bool setSoftMin(T v) override;          \
    bool setSoftMax(T v) override;
    HL_KORVEL_VALUE_TYPES(HL_KORVEL_DECL)
#undef HL_KORVEL_DECL

    /// The common body of the three addEnumItem forms.
    EnumItem* addEnumItem(int64_t intValue, double realValue, hl::String strValue, hl::String label,
                          hl::String help, hl::String language);
    /// Releases every item and empties the list.
    void clearEnumItems();

    // The default value carries the type of the definition (and an array's element type or a
    // buffer's data type); the limits are read by the same rules.
    Value value;
    Value min;
    Value max;
    Value softMin;
    Value softMax;
    LocalizedTexts labels;
    LocalizedTexts helps;

protected:
    ~AttrInfo() override;

private:
    std::atomic<int32_t> m_refs{0};
    hl::ds::Vector<EnumItem*> m_enumItems;
    hl::StringVector m_accepted;
    uint64_t m_precision = 3;
    double m_step = 0.0;
    bool m_realtime = true;
    hl::String m_units;
};

}  // namespace hl::korvel_sdk::impl
