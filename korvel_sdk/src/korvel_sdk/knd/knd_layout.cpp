// Editor layouts of node types: the "layout" arrays of a knd document, headers and object groups,
// and the references that take them from base types of the same document.
#include <string>

#include "knd_reader.h"
#include "korvel_sdk/impl/input.h"
#include "korvel_sdk/impl/layout.h"
#include "korvel_sdk/impl/node.h"
#include "korvel_sdk/impl/scene.h"

namespace hl::korvel_sdk::impl {

namespace {

// A member that holds null counts as absent.
const Json* present(const Json& object, const char* key) {
    const Json* m = member(object, key);
    return (m && !m->is_null()) ? m : nullptr;
}

// Lets a message name what was found even when the member is missing and there is no value to hand
// to kndKind.
const char* kindOf(const Json* value) { return value ? kndKind(*value) : "null"; }

// The input of that name in the context, without creating or logging.
Input* contextInput(interfaces::IInputContainer* context, const hl::String& name) {
    // input() is reached only for a name that hasInput() confirms, so a failed lookup leaves the
    // context as it was and the caller can go on to try the name as a path.
    if (!context->hasInput(name, AttrType::Null)) return nullptr;
    return static_cast<Input*>(context->input(name));
}

}  // namespace

// Accepts null because parseLayoutIn builds the name for its messages before it rejects a null
// context.
hl::String layoutContextName(const Node* context) {
    return context ? context->name() : hl::String("(null)");
}

// An input is named by its path, not its bare name, so a message about a nested group shows where
// that group sits.
hl::String layoutContextName(const Input* context) {
    return context ? context->path() : hl::String("(null)");
}

// Walks the path one name at a time: the first name is looked up on the node, each later one in
// the input reached so far, and bracketed indices step into array elements. For "steps[0].x" it
// finds "steps", reads index 0, skips the dot and looks up "x" in that element. Any step that
// fails gives null without a message, so the caller reports it.
Input* layoutInputPath(Node* node, const hl::String& path) {
    if (!node || path.isEmpty()) return nullptr;
    const std::string text(path.buf());
    // A path may begin with the node's name, its type or one of its bases.
    size_t start = 0;
    // Only the part before the first dot can be a prefix. A path without a dot is taken whole as
    // an input name, even if it equals the node's name.
    const size_t dot = text.find('.');
    if (dot != std::string::npos) {
        const hl::String first(text.substr(0, dot).c_str());
        const bool prefix =
            first.compareNoCase(node->name()) == 0 || first.compareNoCase(node->type()) == 0 ||
            (node->basesRecord() && node->basesRecord()->contains(first, true));
        // A prefix wins over an input of the same name: on a node called "b", the path "b.c"
        // starts at index 2 and looks for "c" on the node itself.
        if (prefix) start = dot + 1;
    }
    Input* current = nullptr;
    size_t i = start;
    // The bound includes text.size() so that a path ending in a dot gets one more round, finds an
    // empty name and is rejected instead of being taken for the input before the dot.
    while (i <= text.size()) {
        size_t end = text.find_first_of(".[", i);
        if (end == std::string::npos) end = text.size();
        const hl::String name(text.substr(i, end - i).c_str());
        // Catches a doubled dot, a trailing dot and a path that opens with a bracket.
        if (name.isEmpty()) return nullptr;
        if (!current) {
            current = node->findInputByName(name);
        } else {
            current = current->hasInput(name, AttrType::Null)
                          ? static_cast<Input*>(current->input(name))
                          : nullptr;
        }
        if (!current) return nullptr;
        i = end;
        // Element indices; a definition's arrays are not grown to reach one.
        while (i < text.size() && text[i] == '[') {
            // After "steps" in "steps[0].x", i is 5 and close is 7, so the digits are the one
            // character between them and i moves on to 8. Further brackets directly behind are
            // handled by the same loop, each applied to the element just reached.
            const size_t close = text.find(']', i);
            if (close == std::string::npos || !current->isArray(AttrType::Null)) return nullptr;
            const std::string digits = text.substr(i + 1, close - i - 1);
            // Checked before the conversion because stoull throws on text without digits and would
            // accept a sign or leading blanks.
            if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos)
                return nullptr;
            const uint64_t index = std::stoull(digits);
            // The index must name an existing element, so the first one past the end already gives
            // null.
            if (index >= current->inputCount()) return nullptr;
            // The cast to const selects the const overload of input(), in keeping with the rule
            // that a lookup must not grow the array.
            current = static_cast<Input*>(static_cast<const Input*>(current)->input(index));
            if (!current) return nullptr;
            i = close + 1;
        }
        if (i == text.size()) return current;
        // After a name and its indices only a dot may follow, so "steps[0]x" is refused.
        if (text[i] != '.') return nullptr;
        ++i;
    }
    return current;
}

