/*
 * Turns a JSON object of input declarations into inputs on a container, calling itself where a
 * declaration holds nested inputs. parseInputs classifies the type text, then finds or creates the
 * input, so that an AttrInfo exists before the remaining members are read into it. After those
 * members, checkInputInfo settles numeric limits around the default value, stores that value on
 * the input and fills in a missing English label. A failure ends the read at once, and inputs
 * created before it stay in the container.
 */
#include <algorithm>
#include <cstring>

#include "knd_reader.h"
#include "korvel_sdk/impl/attr_info.h"
#include "korvel_sdk/impl/input.h"

namespace hl::korvel_sdk::impl {

namespace {

// The limit field a member names, or null.
Value* limitField(AttrInfo* info, const std::string& key, int& direction) {
    // The length of the key tells the two spellings apart: "minex" has 5 characters, more than 3,
    // so direction is 1, while "min" gives 0. Upper limits use -1 instead. Both spellings share
    // one field, and parseInputs hands the direction on to parseLimit.
    direction = 0;
    if (key == "min" || key == "minex") {
        direction = key.size() > 3 ? 1 : 0;
        return &info->min;
    }
    if (key == "max" || key == "maxex") {
        direction = key.size() > 3 ? -1 : 0;
        return &info->max;
    }
    if (key == "smin" || key == "sminex") {
        direction = key.size() > 4 ? 1 : 0;
        return &info->softMin;
    }
    if (key == "smax" || key == "smaxex") {
        direction = key.size() > 4 ? -1 : 0;
        return &info->softMax;
    }
    return nullptr;
}

// Limits are held as one scalar even for vectors and matrices, so whatever is not Int or UInt
// takes Real limits.
AttrType scalarKind(AttrType t) {
    if (t == AttrType::Int || t == AttrType::UInt) return t;
    return AttrType::Real;
}

// The limit as a double, for the step table.
double asDouble(const Value& v) {
    // The type tag says which member of the Value holds the number, so reading another one would
    // give a meaningless limit. Element 0 is enough because limits are scalars.
    switch (v.type) {
        case AttrType::Int:
            return static_cast<double>(v.i[0]);
        case AttrType::UInt:
            return static_cast<double>(v.w[0]);
        default:
            return v.d[0];
    }
}

// Widens the hard limits to hold [lo, hi] and puts the soft limits (missing ones start as the
// hard ones) inside them; field is the Value member that holds numbers of this kind.
template <class T>
void settleLimits(AttrInfo* info, AttrType kind, T (Value::*field)[16], T lo, T hi) {
    // The hard limits give way to the default, not the reverse: with limits 0 to 1 and a default
    // of 3, max becomes 3 and the default is kept.
    Value& mn = info->min;
    Value& mx = info->max;
    Value& smn = info->softMin;
    Value& smx = info->softMax;
    (mn.*field)[0] = std::min((mn.*field)[0], lo);
    (mx.*field)[0] = std::max((mx.*field)[0], hi);
    // A missing soft limit is copied only after the hard ones are widened, so it starts from the
    // final range. Given soft limits are just clamped: hard 0 to 10 with soft -5 to 20 ends as
    // soft 0 to 10. They are not stretched to reach the default, so a soft max of 5 stays 5 when
    // the default is 8.
    if (smn.type == AttrType::Null) smn = mn;
    smn.type = kind;
    (smn.*field)[0] = std::max((smn.*field)[0], (mn.*field)[0]);
    if (smx.type == AttrType::Null) smx = mx;
    smx.type = kind;
    (smx.*field)[0] = std::min((smx.*field)[0], (mx.*field)[0]);
}

// min = min(min, lo), max = max(max, hi), soft limits inside them; all of kind S.
void normaliseLimits(AttrInfo* info) {
    // The kind comes from the default value's type, so info->value must already have its type
    // here; giveDefinition sets it when the input is created.
    const AttrType kind = scalarKind(info->value.type);
    Value& mn = info->min;
    Value& mx = info->max;
    Value& smn = info->softMin;
    Value& smx = info->softMax;
    // A limit that was never given, or that has another type, is replaced before settleLimits
    // reads it, because that function assumes both hard limits already hold numbers of this kind.
    if (mn.type != kind) {
        mn = Value(kind);
    }
    if (mx.type != kind) {
        mx = Value(kind);
        // A max that was not given starts at 1 and is then widened if need be, so a default of 0.5
        // leaves it at 1 and a default of 3 raises it to 3.
        if (kind == AttrType::Int) mx.i[0] = 1;
        else if (kind == AttrType::UInt) mx.w[0] = 1;
        else mx.d[0] = 1.0;
    }
    const Value& def = info->value;
    if (kind == AttrType::Int) {
        settleLimits(info, kind, &Value::i, def.i[0], def.i[0]);
    } else if (kind == AttrType::UInt) {
        settleLimits(info, kind, &Value::w, def.w[0], def.w[0]);
    } else {
        // One pair of limits has to cover all the components, so the smallest and largest are
        // gathered first: a default of (0.5, 4, -2) gives lo = -2 and hi = 4. Real is counted as
        // one component here without asking componentCount.
        const uint32_t n = def.type == AttrType::Real ? 1 : Value::componentCount(def.type);
        double lo = def.d[0], hi = def.d[0];
        for (uint32_t k = 1; k < n; ++k) {
            lo = std::min(lo, def.d[k]);
            hi = std::max(hi, def.d[k]);
        }
        settleLimits(info, kind, &Value::d, lo, hi);
    }
    // This has to follow settleLimits, since smn and smx refer to the fields it has just adjusted
    // and the default step is chosen from that soft range.
    double step = info->step();
    defaultStep(step, asDouble(smn), asDouble(smx));
    if (kind == AttrType::Int || kind == AttrType::UInt) {
        // Whole-number inputs cannot move by a fraction, so a step of 0.25 becomes 1. Their
        // precision is forced to 0 too, which overrides a "prec" member read earlier.
        if (step < 1.0) step = 1.0;
        info->setPrecision(0);
    }
    info->setStep(step);
}

// The existing input of that name, or null.
Input* existingInput(interfaces::IInputContainer* container, const hl::String& name) {
    if (!container->hasInput(name, AttrType::Null)) return nullptr;
    return static_cast<Input*>(container->input(name));
}

// A new definition of the input's own type, installed on it.
AttrInfo* giveDefinition(Input* target) {
    // The AttrInfo is not deleted here; once setAttrInfo has taken the pointer, later code reaches
    // it through the input's attrInfo(). Giving the value its type now matters because limits are
    // prepared from that type before "value" is read.
    auto* info = new AttrInfo();
    initValue(info->value, target->type());
    if (target->type() == AttrType::Array) info->value.setElementType(target->arrayType());
    target->setAttrInfo(info);
    return info;
}

}  // namespace

// Reading stops at the first element that is not a string, but the strings before it are still
// installed: ["a", 3, "b"] stores just "a" and reports failure. An input without an AttrInfo drops
// the list without an error.
bool parseAccepts(Input* input, const Json& value) {
    if (!value.is_array())
        return kndError(kndFormat("expected array at %s.accepts, found %s", input->path().buf(),
                                  kndKind(value)));
    hl::StringVector accepted;
    auto* info = static_cast<AttrInfo*>(input->attrInfo());
    bool ok = true;
    for (size_t k = 0; k < value.size(); ++k) {
        if (!value[k].is_string()) {
            ok = kndError(kndFormat("expected string at %s.accepts[%zu], found %s",
                                    input->path().buf(), k, kndKind(value[k])));
            break;
        }
        accepted.push_back(textOf(value[k].get_ref<const std::string&>()));
    }
    if (info) info->setAccepted(accepted);
    return ok;
}

// Must run after the members of a declaration are read, because the limits depend on the final
// default. Numeric types have their limits settled before the value is stored; Bool and String
// values are stored directly. Types outside these groups, such as Array, Object and Buffer, store
// nothing here and just get the label.
bool checkInputInfo(Input* input) {
    if (!input) return kndError(hl::String("input is null"));
    auto* info = static_cast<AttrInfo*>(input->attrInfo());
    if (!info) return kndError(hl::String("inputInfo is null"));
    const AttrType t = info->value.type;
    if (t == AttrType::Bool || t == AttrType::String) {
        storeOnInput(input, info->value);
    } else if (t == AttrType::Int || t == AttrType::UInt || t == AttrType::Real ||
               isVectorAttrType(t) || t == AttrType::Mat3 || t == AttrType::Mat4) {
        normaliseLimits(info);
        storeOnInput(input, info->value);
    }
    // Done last so that an authored English label wins over the one made from the input's name.
    if (!info->labels.find(hl::String("en")))
        info->labels.set(hl::String("en"), input->name().titleCased(true));
    return true;
}

// Expects an object whose members are declarations, each with a string "type"; an empty object
// succeeds and creates nothing. The module pointer is not used here except to pass it to parseEnum
// and to nested calls.
bool parseInputs(interfaces::IInputContainer* container, const Json& inputs, void* module) {
    if (!inputs.is_object()) return kndError(hl::String("jsonInputs must be an object"));
    // Members come sorted by name, so inputs are created in name order.
    for (auto it = inputs.begin(); it != inputs.end(); ++it) {
        const hl::String name = textOf(it.key());
        const Json& v = it.value();
        if (!v.is_object()) return kndError(hl::String("jsonInput must be an an object"));
        if (!name.isSimpleCID())
            return kndError(kndFormat("string '%s' is not a valid Input name", name.buf()));
        const Json* typeMember = member(v, "type");
        if (!typeMember || !typeMember->is_string())
            return kndError(hl::String("jsonInput missing 'type' attribute"));
        const hl::String typeText = textOf(typeMember->get_ref<const std::string&>());

        // Classify the type text.
        const bool arrayForm = typeText.endsWith(hl::String("[]"));
        const hl::String baseName = arrayForm ? typeText.toLast('[') : typeText;
        const bool objectArray = typeText == hl::String("object[]");
        const bool attrName = isAttrTypeName(baseName);
        // An attribute type name takes precedence, so a base name known to both tables makes an
        // array input. A buffer needs the "[]" suffix and a name that is a data type alone; the
        // same name without the suffix is rejected below.
        const bool bufferForm = arrayForm && !attrName && isDataTypeName(baseName);
        if (!attrName && !bufferForm)
            return kndError(kndFormat("invalid type '%s' specified for input '%s'",
                                      typeText.buf(), name.buf()));
        const AttrType a = attrTypeFromName(baseName);
        const hl::DataType d = dataTypeFromName(baseName);

        Input* existing = existingInput(container, name);
        Input* target = nullptr;
        if (!bufferForm) {
            if (!existing) {
                auto* created = static_cast<Input*>(arrayForm ? container->createArray(name, a)
                                                              : container->createInput(name, a));
                if (!created)
                    return kndError(kndFormat("failed to create '%s%s' input '%s'",
                                              attrTypeName(a), arrayForm ? "[]" : "",
                                              name.buf()));
                // For "object[]" the members describe the element, not the array. One element is
                // appended to carry them and becomes the target, while the array gets a separate
                // definition of its own.
                if (objectArray) {
                    auto* element = static_cast<Input*>(created->appendElement());
                    if (!element)
                        return kndError(kndFormat("failed to append element to '%s[]' input '%s'",
                                                  "Object", name.buf()));
                    giveDefinition(created);
                    target = element;
                } else {
                    target = created;
                }
                if (target) giveDefinition(target);
            } else {
                // A type read again (inheritance) keeps its input; its type must not change.
                bool same;
                // The definition sits on element 0, so the array must not be empty. The count is
                // tested before the element is fetched, and an empty array leaves target null and
                // is reported as a redefinition.
                if (objectArray) {
                    same = existing->isObjectArray() && existing->inputCount() > 0;
                    if (same)
                        target = static_cast<Input*>(
                            static_cast<const Input*>(existing)->input(uint64_t{0}));
                    same = same && target && target->type() == AttrType::Object;
                } else if (arrayForm) {
                    same = existing->type() == AttrType::Array && existing->arrayType() == a;
                    target = existing;
                } else {
                    same = existing->type() == a;
                    target = existing;
                }
                if (!same)
                    return kndError(kndFormat("attempting to redefine %s %s to %s",
                                              existing->typeString().buf(),
                                              existing->path().buf(), attrTypeName(a)));
            }
            if (!target)
                return kndError(kndFormat("failed to create '%s' input for %s", baseName.buf(),
                                          name.buf()));
        } else {
            if (!existing) {
                target = static_cast<Input*>(container->createInput(name, AttrType::Buffer));
                if (!target)
                    return kndError(kndFormat("failed to create '%s[]' input '%s'",
                                              hl::dataTypeName(d), name.buf()));
                // The empty buffer carries its element type from the start, so that a later
                // declaration of the same input can be compared through bufferType().
                hl::BufRef empty;
                empty.type = d;
                target->setBuffer(empty);
                auto* info = new AttrInfo();
                info->value = Value(AttrType::Buffer);
                info->value.w[3] = static_cast<uint32_t>(d);
                target->setAttrInfo(info);
            } else {
                if (existing->type() != AttrType::Buffer)
                    return kndError(kndFormat("attempting to redefine %s %s to %s[]",
                                              existing->typeString().buf(),
                                              existing->path().buf(), hl::dataTypeName(d)));
                // An existing buffer with no element type yet is accepted whatever type is
                // declared; two different known types are an error.
                if (existing->bufferType() != hl::DataType::Null && existing->bufferType() != d)
                    return kndError(kndFormat("attempting to redefine %s[] %s to %s[]",
                                              hl::dataTypeName(existing->bufferType()),
                                              existing->path().buf(), hl::dataTypeName(d)));
                target = existing;
            }
        }

        // An input that is read again keeps its earlier definition, so members left out this time
        // keep their former values. Limits widened before also remain: a max raised to 3 stays 3
        // even if the new default is 0.5.
        auto* info = static_cast<AttrInfo*>(target->attrInfo());
        if (!info) return kndError(kndFormat("failed to get attr info for %s", name.buf()));
        const hl::String path = target->path();

        // The members of the input object, in name order.
        for (auto m = v.begin(); m != v.end(); ++m) {
            // Name order means "enum" and the limits are read before "value", so nothing in this
            // loop may rely on the new default. It also puts "max" before "maxex", which write to
            // the same field.
            const std::string& key = m.key();
            const Json& w = m.value();
            int direction = 0;
            if (key == "type") {
                if (w.is_string()) {
                    if (textOf(w.get_ref<const std::string&>()) != typeText)
                        return kndError(kndFormat("expected '%s' at %s.%s, found %s",
                                                  typeText.buf(), path.buf(), key.c_str(),
                                                  w.get_ref<const std::string&>().c_str()));
                } else {
                    return kndError(kndFormat("expected string at %s.%s, found %s", path.buf(),
                                              key.c_str(), kndKind(w)));
                }
            } else if (key == "accepts") {
                if (!parseAccepts(target, w))
                    return kndError(hl::String("Failed to parse 'accepts' element"));
            } else if (key == "value") {
                if (!parseValue(target, w))
                    return kndError(hl::String("failed to parse 'value' input element"));
            } else if (key == "enum") {
                if (!parseEnum(target, w, module))
                    return kndError(hl::String("Failed to parse 'enum' element"));
            } else if (Value* field = limitField(info, key, direction)) {
                // The limit is given the input's numeric type before parsing, and this uses the
                // type of info->value, not its contents, which may not have been read yet.
                if (!prepareLimit(info->value.type, *field, key.c_str())) return false;
                if (!parseLimit(*field, w, direction))
                    return kndError(kndFormat("failed to parse %s.%s, expected number, found %s",
                                              path.buf(), key.c_str(), kndKind(w)));
            } else if (key == "prec") {
                if (!w.is_number())
                    return kndError(kndFormat("failed to parse %s.%s, expected number, found %s",
                                              path.buf(), key.c_str(), kndKind(w)));
                const double p = w.get<double>();
                // Negative numbers become 0 before the cast, as converting them to an unsigned
                // type is undefined. Fractions are cut off, so 2.7 gives 2.
                info->setPrecision(p > 0 ? static_cast<uint64_t>(p) : 0);
            } else if (key == "step") {
                if (!w.is_number())
                    return kndError(kndFormat("failed to parse %s.%s, expected number, found %s",
                                              path.buf(), key.c_str(), kndKind(w)));
                info->setStep(w.get<double>());
            } else if (key == "rt") {
                if (!w.is_boolean())
                    return kndError(kndFormat("failed to parse %s.%s, expected bool, found %s",
                                              path.buf(), key.c_str(), kndKind(w)));
                info->setRealtime(w.get<bool>());
            } else if (key == "units") {
                if (!w.is_string())
                    return kndError(kndFormat("expected string at %s.%s, found %s", path.buf(),
                                              key.c_str(), kndKind(w)));
                info->setUnits(textOf(w.get_ref<const std::string&>()));
            } else if (key == "label" || key == "help") {
                if (!parseLanguageMap(key == "label" ? info->labels : info->helps, w))
                    return kndError(
                        kndFormat("failed to parse %s.%s", path.buf(), key.c_str()));
            } else if (key == "inputs") {
                if (!w.is_object())
                    return kndError(
                        kndFormat("failed to parse %s.%s", path.buf(), key.c_str()));
                // Nested inputs are fully read and checked before this input reaches its own
                // check. When one fails, its message comes first and this level adds its path
                // after it.
                if (!parseInputs(static_cast<interfaces::IInputContainer*>(target), w, module))
                    return kndError(kndFormat("failed to parse %s.inputs", path.buf()));
            } else if (!key.empty() && key[0] == '$') {
                // Annotations for people; not read.
            } else {
                // Unknown members produce a warning and are skipped, so they do not stop the
                // remaining declarations from being read.
                kndWarning(kndFormat("unrecognized element at %s: %s", path.buf(), key.c_str()));
            }
        }
        if (!checkInputInfo(target))
            return kndError(kndFormat("Failed to check InputInfo for '%s'", path.buf()));
    }
    return true;
}

}  // namespace hl::korvel_sdk::impl
