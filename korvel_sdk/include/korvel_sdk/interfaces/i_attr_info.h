/*
 * Declares the reference-counted definition that IAttr hands out through attrInfo and takes
 * through setAttrInfo. Plain virtual methods cover types, texts, display settings and enumeration
 * items, while the default and the four limits are generated by macros, as one overload for each
 * entry of a shared value type list. That list therefore decides how many functions an
 * implementation has to provide.
 */
#pragma once

#include <cstdint>

#include "hl/refcounted.h"
#include "hl/string.h"
#include "hl/string_vector.h"
#include "korvel_sdk/attr_type.h"
#include "korvel_sdk/value_types.h"

namespace hl::korvel_sdk::interfaces {

class IEnumItem;
class INode;

/// The definition of one input or output: type, default, limits, display settings, accepted
/// node types, enumeration items, labels and help. Shared by every input that holds it.
class HL_API IAttrInfo : public hl::IRefCounted {
public:
    virtual AttrType type() const = 0;
    virtual AttrType arrayType() const = 0;
    virtual hl::DataType bufferType() const = 0;
    virtual bool accepts(hl::String typeName) const = 0;
    virtual bool accepts(INode* node) const = 0;
    virtual hl::StringVector accepted() const = 0;
    // A setter acts on the shared definition, so a change made for one input shows in the others
    // holding it; IAttr::setAttrInfo can give an input a separate one.
    virtual bool setAccepted(hl::StringVector names) = 0;
    virtual hl::String label(hl::String language) const = 0;
    virtual bool setLabel(hl::String text, hl::String language) = 0;
    virtual hl::String help(hl::String language) const = 0;
    virtual bool setHelp(hl::String text, hl::String language) = 0;
    // Precision, step, realtime and units have a single form whatever type() is, unlike the
    // default and limits below, which are overloaded by value type.
    virtual uint64_t precision() const = 0;
    virtual bool setPrecision(uint64_t precision) = 0;
    virtual double step() const = 0;
    virtual bool setStep(double step) = 0;
    virtual bool realtime() const = 0;
    virtual bool setRealtime(bool realtime) = 0;
    virtual hl::String units() const = 0;
    virtual bool setUnits(hl::String units) = 0;
    virtual bool isEnum() const = 0;
    virtual uint64_t enumItemCount() const = 0;
    // The index is unsigned while IEnumItem::index() is signed, so check isValid() before passing
    // one back: -1 would arrive as 18446744073709551615.
    virtual IEnumItem* enumItem(uint64_t index) const = 0;
    // Pass an exact int64_t or double: a plain int such as 2 converts equally well to either, so
    // the call is ambiguous and does not compile. The same holds for addEnumItem.
    virtual IEnumItem* findEnumItem(int64_t value) const = 0;
    virtual IEnumItem* findEnumItem(double value) const = 0;
    virtual IEnumItem* findEnumItem(hl::String value) const = 0;
    virtual IEnumItem* addEnumItem(int64_t value, hl::String label, hl::String help,
                                   hl::String language) = 0;
    virtual IEnumItem* addEnumItem(double value, hl::String label, hl::String help,
                                   hl::String language) = 0;
    virtual IEnumItem* addEnumItem(hl::String value, hl::String label, hl::String help,
                                   hl::String language) = 0;

    // Typed getters write the neutral value first and answer false when the stored value cannot
    // be read as the type; setters convert into the stored type and answer false when they cannot.
#define HL_KORVEL_ATTRINFO_GET(Name, T) virtual bool getDefault(T& out) const = 0;
    // Name is unused in these expansions and T alone tells the overloads apart, so two list
    // entries with the same T would declare one function twice and fail to compile. A new entry
    // adds ten pure virtual functions here, five getters and five setters. For a getter, the out
    // variable must have exactly the type T, since a non-const reference does not bind to a
    // converted value.
    HL_KORVEL_VALUE_TYPES(HL_KORVEL_ATTRINFO_GET)
#undef HL_KORVEL_ATTRINFO_GET
#define HL_KORVEL_ATTRINFO_GET(Name, T) virtual bool getMin(T& out) const = 0;
    HL_KORVEL_VALUE_TYPES(HL_KORVEL_ATTRINFO_GET)
#undef HL_KORVEL_ATTRINFO_GET
#define HL_KORVEL_ATTRINFO_GET(Name, T) virtual bool getMax(T& out) const = 0;
    HL_KORVEL_VALUE_TYPES(HL_KORVEL_ATTRINFO_GET)
#undef HL_KORVEL_ATTRINFO_GET
#define HL_KORVEL_ATTRINFO_GET(Name, T) virtual bool getSoftMin(T& out) const = 0;
    HL_KORVEL_VALUE_TYPES(HL_KORVEL_ATTRINFO_GET)
#undef HL_KORVEL_ATTRINFO_GET
#define HL_KORVEL_ATTRINFO_GET(Name, T) virtual bool getSoftMax(T& out) const = 0;
    HL_KORVEL_VALUE_TYPES(HL_KORVEL_ATTRINFO_GET)
#undef HL_KORVEL_ATTRINFO_GET
#define HL_KORVEL_ATTRINFO_SET(Name, T) virtual bool setDefault(T value) = 0;
    HL_KORVEL_VALUE_TYPES(HL_KORVEL_ATTRINFO_SET)
#undef HL_KORVEL_ATTRINFO_SET
#define HL_KORVEL_ATTRINFO_SET(Name, T) virtual bool setMin(T value) = 0;
    HL_KORVEL_VALUE_TYPES(HL_KORVEL_ATTRINFO_SET)
#undef HL_KORVEL_ATTRINFO_SET
#define HL_KORVEL_ATTRINFO_SET(Name, T) virtual bool setMax(T value) = 0;
    HL_KORVEL_VALUE_TYPES(HL_KORVEL_ATTRINFO_SET)
#undef HL_KORVEL_ATTRINFO_SET
#define HL_KORVEL_ATTRINFO_SET(Name, T) virtual bool setSoftMin(T value) = 0;
    HL_KORVEL_VALUE_TYPES(HL_KORVEL_ATTRINFO_SET)
#undef HL_KORVEL_ATTRINFO_SET
#define HL_KORVEL_ATTRINFO_SET(Name, T) virtual bool setSoftMax(T value) = 0;
    HL_KORVEL_VALUE_TYPES(HL_KORVEL_ATTRINFO_SET)
#undef HL_KORVEL_ATTRINFO_SET
};

}  // namespace hl::korvel_sdk::interfaces