// On success labels is sure to hold an "en" entry. Callers depend on that and dereference
// find("en") without a test. On failure labels may be left partly filled.
bool parseLayoutHeader(const Json& header, const hl::String& contextName, TextMap& labels) {
    if (!header.is_object())
        return kndError(kndFormat("expected 'header' to be an object at '%s', found %s",
                                  contextName.buf(), kndKind(header)));
    if (header.empty())
        return kndError(kndFormat("'header' cannot be empty at '%s'", contextName.buf()));
    // Starts from an empty map because findLayoutHeader passes the same one for each header it
    // tries; texts of a rejected header would otherwise mix with those of the match.
    labels = TextMap();
    for (auto it = header.begin(); it != header.end(); ++it) {
        if (!it.value().is_string())
            return kndError(kndFormat("expected string in header at '%s', found %s",
                                      contextName.buf(), kndKind(it.value())));
        labels.set(textOf(it.key()), textOf(it.value().get_ref<const std::string&>()));
    }
    const hl::String en("en");
    if (!labels.find(en)) {
        // begin() is valid here since an empty header was refused above. The text is copied out
        // before set() changes the map. A header with only {"de": "Lage"} thus gets "Lage" as its
        // English text too.
        const hl::String first = labels.begin()->value;
        labels.set(en, first);
    }
    return true;
}

// On success labels holds the texts of the matching header and layout points at its array inside
// the base's JSON. Nothing is copied, so the document must outlive the use of that pointer.
bool findLayoutHeader(const hl::String& baseName, const hl::String& headerName,
                      const Json& baseLayout, const hl::String& contextName, TextMap& labels,
                      bool& expand, const Json*& layout) {
    const char* b = baseName.buf();
    const char* n = headerName.buf();
    const char* c = contextName.buf();
    if (!baseLayout.is_array())
        return kndError(
            kndFormat("expected 'layout' to be array, found %s in '%s' header '%s', referenced "
                      "from '%s'",
                      kndKind(baseLayout), b, n, c));
    static const Json kNull;
    for (const Json& item : baseLayout) {
        // Strings are input names or separators and cannot hold a header, so the search passes
        // over them.
        if (!item.is_object()) continue;
        const Json* header = present(item, "header");
        if (!present(item, "object") && !header)
            return kndError(kndFormat(
                "missing 'object' or 'header' element in layout for '%s' header '%s', referenced "
                "from '%s'",
                b, n, c));
        if (const Json* e = member(item, "expand"); e && e->is_boolean()) expand = e->get<bool>();
        const Json* inner = present(item, "layout");
        // The order of the tests matters: only a header that parseLayoutHeader accepted is known
        // to have "en", which makes the dereference valid. A header given as a string is itself a
        // reference and never matches.
        if (header && header->is_object() && parseLayoutHeader(*header, contextName, labels) &&
            labels.find(hl::String("en"))->value == headerName) {
            if (!inner)
                return kndError(kndFormat(
                    "missing 'layout' for '%s' header '%s', referenced from '%s'", b, n, c));
            if (!inner->is_array())
                return kndError(
                    kndFormat("expected 'layout' to be array, found %s in '%s' header '%s', "
                              "referenced from '%s'",
                              kndKind(*inner), b, n, c));
            layout = inner;
            return true;
        }
        // Goes down into object groups as well as headers, so a header nested in a group can be
        // borrowed. A false result here does not end the search; the next sibling is tried.
        if (findLayoutHeader(baseName, headerName, inner ? *inner : kNull, contextName, labels,
                             expand, layout))
            return true;
    }
    return false;
}

