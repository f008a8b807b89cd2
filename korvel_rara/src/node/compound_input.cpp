/*
 * Creates a compound attribute in a fixed order, children before flags and flags before it is
 * added to its parent, and turns labels or identifiers into display names.
 */
#include "node/compound_input.h"

#include <cctype>
#include <string>

#include "node/attribute_factory.h"
#include "node/status_check.h"

namespace hl::korvel_rara::nodes {

MString niceNameOf(const hl::String& label, const hl::String& name) {
    std::string text(label.buf());
    if (!text.empty()) {
        if (text.back() == '.') text.pop_back();
        return MString(text);
    }
    const std::string source(name.buf());
    std::string words;
    for (size_t i = 0; i < source.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(source[i]);
        const unsigned char prev = i ? static_cast<unsigned char>(source[i - 1]) : 0;
        // A space goes in only where a capital follows a lower-case letter or a digit: "uvScale2D"
        // gives "Uv Scale2 D", while "IOR" stays whole.
        if (i && std::isupper(c) && (std::islower(prev) || std::isdigit(prev))) words += ' ';
        words += static_cast<char>(i ? c : std::toupper(c));
    }
    return MString(words);
}

MObject createCompoundInput(NodeInfo& info, AttributeTable& table, MString longName,
                            MString niceName, bool isArray, ChildrenBuilder builder,
                            MObject parent) {
    MStatus status;
    MFnCompoundAttribute fn;
    MObject compound = fn.create(longName, shortAttrName(longName), &status);
    if (status) {
        builder(fn);
        setAttributeFlags(fn, niceName, true, isArray, false);
        addAttribute(info, compound, parent, nullptr);
    } else {
        KORVEL_RARA_REPORT(status);
    }
    // Written on failure too, so the name then maps to whatever create returned.
    table[hl::String(longName.asUTF8())] = compound;
    return compound;
}

}  // namespace hl::korvel_rara::nodes
