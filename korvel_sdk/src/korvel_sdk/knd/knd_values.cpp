/*
 * Converts the JSON of an input's definition into typed values, enum items and limits. The type
 * already held by the target decides what JSON is accepted: parseValue() creates a Value of the
 * input's type, readValue() checks and fills it, and the result goes both into the AttrInfo as the
 * default and onto the input. parseEnum() rebuilds the item list first and then attaches labels
 * and help by position, so the items must exist before their texts. prepareLimit() gives a limit
 * the type that parseLimit() later switches on, so it has to run first.
 */
#include <cmath>
#include <cstdint>
#include <limits>

#include "hl/os.h"
#include "knd_reader.h"
#include "korvel_sdk/impl/attr_info.h"
#include "korvel_sdk/impl/input.h"

namespace hl::korvel_sdk::impl {

namespace {

// A number or a colour / xyzw object into n components.
bool readVector(const hl::String& path, const Json& value, Value& out, uint32_t n) {
    // The caller has set out.type; only a colour gets the default alpha and the 0-255 scaling
    // below.
    const bool colour = out.type == AttrType::Rgba;
    double c[4] = {0, 0, 0, 0};
    bool alphaGiven = false;
    if (value.is_number()) {
        // A number is a grey for a colour: its alpha stays 1.
        const double x = value.get<double>();
        for (double& v : c) v = x;
        if (colour) c[3] = 1.0;
    } else if (value.is_object() && member(value, "r") && member(value, "r")->is_number()) {
        // The numeric "r" alone selects this form, so an object that has both "r" and "x" is read
        // as a colour.
        numberMember(value, "r", c[0], 0.0);
        numberMember(value, "g", c[1], 0.0);
        numberMember(value, "b", c[2], 0.0);
        alphaGiven = numberMember(value, "a", c[3], 1.0);
    } else if (value.is_object() && member(value, "x") && member(value, "x")->is_number()) {
        numberMember(value, "x", c[0], 0.0);
        numberMember(value, "y", c[1], 0.0);
        numberMember(value, "z", c[2], 0.0);
        alphaGiven = numberMember(value, "w", c[3], colour ? 1.0 : 0.0);
    } else {
        return kndError(
            kndFormat("expected vector at %s, found %s", path.buf(), kndKind(value)));
    }
    // Any given component above 1 marks a 0-255 colour; only a given alpha is scaled with it.
    if (colour && (c[0] > 1 || c[1] > 1 || c[2] > 1 || (alphaGiven && c[3] > 1))) {
        // The factor is 1/255. A plain 51 on a colour fills r, g and b with 51 and leaves alpha at
        // 1; being above 1, the three become 0.2 each.
        for (int k = 0; k < 3; ++k) c[k] *= 0.00392156862745098;
        // Alpha is judged by itself: next to a red of 255, an alpha of 0.5 stays 0.5, while 255
        // becomes 1.
        if (alphaGiven && c[3] > 1) c[3] *= 0.00392156862745098;
    }
    // Components beyond n are dropped without a message, so a z given to a vec2 has no effect.
    for (uint32_t k = 0; k < n; ++k) out.d[k] = c[k];
    return true;
}

using EnumProvider = void (*)(hl::StringVector*);

// Reads a per-language list of texts into the items' labels or help texts.
bool readItemTexts(AttrInfo* info, const Json& lists, const hl::String& path, bool labels) {
    // The word serves both as the JSON key in messages and as the choice of target; text k of a
    // list belongs to enum item k.
    const char* what = labels ? "labels" : "help";
    if (!lists.is_object())
        return kndError(kndFormat("expected object at %s.enum.%s, found %s", path.buf(), what,
                                  kndKind(lists)));
    for (auto it = lists.begin(); it != lists.end(); ++it) {
        const hl::String language = textOf(it.key());
        const Json& list = it.value();
        // A single text is no list: it walks as no elements.
        if (!list.is_array()) continue;
        for (size_t k = 0; k < list.size(); ++k) {
            if (!list[k].is_string())
                return kndError(kndFormat("expected string at %s.enum.%s[%zu], found %s",
                                          path.buf(), what, k, kndKind(list[k])));
            // A list may be shorter than the items but not longer: with 3 items, index 3 is
            // refused, and the texts already set for 0 to 2 stay.
            if (k >= info->enumItemCount())
                return kndError(labels ? kndFormat("too many labels for language '%s' in enum %s",
                                                   language.buf(), path.buf())
                                       : kndFormat("too many help items for language '%s' in "
                                                   "enum %s",
                                                   language.buf(), path.buf()));
            auto* item = static_cast<EnumItem*>(info->enumItem(k));
            const hl::String text = textOf(list[k].get_ref<const std::string&>());
            if (labels)
                item->m_labels.set(language, text);
            else
                item->m_helps.set(language, text);
        }
    }
    return true;
}

// Derives the English label from each item's string value, replacing an English label that is
// already there.
void titleCaseLabels(AttrInfo* info) {
    for (uint64_t k = 0; k < info->enumItemCount(); ++k) {
        auto* item = static_cast<EnumItem*>(info->enumItem(k));
        item->m_labels.set(hl::String("en"), item->m_strValue.titleCased(true));
    }
}

}  // namespace

// Bool and string have setters of their own; every other type goes through storeTyped() along with
// its type name and a printable description.
bool storeOnInput(Input* input, const Value& v) {
    switch (v.type) {
        case AttrType::Bool:
            return input->setBool(v.b);
        case AttrType::String:
            return input->setString(hl::String(v.str()));
        default:
            return input->storeTyped(v, attrTypeName(v.type), v.describe());
    }
}

// out.type must be set on entry and is not changed here. Types without a reader only cause a
// warning and count as success, with out left as it was.
bool readValue(const hl::String& path, const Json& value, Value& out) {
    switch (out.type) {
        case AttrType::Bool:
            if (!value.is_boolean())
                return kndError(kndFormat("expected boolean at %s, found %s", path.buf(),
                                          kndKind(value)));
            out.b = value.get<bool>();
            return true;
        case AttrType::Int:
            // The JSON library also reports unsigned numbers as integers, so those above INT64_MAX
            // are refused separately; the conversion would turn 9223372036854775808 into a
            // negative number. A float such as 3.0 is refused too.
            if (!value.is_number_integer() ||
                (value.is_number_unsigned() &&
                 value.get<uint64_t>() > static_cast<uint64_t>(INT64_MAX)))
                return kndError(kndFormat("expected (u)int at %s, found %s", path.buf(),
                                          kndKind(value)));
            out.i[0] = value.get<int64_t>();
            return true;
        case AttrType::UInt:
            // The JSON parser stores integers without a minus sign as unsigned, so 5 passes while
            // -5 and 5.0 are refused.
            if (!value.is_number_unsigned())
                return kndError(
                    kndFormat("expected uint at %s, found %s", path.buf(), kndKind(value)));
            out.w[0] = value.get<uint64_t>();
            return true;
        case AttrType::Real:
            // Integers are accepted as well: 3 is stored as 3.0.
            if (!value.is_number())
                return kndError(
                    kndFormat("expected number at %s, found %s", path.buf(), kndKind(value)));
            out.d[0] = value.get<double>();
            return true;
        case AttrType::String:
            if (!value.is_string())
                return kndError(
                    kndFormat("expected string at %s, found %s", path.buf(), kndKind(value)));
            return out.setString(textOf(value.get_ref<const std::string&>()));
        case AttrType::Vec2:
        case AttrType::Pos2:
            return readVector(path, value, out, 2);
        case AttrType::Vec3:
        case AttrType::Pos3:
            return readVector(path, value, out, 3);
        case AttrType::Vec4:
        case AttrType::Quat:
        case AttrType::Rgba:
            return readVector(path, value, out, 4);
        default:
            kndWarning(kndFormat("'value' element not supported for '%s' input type [%s]",
                                 attrTypeName(out.type), path.buf()));
            return true;
    }
}

bool parseValue(Input* input, const Json& value) {
    if (!input) return kndError(hl::String("input null at parseValue"));
    auto* info = static_cast<AttrInfo*>(input->attrInfo());
    if (!info) return kndError(kndFormat("inputInfo is null for '%s'", input->path().buf()));
    // Reading goes into a separate value, so input that fails to parse leaves the current default
    // untouched.
    Value v(info->value.type);
    if (v.type == AttrType::Array || v.type == AttrType::Buffer) v.w[3] = info->value.w[3];
    if (!readValue(input->path(), value, v)) {
        v.freeString();
        return kndError(kndFormat("failed to parse value for '%s'", input->path().buf()));
    }
    const AttrType t = v.type;
    // These are the types for which readValue() only warns. There is nothing to store, and the
    // definition goes on loading.
    const bool stored = t != AttrType::Null && t != AttrType::Mat3 && t != AttrType::Mat4 &&
                        t != AttrType::Node && t != AttrType::Buffer && t != AttrType::Array &&
                        t != AttrType::Object;
    if (!stored) return true;
    // The old default's text is released before the assignment overwrites the only reference held
    // here.
    info->value.freeString();
    // The AttrInfo keeps a copy of its own, because the text of v is freed as soon as the input
    // has been set.
    info->value = v.keepCopy();
    const bool ok = storeOnInput(input, v);
    v.freeString();
    // By now the AttrInfo already holds the new default, even though the input refused it.
    if (!ok) return kndError(kndFormat("failed to set data on '%s'", input->path().buf()));
    return true;
}

bool parseEnum(Input* input, const Json& value, void* module) {
    const hl::String path = input->path();
    if (!value.is_object())
        return kndError(kndFormat("expected object at %s.enum, found %s", path.buf(),
                                  kndKind(value)));
    const Json* values = member(value, "values");
    if (!values)
        return kndError(kndFormat("missing expected 'values' array at %s.enum", path.buf()));
    auto* info = static_cast<AttrInfo*>(input->attrInfo());
    if (!info) return kndError(kndFormat("inputInfo is null for '%s'", path.buf()));
    // Clearing first keeps a repeated parse from appending to the old items. An error further down
    // leaves the items added up to that point.
    info->clearEnumItems();
    const hl::String en("en");

    if (values->is_string()) {
        // A string in place of the array names a function exported by the module, which supplies
        // the texts at load time.
        const hl::String fnName = textOf(values->get_ref<const std::string&>());
        if (!module) {
            kndWarning(kndFormat("no nodelib module found, cannot use '%s' to define %s.enum.values",
                                 fnName.buf(), path.buf()));
        } else if (auto fn = reinterpret_cast<EnumProvider>(hl::os::dlSym(fnName, module))) {
            hl::StringVector texts;
            fn(&texts);
            // The position is the value: two texts become items 0 and 1, each using its text
            // twice, under the language "en".
            for (uint64_t k = 0; k < texts.size(); ++k)
                info->addEnumItem(static_cast<int64_t>(k), static_cast<double>(k), texts[k],
                                  texts[k], hl::String(), en);
            // Returning here means that "labels" and "help" are not read for items supplied by a
            // function.
            return true;
        } else {
            // Fetched at once, because the loader calls that follow can replace the last error
            // message.
            const hl::String reason = hl::os::currentErrorMessage();
            void* self = hl::os::dlOpen(hl::String(), hl::StringVector());
            // The warning depends on this symbol being found; without it the enum is left with no
            // items and no message.
            if (hl::os::dlSym(hl::String("korvelCoreNodesLinked"), self))
                kndWarning(kndFormat(
                    "no '%s' function found in the nodelib, cannot define %s.enum.values "
                    "[err: %s]",
                    fnName.buf(), path.buf(), reason.buf()));
        }
    } else if (values->is_array()) {
        for (size_t k = 0; k < values->size(); ++k) {
            const Json& e = (*values)[k];
            if (e.is_string()) {
                // A text item takes its position as value: ["low", "high"] gives 0 and 1.
                info->addEnumItem(static_cast<int64_t>(k), static_cast<double>(k),
                                  textOf(e.get_ref<const std::string&>()), hl::String(),
                                  hl::String(), hl::String("auto"));
            } else if (e.is_number_integer()) {
                // A number is its own value, whatever its position: [10, 20] gives 10 and 20, with
                // the digits as the string value.
                const auto n = static_cast<int32_t>(e.get<int64_t>());
                info->addEnumItem(n, static_cast<double>(n), hl::String::format(int64_t{n}),
                                  hl::String(), hl::String(), hl::String("auto"));
            } else if (e.is_number_float()) {
                // Going through float drops the digits beyond single precision, so 0.1 is kept as
                // about 0.100000001. The integer value is cut towards zero: 2.7 gives 2.
                const auto f = static_cast<float>(e.get<double>());
                const double d = static_cast<double>(f);
                info->addEnumItem(static_cast<int64_t>(d), d, hl::String(d), hl::String(),
                                  hl::String(), hl::String("auto"));
            } else {
                return kndError(kndFormat("expected string or number at %s.enum.values, found %s",
                                          path.buf(), kndKind(e)));
            }
        }
    } else {
        return kndError(kndFormat("expected array at %s.enum.values, found %s", path.buf(),
                                  kndKind(*values)));
    }

    const Json* labels = member(value, "labels");
    if (!labels) {
        titleCaseLabels(info);
    } else {
        if (!labels->is_object())
            return kndError(kndFormat("expected object at %s.enum.labels, found %s", path.buf(),
                                      kndKind(*labels)));
        // English labels are generated only when no "en" entry exists; an "en" list that is too
        // short is not filled up.
        if (!member(*labels, "en")) titleCaseLabels(info);
        if (!readItemTexts(info, *labels, path, true)) return false;
    }
    if (const Json* help = member(value, "help"))
        if (!readItemTexts(info, *help, path, false)) return false;
    return true;
}

// Vectors and matrices share one Real limit for all their components; types such as bool, string
// or node have no limits and end in an error.
bool prepareLimit(AttrType type, Value& limit, const char* memberName) {
    AttrType kind;
    if (type == AttrType::Int || type == AttrType::UInt) {
        kind = type;
    } else if (type == AttrType::Real ||
               (static_cast<uint32_t>(type) >= static_cast<uint32_t>(AttrType::Vec2) &&
                static_cast<uint32_t>(type) <= static_cast<uint32_t>(AttrType::Mat4))) {
        kind = AttrType::Real;
    } else {
        return kndError(
            kndFormat("Cannot set %s on input of type %s", memberName, attrTypeName(type)));
    }
    // A limit that already has the right type keeps its number; any other is replaced by a fresh
    // value.
    if (limit.type != kind) limit = Value(kind);
    return true;
}

// A direction of 0 stores the number itself; 1 or -1 moves it one representable step up or down,
// which turns an exclusive bound into an inclusive one. On an Int, 0 with direction 1 is stored as
// 1. A value that is not a number returns false without a message.
bool parseLimit(Value& limit, const Json& value, int direction) {
    if (!value.is_number()) return false;
    const double x = value.get<double>();
    switch (limit.type) {
        case AttrType::Int: {
            // Halves round away from zero: 2.5 becomes 3, and with direction -1 the stored limit
            // is 2.
            const double r = std::round(x);
            // Doubles at or above 2^63 do not fit.
            int64_t n = (r >= -9223372036854775808.0 && r < 9223372036854775808.0)
                            ? static_cast<int64_t>(r)
                            : INT64_MIN;
            // A double holds integers exactly only up to 2^53, so a signed integer is read again
            // directly: -9007199254740993 would otherwise lose its last digit.
            if (value.is_number_integer() && !value.is_number_unsigned()) n = value.get<int64_t>();
            // At the ends of the range the number stays put, since stepping further would
            // overflow.
            if (direction > 0 && n != INT64_MAX) ++n;
            if (direction < 0 && n != INT64_MIN) --n;
            limit.i[0] = n;
            return true;
        }
        case AttrType::UInt: {
            // Negative numbers are raised to 0 before the cast, which is undefined for values that
            // do not fit an unsigned integer; 2^64 and above become UINT64_MAX.
            const double r = x < 0 ? 0.0 : std::round(x);
            uint64_t n = r < 18446744073709551616.0 ? static_cast<uint64_t>(r) : UINT64_MAX;
            if (value.is_number_unsigned()) n = value.get<uint64_t>();
            if (direction > 0 && n != UINT64_MAX) ++n;
            // Stepping down from 0 would wrap round to the largest value, so 0 stays 0.
            if (direction < 0 && n != 0) --n;
            limit.w[0] = n;
            return true;
        }
        case AttrType::Real: {
            double d = x;
            // The step is the smallest a double can make: 1.0 moves up to about
            // 1.0000000000000002.
            if (direction > 0) d = std::nextafter(d, std::numeric_limits<double>::infinity());
            if (direction < 0) d = std::nextafter(d, -std::numeric_limits<double>::infinity());
            limit.d[0] = d;
            return true;
        }
        default:
            return kndError(kndFormat("cannot assign '%s' to '%s' input", kndKind(value),
                                      attrTypeName(limit.type)));
    }
}

}  // namespace hl::korvel_sdk::impl