// Unlike the header search this does not recurse. The result points into the base's JSON, and a
// plain miss returns false without a message, which leaves the report to parseLayoutIn.
bool findLayoutObject(const hl::String& baseName, const hl::String& inputName,
                      const Json& baseLayout, const hl::String& contextName, const Json*& layout) {
    const char* b = baseName.buf();
    const char* o = inputName.buf();
    const char* c = contextName.buf();
    if (!baseLayout.is_array())
        return kndError(
            kndFormat("expected 'layout' to be array, found %s in '%s' object '%s', referenced "
                      "from '%s'",
                      kndKind(baseLayout), b, o, c));
    for (const Json& item : baseLayout) {
        if (!item.is_object()) continue;
        const Json* object = present(item, "object");
        if (!object)
            return kndError(kndFormat(
                "missing 'object' or 'header' element in layout for '%s' header '%s', referenced "
                "from '%s'",
                b, o, c));
        const Json* inner = present(item, "layout");
        if (!inner)
            return kndError(
                kndFormat("missing 'layout' for '%s' header '%s', referenced from '%s'", b, o, c));
        if (!inner->is_array())
            return kndError(kndFormat(
                "expected 'layout' to be array, found %s in '%s' header '%s', referenced from '%s'",
                kndKind(*inner), b, o, c));
        if (object->is_string() && textOf(object->get_ref<const std::string&>()) == inputName) {
            layout = inner;
            return true;
        }
    }
    return false;
}

