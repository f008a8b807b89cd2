/*
 * Writes one line of semicolon-separated fields per scalar input, for a single input and its
 * children or across the loaded node definitions. The walk picks a C++ value type from the input's
 * attribute type, and one template then reads the value and its limits in that type and prints
 * them. No state is kept between calls; the lines gather in std::cout, which only the full listing
 * flushes.
 */
#include "korvel_cli/scalar_inputs.h"

#include <iostream>
#include <type_traits>

#include "hl/string_io.h"
#include "hl/string_vector.h"
#include "korvel_cli/options.h"
#include "korvel_sdk/attr_type.h"
#include "korvel_sdk/enum_item.h"
#include "korvel_sdk/interfaces/i_input.h"
#include "korvel_sdk/node.h"
#include "korvel_sdk/scene.h"

namespace hl::korvel_cli {

using korvel_sdk::Input;

namespace {

// The input's value in its own type; false when it has none.
template <class T>
bool readValue(const Input& in, T& v) {
    // Chosen at compile time, so each T instantiates a single accessor; a type other than the two
    // 64-bit integers is read as a real.
    if constexpr (std::is_same_v<T, int64_t>) {
        return in->asInt(v, false, nullptr);
    } else if constexpr (std::is_same_v<T, uint64_t>) {
        return in->asUInt(v, false, nullptr);
    } else {
        return in->asReal(v, false, nullptr);
    }
}

// A value or limit read in the input's own type; an absent one prints as `fallback`.
template <class T>
T orDefault(bool found, T v, T fallback) {
    return found ? v : fallback;
}

template <class T>
void printScalarLine(const Input& in, bool realEnum) {
    // Value-initialised because orDefault copies its argument even when the read failed.
    T value{}, min{}, max{}, softMin{}, softMax{};
    const bool hasValue = readValue(in, value);
    std::cout << in.path() << ":type=" << in.typeString() << ";";
    if (in.isEnum()) {
        hl::StringIO items;
        bool first = true;
        for (const korvel_sdk::EnumItem& item : in.enumItems()) {
            if (!first) items << ',';
            items << item.index() << '=';
            // Two items with indices 0 and 1 and values 5 and 7 come out as values={0=5,1=7}.
            if (realEnum) {
                items << item.realValue();
            } else {
                items << item.intValue();
            }
            first = false;
        }
        std::cout << "isEnum=true;value=" << orDefault(hasValue, value, T(0)) << ";values={"
                  << items.str() << "};units=\"" << in.units() << "\";\n";
        return;
    }
    // The found flags are kept apart from the numbers so that a limit of 0 is not taken for a
    // missing one: a maximum of 0 prints max=0, an absent one max=1.
    const bool hasMin = in->minValue(min), hasMax = in->maxValue(max);
    const bool hasSoftMin = in->softMinValue(softMin), hasSoftMax = in->softMaxValue(softMax);
    std::cout << "isEnum=false;value=" << orDefault(hasValue, value, T(0))
              << ";min=" << orDefault(hasMin, min, T(0)) << ";max=" << orDefault(hasMax, max, T(1))
              << ";smin=" << orDefault(hasSoftMin, softMin, T(0))
              << ";smax=" << orDefault(hasSoftMax, softMax, T(1)) << ";prec=" << in.precision()
              << ";step=" << in.step() << ";units=\"" << in.units() << "\";\n";
}

}  // namespace

void printRealInput(const Input& input, bool realEnum) { printScalarLine<double>(input, realEnum); }
void printIntInput(const Input& input, bool realEnum) { printScalarLine<int64_t>(input, realEnum); }
void printUIntInput(const Input& input, bool realEnum) {
    printScalarLine<uint64_t>(input, realEnum);
}

void printScalarInputs(const Input& input) {
    if (!input) return;
    switch (input.type()) {
        case korvel_sdk::AttrType::Int:
            printIntInput(input, false);
            break;
        case korvel_sdk::AttrType::UInt:
            printUIntInput(input, false);
            break;
        case korvel_sdk::AttrType::Real:
            printRealInput(input, true);
            break;
        default:
            break;
    }
    // Outside the switch, so scalars nested under an input of another type are reached too.
    for (const Input& child : input.inputs()) printScalarInputs(child);
}

int listScalarInputs() {
    korvel_sdk::Scene scene;
    scene.loadDefs("");
    hl::StringVector types;
    for (const korvel_sdk::Node& def : scene.defs(hl::String())) types.push_back(def.type());
    types.sort(true, false);
    for (const hl::String& type : types) {
        // The sort worked on type names alone, so the definition is looked up again by its name.
        const korvel_sdk::Node def = scene.findDef(type);
        if (!def || def.isInternal() || def.isAbstract()) continue;
        for (const Input& input : def.inputs()) printScalarInputs(input);
    }
    // The lines end in a plain newline, so the listing is flushed once here instead of per line.
    std::cout << std::flush;
    return 0;
}

}  // namespace hl::korvel_cli
