// Applying one parsed assignment or connection: walk the input path, then store or record.
#include <cstdarg>
#include <cstdio>

#include "hl/log.h"
#include "korvel_sdk/impl/attr_info.h"
#include "korvel_sdk/impl/input.h"
#include "korvel_sdk/impl/node.h"
#include "korvel_sdk/impl/scene.h"
#include "korvel_sdk/impl/shared_texts.h"
#include "ksa_parser.h"
#include "ksa_values.h"

namespace hl::korvel_sdk::impl::ksa {

namespace {

std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// The text is built in a fixed buffer, so messages longer than 1023 characters are cut off there.
std::string format(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    char text[1024];
    std::vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    return text;
}

bool isIndex(const Token& t) { return t.kind == TokenKind::Brackets; }

// An index may reach this far past an array's end (the elements between are made empty), and a
// text may make this many such filler elements in all: a few bytes of text must not ask for
// gigabytes of inputs. Written files index their arrays densely and need no fillers.
constexpr uint64_t kMaxIndexGap = 1024;
constexpr uint64_t kMaxGapElements = uint64_t(1) << 16;

}  // namespace

// Gives the path as error messages show it: with the 'with' node named cam, the path .size reads
// cam.size. Expects at least one token in the path.
hl::String Parser::messagePath(const Assignment& a) const {
    const hl::String pathText = a.pathText();
    // A path that starts with "." belongs to the 'with' node.
    if (a.path[0].kind == TokenKind::Dot && m_current) return m_current->name() + pathText;
    return pathText;
}

// The path is walked before the value is looked at, because whether a word such as nan is a number
// or a node name depends on the type of the input reached. The code after the null check relies on
// `fail` not returning.
void Parser::apply(Assignment& a) {
    Input* input = walk(a);
    if (!input) fail("PARSE ERROR", format("input '%s' not found.", messagePath(a).buf()));
    // A non-finite word on a Node input names a node.
    if (a.referenceLike && (input->type() == AttrType::Node ||
                            (input->type() == AttrType::Null && input->isArrayElement(AttrType::Node)))) {
        // The number read from the word is dropped; with `reference` set, `store` goes back to the
        // last value token and records it as the node's name.
        a.value = Value();
        a.reference = true;
        a.scalar = false;
    }
    store(a, input);
}

// Follows the path element by element from the node to the input it names, creating missing inputs
// and array elements on the way. Returns null when something could not be created, which `apply`
// reports as not found. Nothing is rolled back here: what was created before a later element fails
// stays in the scene.
Input* Parser::walk(Assignment& a) {
    const std::vector<Token>& path = a.path;
    Node* node = nullptr;
    size_t first = 0;
    if (path[0].kind == TokenKind::Dot) {
        if (!m_current)
            fail("PARSE ERROR", format("'with' node not set (input: %s)", a.pathText().buf()));
        node = m_current;
    } else {
        node = m_scene->findNodeImpl(path[0].text);
        if (!node) fail("PARSE ERROR", format("node '%s' not found ", a.pathText().buf()));
        first = 1;
    }
    // The elements: names and bracket lists, dots dropped.
    std::vector<const Token*>& elems = m_elements;
    // The list is a member that is refilled on each call. It holds pointers into `a.path`, so they
    // are good only as long as that path is left unchanged.
    elems.clear();
    for (size_t k = first; k < path.size(); ++k)
        if (path[k].kind != TokenKind::Dot) elems.push_back(&path[k]);

    // A reference shapes what it creates as a Node input, so node arrays keep their type.
    const AttrType valueType =
        a.connection ? AttrType::Null : (a.reference ? AttrType::Node : a.value.type);
    // Stays null if the path names a node and nothing below it, so such a path ends as not found.
    Input* reached = nullptr;
    for (size_t i = 0; i < elems.size(); ++i) {
        const Token& e = *elems[i];
        const bool last = i + 1 == elems.size();
        const bool nextIndex = !last && isIndex(*elems[i + 1]);
        AttrType implied = valueType;
        AttrType impliedElem = AttrType::Null;
        // What follows an element decides its type. For mesh.items[0].w = 1.5 the elements are
        // items, [0] and w: items must be an array of objects, [0] an object, and w takes the
        // value's type. In items[0] = 1.5 the array's element type is the value's, and in
        // items[0][1] items is an array of arrays.
        if (!last && nextIndex) {
            implied = AttrType::Array;
            if (i + 2 >= elems.size())
                impliedElem = valueType;
            else
                impliedElem = isIndex(*elems[i + 2]) ? AttrType::Array : AttrType::Object;
        } else if (!last) {
            implied = AttrType::Object;
        }
        Input* found = nullptr;
        if (!reached) {
            found = node->findInputByName(e.text);
        } else if (reached->type() == AttrType::Array && e.text == hl::String("[*]")) {
            // An append: no element carries that name, so none is searched for.
        } else if (reached->hasInput(e.text, AttrType::Null)) {
            found = static_cast<Input*>(reached->input(e.text));
        }
        if (found) {
            // The last element is accepted whatever its type, because `store` compares it with the
            // value.
            if (!last) {
                const AttrType t = found->type();
                bool ok = false;
                bool elementMismatch = false;
                // An input without a type yet takes the shape the rest of the path asks for; typed
                // ones have to match it already.
                if (t == AttrType::Null) {
                    Value shape(implied);
                    if (implied == AttrType::Array) shape.setElementType(impliedElem);
                    ok = found->setValue(shape);
                } else if (t == AttrType::Object && implied == AttrType::Object) {
                    ok = true;
                } else if (t == AttrType::Array && implied == AttrType::Array) {
                    const AttrType has = found->arrayType();
                    // An unknown element type on either side is no conflict: a connection brings
                    // none, and an array may not have one yet.
                    ok = impliedElem == AttrType::Null || has == AttrType::Null ||
                         has == impliedElem;
                    elementMismatch = !ok;
                }
                if (!ok) {
                    const AttrType shown = elementMismatch ? impliedElem : implied;
                    throw StopError{format(
                        "TYPE ERROR (%d,%d): cannot assign %s%s to %s @ %s.", int(m_lastLine),
                        m_lastColumn, attrTypeName(shown), elementMismatch ? "[]" : "",
                        found->typeString().buf(), found->path().buf())};
                }
            }
            reached = found;
            continue;
        }
        // Getting here means the array has no element of that name yet, so one has to be appended.
        // Names that are not an index end up here as well and fail the digit test below.
        if (reached && reached->type() == AttrType::Array) {
            const AttrType has = reached->arrayType();
            if (has == AttrType::Null) {
                // The first element with a known type fixes the type of the whole array; from then
                // on a new element must imply that same type or, as for a connection, none.
                reached->value()->setElementType(implied);
            } else if (implied != AttrType::Null && implied != has) {
                throw StopError{format("TYPE ERROR (%d,%d): cannot assign %s%s to %s @ %s.",
                                       int(m_lastLine), m_lastColumn, attrTypeName(implied), "[]",
                                       reached->typeString().buf(), reached->path().buf())};
            }
            std::string inner(e.text.buf(), e.text.len());
            if (inner.size() >= 2 && inner.front() == '[' && inner.back() == ']')
                inner = inner.substr(1, inner.size() - 2);
            uint64_t index = 0;
            if (inner == "*") {
                // The append form resolves to the current count, one past the last element, so it
                // never leaves a gap.
                index = reached->inputCount();
            } else {
                bool digits = !inner.empty();
                for (char c : inner) digits = digits && c >= '0' && c <= '9';
                // Nine digits reach 999999999 at most, so `std::stoull` below can neither overflow
                // nor meet a character it cannot read.
                if (!digits || inner.size() > 9)
                    fail("PARSE ERROR", format("invalid input array index: %s", e.text.buf()));
                index = std::stoull(inner);
            }
            const uint64_t count = reached->inputCount();
            // The comparison comes first because the subtraction is unsigned and would wrap for an
            // index below the count. With 3 elements, index 1027 is the last one allowed (a gap of
            // 1024) and 1028 is refused.
            if (index > count && index - count > kMaxIndexGap)
                fail("PARSE ERROR",
                     format("array index %s lies more than %llu elements past the end of %s (%llu "
                            "elements)",
                            e.text.buf(), (unsigned long long)kMaxIndexGap, reached->path().buf(),
                            (unsigned long long)count));
            // With 3 elements and index 5 the gap is 2: elements 3 and 4 are fillers, element 5 is
            // the one asked for, and the loop below appends three.
            const uint64_t gap = index > count ? index - count : 0;
            if (m_gapElements + gap > kMaxGapElements)
                fail("PARSE ERROR",
                     format("array index %s would make more than %llu empty array elements in "
                            "one file",
                            e.text.buf(), (unsigned long long)kMaxGapElements));
            // The sum runs on across assignments, so many small gaps reach the limit just as one
            // large gap would. It is raised only after both limits have passed.
            m_gapElements += gap;
            while (reached->inputCount() <= index)
                if (!reached->appendElement()) return nullptr;
            reached = static_cast<Input*>(static_cast<const Input*>(reached)->input(index));
            if (!reached) return nullptr;
            continue;
        }
        interfaces::IInput* made = nullptr;
        // The first element is created on the node itself, later ones inside the input reached so
        // far.
        interfaces::IInputContainer* owner =
            reached ? static_cast<interfaces::IInputContainer*>(reached)
                    : static_cast<interfaces::IInputContainer*>(node);
        if (implied == AttrType::Array)
            made = owner->createArray(e.text, impliedElem);
        else
            made = owner->createInput(e.text, implied);
        if (!made) return nullptr;
        reached = static_cast<Input*>(made);
    }
    return reached;
}

// Takes one of two routes. Connections and references are only recorded as tokens against the
// input, while plain values are checked against the input's type, converted if need be and
// assigned at once. Type trouble is logged here rather than thrown, so parsing can go on with the
// next assignment.
void Parser::store(Assignment& a, Input* input) {
    if (a.connection || a.reference) {
        std::vector<Pending>& list = a.connection ? m_connections : m_references;
        // Maps an input to its place in the list. A second assignment to the same input overwrites
        // the tokens there, so the last one wins but keeps the position of the first.
        auto& at = a.connection ? m_connectionAt : m_referenceAt;
        Pending p;
        p.input = input;
        p.tokens = a.connection ? a.target : std::vector<Token>{a.valueTokens.back()};
        p.isNull = p.tokens.size() == 1 && p.tokens[0].kind == TokenKind::Null;
        const auto known = at.find(input);
        if (known != at.end()) {
            list[known->second].tokens = p.tokens;
            list[known->second].isNull = p.isNull;
            return;
        }
        // The list keeps a bare pointer, so each entry holds one reference on its input. The
        // repeat case above returns before this line and therefore takes no second one.
        input->incRef();
        // The index is taken before the entry is pushed, when the list's size is still the place
        // the new entry will get.
        at.emplace(input, list.size());
        list.push_back(std::move(p));
        return;
    }
    Value& v = a.value;
    const hl::String path = input->path();
    auto refuse = [&](const std::string& found) {
        logAt(2, "TYPE ERROR",
              format("expected %s @ %s but found %s", input->typeString().buf(), path.buf(),
                     found.c_str()));
    };
    const AttrType it = input->type();
    // An array or object is filled through its elements, each with its own path; a value aimed at
    // the container as a whole is logged and dropped.
    if (it == AttrType::Array || it == AttrType::Object) {
        refuse(a.describe().buf());
        return;
    }
    if (it == AttrType::Buffer) {
        if (v.type != AttrType::Buffer) {
            refuse(attrTypeName(v.type));
            return;
        }
        const hl::DataType have = input->bufferType();
        const hl::DataType got = v.bufType();
        // A buffer input without an element type accepts any buffer; otherwise the types must be
        // equal or pass one of the exceptions below.
        if (have != hl::DataType::Null && have != got) {
            const std::string text = format("expected %s @ %s but found %s",
                                            input->typeString().buf(), path.buf(),
                                            hl::dataTypeName(got));
            const bool swapped =
                (have == hl::DataType::Vec3f && got == hl::DataType::Pos3f) ||
                (have == hl::DataType::Pos3f && got == hl::DataType::Vec3f);
            if (swapped) {
                logAt(0, "TYPE INFO", text);
                // The fourth word carries the element type. Only this label changes, to the one
                // the input expects; the data stays as it is.
                v.w[3] = static_cast<uint32_t>(have);
            } else if (hl::typeSize(have) == hl::typeSize(got) &&
                       hl::typeElemSize(have) == hl::typeElemSize(got)) {
                // Types with the same total and component sizes are let through with a warning,
                // and the value keeps its own type.
                logAt(1, "TYPE WARNING", text);
            } else {
                refuse(hl::dataTypeName(got));
                return;
            }
        }
    } else if (it != AttrType::Null && it != v.type) {
        // The target type is set on the empty value first, as `convertTo` takes from it what to
        // convert to. A conversion that narrows still goes ahead, with a warning.
        Value converted(it);
        bool narrowing = false;
        if (v.convertTo(converted, &narrowing)) {
            if (narrowing)
                logAt(1, "TYPE WARNING", format("narrowing %s to %s @ %s", attrTypeName(v.type),
                                                input->typeString().buf(), path.buf()));
            v.clear();
            v = converted;
        } else {
            refuse(attrTypeName(v.type));
        }
    }
    // Elements of an array of buffers that have no element type yet take the value's.
    if (v.type == AttrType::Buffer && input->isArrayElement(AttrType::Buffer)) {
        // Fillers that `walk` made in front of this element have no element type; each gets an
        // empty buffer of the value's type. Elements that already have a type are left alone. This
        // must come before the assignment below, which resets `v` and with it the type word.
        auto* array = input->parentInput();
        for (uint64_t k = 0; k < array->inputCount(); ++k) {
            auto* element = static_cast<Input*>(static_cast<const Input*>(array)->input(k));
            if (element && element != input && element->bufferType() == hl::DataType::Null) {
                Value empty(AttrType::Buffer);
                empty.w[3] = v.w[3];
                element->assign(empty);
            }
        }
    }
    // Only enum inputs check the text, so only they copy it.
    auto* info = static_cast<const AttrInfo*>(input->attrInfo());
    const bool checkEnum = v.type == AttrType::String && info && info->isEnum();
    // Copied now because a successful assignment resets `v`, and the check below still needs the
    // text.
    const hl::String text = checkEnum ? hl::String(v.str() ? v.str() : "") : sharedTexts().empty;
    if (input->assign(v)) {
        v = Value();  // the input owns the payload now
    }
    if (checkEnum) {
        const hl::String name = input->name();
        const bool exempt = name == "colorSpace" || (name == "ext" && text.isEmpty());
        // An unknown item only causes a warning; the text has already been assigned. The input
        // colorSpace is exempt for any text, ext only for an empty one.
        if (!exempt && !info->findEnumItem(text))
            logAt(1, "ENUM WARNING", format("setting non-existent enum value '%s' @ %s",
                                            text.buf(), path.buf()));
    }
}

}  // namespace hl::korvel_sdk::impl::ksa