namespace {

// The one routine behind both parseLayout forms; Context is Node or Input.
template <class Context>
bool parseLayoutIn(Node* node, Context* context, Layout* parent, const Json& layout,
                   const Json& document, const hl::StringVector& bases) {
    // Built before the null test on context, since the first message below already needs it.
    const hl::String contextName = layoutContextName(context);
    const char* c = contextName.buf();
    if (!layout.is_array())
        return kndError(
            kndFormat("expected 'layout' to be array, found %s in '%s'", kndKind(layout), c));
    // Also catches a null array element passed down by the object branch of the enclosing call.
    if (!context)
        return kndError(hl::String("expected 'context' to be IInputContainer, found null"));
    // Both Node and Input are used through this interface, so the lookups below are the same for
    // either context.
    auto* container = static_cast<interfaces::IInputContainer*>(context);

    for (const Json& item : layout) {
        if (item.is_string()) {
            const hl::String s = textOf(item.get_ref<const std::string&>());
            // Any string that begins with a dash is a separator, whatever follows the dash.
            if (s.startsWith(hl::String("-"))) {
                Layout::addSeparator(parent);
                continue;
            }
            Input* in = contextInput(container, s);
            // The context is asked first, so inside the group of object "b" the string "c" means
            // b's own input. Only when the context lacks the name is it read as a path that starts
            // at the node.
            if (!in) in = layoutInputPath(node, s);
            if (!in)
                return kndError(
                    kndFormat("could not find attribute '%s' for layout in '%s'", s.buf(), c));
            if (!Layout::addInput(parent, in))
                return kndError(kndFormat("failed to add input '%s' in '%s'", s.buf(), c));
            continue;
        }
        if (!item.is_object())
            return kndError(
                kndFormat("expected 'layout' item to be string or object in '%s', found %s", c,
                          kndKind(item)));
        const Json* object = present(item, "object");
        const Json* header = present(item, "header");
        if (!object && !header)
            return kndError(
                kndFormat("missing 'object' or 'header' element in layout for '%s'", c));
        // Groups are open unless the item says otherwise; a value that is not a boolean is
        // ignored.
        bool expand = true;
        if (const Json* e = member(item, "expand"); e && e->is_boolean()) expand = e->get<bool>();
        const Json* inner = member(item, "layout");

        // An item that has both members is read as an object group and its header is not looked
        // at.
        if (object) {
            if (!object->is_string())
                return kndError(
                    kndFormat("expected string at '%s', found %s", c, kndKind(*object)));
            const hl::String o = textOf(object->get_ref<const std::string&>());
            const Json* base = member(item, "base");
            // An array written in the item itself takes precedence over "base", which is then
            // ignored.
            if (inner && inner->is_array()) {
                // A group's object is looked up in the context only; unlike a plain string item it
                // cannot be a path.
                Input* in = contextInput(container, o);
                if (!in)
                    return kndError(
                        kndFormat("could not find attribute '%s' for layout in '%s'", o.buf(), c));
                Layout* group = Layout::addInput(parent, in);
                if (!group)
                    return kndError(
                        kndFormat("failed to add layout header '%s' in '%s'", o.buf(), c));
                group->setExpand(expand);
                Input* inside = in;
                // An object array has no named inputs of its own to lay out, so the items are
                // resolved in element 0. An empty array offers no element to resolve them in and
                // fails the parse.
                if (in->isObjectArray()) {
                    // Every element shares the layout of the first one.
                    if (in->inputCount() == 0) return false;
                    inside = static_cast<Input*>(static_cast<const Input*>(in)->input(0));
                }
                // The context narrows to the object while node stays the same, so paths inside the
                // group still start from the definition.
                if (!parseLayoutIn(node, inside, group, *inner, document, bases))
                    return kndError(kndFormat("failed to parse 'object' layout at '%s'", c));
            } else if (base && base->is_string()) {
                const hl::String b = textOf(base->get_ref<const std::string&>());
                // Only an ancestor may lend a layout, because its items are resolved against this
                // node's inputs.
                if (!bases.contains(b))
                    return kndError(
                        kndFormat("attempting to reference layout object for '%s' from '%s', but "
                                  "that is not a base node",
                                  b.buf(), c));
                Input* in = contextInput(container, o);
                if (!in)
                    return kndError(
                        kndFormat("could not find attribute '%s' for layout in '%s'", o.buf(), c));
                // The base is looked up in this document, so an ancestor that has no entry here
                // cannot lend a layout even though the test above accepts it.
                const Json* baseType = member(document, b.buf());
                const Json* baseLayout = baseType ? present(*baseType, "layout") : nullptr;
                if (!baseLayout)
                    return kndError(kndFormat(
                        "cannot reference layout object '%s' for '%s' from '%s', as it has no "
                        "layout",
                        o.buf(), b.buf(), c));
                const Json* found = nullptr;
                // The search comes before addInput, so a reference that cannot be resolved adds no
                // group to the parent.
                if (!findLayoutObject(b, o, *baseLayout, contextName, found))
                    return kndError(
                        kndFormat("failed to find layout object reference '%s' for '%s' in '%s'",
                                  o.buf(), b.buf(), c));
                Layout* group = Layout::addInput(parent, in);
                if (!group)
                    return kndError(kndFormat("failed to add object '%s' in '%s'",
                                              in->label(hl::String("en")).buf(), c));
                group->setExpand(expand);
                // The borrowed array is read as if it stood in this item: names are resolved in
                // this definition's input, and references inside it are checked against the same
                // bases.
                if (!parseLayoutIn(node, in, group, *found, document, bases))
                    return kndError(kndFormat("failed to parse base layout at '%s'", c));
            } else {
                return kndError(
                    kndFormat("expected array 'layout' or string 'base' at '%s', found %s", c,
                              kindOf(inner)));
            }
            continue;
        }

        if (!header->is_object() && !header->is_string())
            return kndError(
                kndFormat("expected object or string at '%s', found %s", c, kndKind(*header)));
        // Both header forms below must leave an "en" text in this map before the group is created.
        TextMap labels;
        if (header->is_string()) {
            const hl::String h = textOf(header->get_ref<const std::string&>());
            const Json* base = member(item, "base");
            if (!base || !base->is_string())
                return kndError(
                    kndFormat("expected string 'base' at layout header reference '%s', found '%s'",
                              c, kindOf(base)));
            const hl::String b = textOf(base->get_ref<const std::string&>());
            if (!bases.contains(b))
                return kndError(
                    kndFormat("attempting to reference layout header for '%s' from '%s', but "
                              "that is not a base node",
                              b.buf(), c));
            const Json* baseType = member(document, b.buf());
            const Json* baseLayout = baseType ? present(*baseType, "layout") : nullptr;
            if (!baseLayout)
                return kndError(kndFormat(
                    "cannot reference layout header '%s' for '%s' from '%s', as it has no layout",
                    h.buf(), b.buf(), c));
            // For a reference both the texts and the contents come from the base: inner is
            // redirected to the array found there and replaces the item's own "layout".
            if (!findLayoutHeader(b, h, *baseLayout, contextName, labels, expand, inner))
                return kndError(
                    kndFormat("failed to find layout header reference '%s' for '%s' in '%s'",
                              h.buf(), b.buf(), c));
        } else if (!parseLayoutHeader(*header, contextName, labels)) {
            return kndError(kndFormat("failed to parse layout header at '%s'", c));
        }
        const hl::String en = labels.find(hl::String("en"))->value;
        Layout* group = Layout::addHeader(parent, en, labels);
        if (!group) return kndError(kndFormat("failed to add header '%s' in '%s'", en.buf(), c));
        group->setExpand(expand);
        static const Json kNull;
        // A header only groups items visually, so its contents keep the same context. A missing
        // "layout" is passed on as null and refused by the array test of the nested call.
        if (!parseLayoutIn(node, context, group, inner ? *inner : kNull, document, bases))
            return kndError(kndFormat("failed to parse layout at '%s'", c));
    }
    return true;
}

}  // namespace

