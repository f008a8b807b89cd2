// Finding or creating the input an assign path names.
#include "hl/log.h"
#include "korvel_sdk/impl/input.h"
#include "korvel_sdk/impl/node.h"
#include "korvel_sdk/impl/output.h"
#include "korvel_sdk/impl/shared_texts.h"
#include "ksx_reader.h"
#include "recent_texts.h"

namespace hl::korvel_sdk::impl::ksx {

namespace {

// What a step of the path must be: its type and, when that type is Array, the type of its
// elements. An element of Null leaves that undecided.
struct Wanted {
    AttrType type = AttrType::Null;
    AttrType element = AttrType::Null;
};

// Works out the type of step i by looking at most two steps ahead, since the value's type fits
// only the last one. With a Real value, a[2] makes a an Array of Real and [2] a Real. In
// grid[2][1], grid is an Array of Array and [2] an Array of Real. In items[0].x, items is an Array
// of Object.
Wanted wantedAt(const std::vector<PathElement>& path, size_t i, AttrType valueType) {
    if (i + 1 >= path.size()) return {valueType, AttrType::Null};
    if (path[i + 1].index == -1) return {AttrType::Object, AttrType::Null};
    if (i + 2 >= path.size()) return {AttrType::Array, valueType};
    return {AttrType::Array, path[i + 2].index == -1 ? AttrType::Object : AttrType::Array};
}

// Arrays go through createArray because only that call carries an element type.
Input* createOn(interfaces::IInputContainer* owner, const hl::String& name, Wanted w) {
    interfaces::IInput* made = w.type == AttrType::Array ? owner->createArray(name, w.element)
                                                         : owner->createInput(name, w.type);
    return static_cast<Input*>(made);
}

Input* resolveChild(hl::File& file, Input* parent, const Value& value,
                    const std::vector<PathElement>& path, size_t i);

// Ends the walk or goes one step deeper. It and resolveChild call each other with i growing by
// one, so the depth is the length of the path. Inputs created on the way stay in place when a
// later step fails.
Input* finishStep(hl::File& file, Input* input, const Value& value,
                  const std::vector<PathElement>& path, size_t i) {
    if (!input) return nullptr;
    if (i + 1 == path.size()) return assignValue(file, input, value) ? input : nullptr;
    return resolveChild(file, input, value, path, i + 1);
}

Input* resolveChild(hl::File& file, Input* parent, const Value& value,
                    const std::vector<PathElement>& path, size_t i) {
    const PathElement& e = path[i];
    // When the parent is an array, w.type is also the type its elements must have.
    const Wanted w = wantedAt(path, i, value.type);
    // A parent without a type takes its shape from the step below it: a name makes it an Object,
    // an index or [*] an Array. The element type is set on the shape before setValue, so the array
    // is typed from the start.
    if (parent->type() == AttrType::Null) {
        Value shape(e.index == -1 ? AttrType::Object : AttrType::Array);
        if (e.index != -1) shape.setElementType(w.type);
        if (!parent->setValue(shape)) return nullptr;
    } else if (parent->type() == AttrType::Array && parent->arrayType() == AttrType::Null) {
        // An array whose element type is still open is fixed by the first step that goes into it;
        // later steps must then agree.
        parent->value()->setElementType(w.type);
    } else if (parent->type() == AttrType::Array && parent->arrayType() != w.type) {
        hl::logError("Expected %s for %s, found %s.", attrTypeName(w.type), parent->path().buf(),
                     attrTypeName(parent->arrayType()));
        return nullptr;
    }
    // An index of -2 skips this lookup, so [*] appends to an array even if it already has
    // elements. Index texts keep their brackets, so the name asked for is [2] and not 2.
    if (e.index == -1 || e.index >= 0) {
        if (parent->hasInput(e.text, AttrType::Null))
            return finishStep(file, static_cast<Input*>(parent->input(e.text)), value, path, i);
    }
    if (parent->type() == AttrType::Array) {
        if (e.index == -1) return nullptr;
        // An append aims at the slot just past the end, so the loop below adds one element. Index
        // 5 in an array of 2 adds four, and the array then holds 6.
        const uint64_t k = e.index < 0 ? parent->inputCount() : uint64_t(e.index);
        // An index never grows an array past what a file could describe.
        if (k > (1u << 26)) return nullptr;
        while (parent->inputCount() <= k)
            if (!parent->appendElement()) return nullptr;
        return finishStep(file, static_cast<Input*>(static_cast<const Input*>(parent)->input(k)),
                          value, path, i);
    }
    return finishStep(file, createOn(parent, e.text, w), value, path, i);
}

}  // namespace

// Not impl::InputPath: files name elements of nested arrays as grid[2][1], which that parser
// leaves unsplit, and a bad index here refuses the record instead of walking on.
bool splitInputPath(const hl::String& path, std::vector<PathElement>& out, RecentTexts* recent) {
    // The text node1.a.b[2] gives node1, a, b and [2], with kinds 1, 3, 4 and 2 and indexes -1,
    // -1, -1 and 2. On failure, out keeps the elements found before the bad one.
    out.clear();
    const char* s = path.buf();
    const uint64_t n = path.len();
    uint64_t at = 0;
    while (at < n) {
        int64_t index = -1;
        uint64_t end = at;
        if (s[at] == '[') {
            while (end < n && s[end] != ']') ++end;
            if (end < n) ++end;
            const char* inner = s + at + 1;
            const uint64_t innerLen = end - at >= 2 ? end - at - 2 : 0;
            if (innerLen == 1 && inner[0] == '*') {
                index = -2;
            } else {
                // Eighteen digits stay below 10^18, so the sum built below cannot overflow
                // int64_t. Empty brackets fail here too.
                bool digits = innerLen > 0 && innerLen <= 18;
                for (uint64_t k = 0; digits && k < innerLen; ++k)
                    digits = inner[k] >= '0' && inner[k] <= '9';
                if (!digits) {
                    hl::logError("Invalid element index in path: %s", path.buf());
                    return false;
                }
                index = 0;
                for (uint64_t k = 0; k < innerLen; ++k) index = index * 10 + (inner[k] - '0');
            }
        } else {
            while (end < n && s[end] != '.' && s[end] != '[') ++end;
        }
        hl::String text = sharedTexts().empty;
        if (end > at) text = recent ? recent->get(s + at, end - at) : hl::String(s + at, end - at);
        PathElement& e = out.emplace_back(PathElement{text, 0, index});
        // The dot is consumed as a separator, but a bracket is left in place because it opens the
        // next element.
        if (end < n && s[end] == '.') {
            e.kind = 3;
            ++end;
        } else if (end < n && s[end] == '[') {
            e.kind = 4;
        } else {
            e.kind = 2;
        }
        at = end;
    }
    // The first element gets its kind last, as the loop cannot know that it is first; a lone
    // element counts as last.
    if (!out.empty()) out.front().kind = out.size() == 1 ? 2 : 1;
    return true;
}

// The file serves only to give a position in the messages.
bool assignValue(hl::File& file, Input* input, const Value& value) {
    if (!input) {
        hl::logError("Cannot set %s on null input (near file offset %llu).",
                     value.serialize().buf(), static_cast<unsigned long long>(file.pos()));
        return false;
    }
    // An input of type Null accepts a value of any type.
    const AttrType t = input->type();
    // A stored value may go where an output of its type could connect.
    if (t != AttrType::Null && t != value.type && !connectionTypesMatch(value.type, t)) {
        hl::logError("Attempting to change %s from %s to %s.", input->path().buf(), attrTypeName(t),
                     attrTypeName(value.type));
        return false;
    }
    if (!input->setValue(value)) {
        hl::logError("Failed to set data of type %s on %s (near file offset %llu).",
                     attrTypeName(value.type), input->path().buf(),
                     static_cast<unsigned long long>(file.pos()));
        return false;
    }
    return true;
}

// The first step is looked up on the node rather than on an input, so it is handled here and
// finishStep takes over from there.
Input* resolveInput(hl::File& file, Node* node, const Value& value,
                    const std::vector<PathElement>& path) {
    if (!node || path.empty()) return nullptr;
    const PathElement& e = path[0];
    Input* input = node->hasInput(e.text, AttrType::Null)
                       ? node->findInputByName(e.text)
                       : createOn(node, e.text, wantedAt(path, 0, value.type));
    return finishStep(file, input, value, path, 0);
}

}  // namespace hl::korvel_sdk::impl::ksx