// The two overloads make the template usable from other sources, which cannot see it inside the
// unnamed namespace.
bool parseLayout(Node* node, Node* context, Layout* parent, const Json& layout,
                 const Json& document, const hl::StringVector& bases) {
    return parseLayoutIn(node, context, parent, layout, document, bases);
}

bool parseLayout(Node* node, Input* context, Layout* parent, const Json& layout,
                 const Json& document, const hl::StringVector& bases) {
    return parseLayoutIn(node, context, parent, layout, document, bases);
}

// Needs def's inputs and bases in place, because the layout refers to inputs by name and may
// borrow only from those bases.
bool buildLayout(Node* def, const Json& layout, const Json& document) {
    Layout* root = Layout::createRoot();
    // The root is attached before it is filled, so def holds whatever was built even when a later
    // step fails.
    def->setLayout(root);
    if (!Layout::addInput(root, def->findInputByName(hl::String("name"))))
        return kndError(kndFormat("failed to find 'name' for node type '%s'", def->type().buf()));
    if (!parseLayout(def, def, root, layout, document, def->bases()))
        return kndError(
            kndFormat("failed to parse 'layout' for node type '%s'", def->type().buf()));
    // Reached only once the whole layout has been read; a failed parse leaves the order untouched.
    def->sortInputsAndOutputs();
    return true;
}

void inheritLayout(Scene* scene, Node* def) {
    // A definition that already has a layout keeps it, so this must run after the definition's own
    // layout was built.
    if (!scene || !def || def->layout() || !def->basesRecord()) return;
    // The last base in the list that has a layout. The first base's own name stands last, and
    // a base without a layout (after it inherited) has no ancestor with one: only the names
    // listed before that base's own list are left to look at then.
    const TypeBases& bases = *def->basesRecord();
    // Gives null for a name without a definition and for def itself, so the search simply moves on
    // to the next candidate.
    auto layoutOf = [&](const hl::String& name) -> Layout* {
        Node* base = scene->findDef(name);
        return base && base != def ? static_cast<Layout*>(base->layout()) : nullptr;
    };
    Layout* inherited = nullptr;
    if (bases.first()) inherited = layoutOf(bases.firstName());
    if (!bases.first() || !inherited) {
        // Walks the list from its end: with three names it tries 2, 1, 0. The test comes before
        // the decrement, so the unsigned k is never used after wrapping and an empty list is
        // skipped. A hit stops the loop before k changes again.
        for (size_t k = bases.lead().size(); !inherited && k-- > 0;)
            inherited = layoutOf(bases.lead()[k]);
    }
    // The base's Layout pointer is passed on as it is; no tree is built for def here.
    if (inherited) def->setLayout(inherited);
}

}  // namespace hl::korvel_sdk::impl
