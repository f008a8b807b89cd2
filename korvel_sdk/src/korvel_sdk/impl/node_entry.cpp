/*
 * Binds a node to the functions its library offers for its type and bases, and calls them.
 * Node::bindFunctions fills the function pointers; the init, prep, modify, changed and free
 * methods then call through them and return a fixed result where a pointer is null. Init and Free
 * receive the address of the user data, Prep its value. For 3D textures, nodeInit also sets up the
 * state that nodePrep refreshes. Separately, collectModifiers stashes the inputs that attached
 * modifiers name.
 */
#include <algorithm>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "../knd/lib_info.h"
#include "hl/log.h"
#include "input.h"
#include "node.h"
#include "scene.h"
#include "shared_texts.h"

namespace hl::korvel_sdk::impl {

// A filled slot is not replaced, so the first type looked at wins. If the own type offers just
// Changed and a base offers Init, Free and Changed, the node gets its own Changed with the base's
// Init and Free. The result is false for a null library or when no Init/Free pair, Modify or
// Changed was found.
bool Node::bindFunctions(LibInfo* lib) {
    if (!lib) return false;
    setLibInfo(lib);
    const hl::String libPath = lib->libPath();
    const hl::String root("node");
    // Bases may list the own type too; a second look finds nothing new.
    std::unordered_set<std::string_view> tried;
    auto look = [&](const hl::String& t) {
        if (!tried.insert(std::string_view(t.buf())).second) return;
        if (!initFn && !freeFn) {
            NodeInitFn init = lib->nodeInit(t);
            NodeFreeFn free = lib->nodeFree(t);
            if (init && free) {
                // Init and Free own the user data together, so Prep and Eval come with them.
                initFn = init;
                freeFn = free;
                prepFn = reinterpret_cast<NodePrepFn>(lib->nodePrep(t));
                evalFn = reinterpret_cast<NodeEvalFn>(lib->nodeEval(t));
            } else if (init) {
                hl::logWarning("Found %sInit but not %sFree for node type %s (%s).", t.buf(),
                               t.buf(), t.buf(), libPath.buf());
            } else if (free) {
                hl::logWarning("Found %sFree but not %sInit for node type %s (%s).", t.buf(),
                               t.buf(), t.buf(), libPath.buf());
            }
        }
        if (!changedFn) changedFn = reinterpret_cast<NodeChangedFn>(lib->nodeChanged(t));
        if (!modifyFn) modifyFn = reinterpret_cast<NodeModifyFn>(lib->nodeModify(t));
    };
    // The own type first, then the bases from the most derived (last listed) to the first,
    // which is the root. A type that extends its first base's list, bound from this library
    // already, takes over what that base found before its root, then looks at what it adds.
    look(m_type);
    const TypeBases* record = m_bases.get();
    Node* first = record && record->first() && m_scene ? m_scene->findDef(record->firstName())
                                                       : nullptr;
    bool rootListed = false;
    if (first && first->boundBeforeRoot && first->boundBeforeRoot->lib == lib) {
        const BoundEntries& b = *first->boundBeforeRoot;
        // Testing init is enough for the pair, since look() stores Init and Free only together.
        if (!initFn && !freeFn && b.init) {
            initFn = b.init;
            freeFn = b.free;
            prepFn = b.prep;
            evalFn = b.eval;
        }
        if (!changedFn) changedFn = b.changed;
        if (!modifyFn) modifyFn = b.modify;
        const std::vector<hl::String>& lead = record->lead();
        rootListed = !lead.empty() && lead.front() == root;
        for (size_t k = lead.size(); k-- > (rootListed ? 1 : 0);) look(lead[k]);
    } else {
        const hl::StringVector names = bases();
        rootListed = names.size() > 0 && names[0] == root;
        // For the names [node, a, b] this looks at b, then a, and leaves node for the end. An
        // empty list runs no pass.
        for (uint64_t k = names.size(); k-- > (rootListed ? 1 : 0);) look(names[k]);
    }
    // Recorded before the root is looked at: a type that extends this one must be able to put its
    // added bases ahead of the root, which it could not if root functions already filled the
    // slots.
    boundBeforeRoot = std::make_unique<BoundEntries>(
        BoundEntries{lib, initFn, freeFn, prepFn, evalFn, changedFn, modifyFn});
    if (rootListed) look(root);
    return (initFn && freeFn) || modifyFn || changedFn;
}

bool Node::nodeInit() {
    texture3d = isTypeOf(sharedTexts().texture3d);
    if (texture3d) {
        if (!m_textureState) m_textureState = std::make_unique<TextureState>();
        // Bound before the Init function runs, so Init already finds the texture state in place.
        m_textureState->bind(this);
    }
    return initFn ? initFn(this, &userData) : true;
}

bool Node::nodePrep() {
    TextureState* tex =
        (texture3d && m_textureState && m_textureState->bound()) ? m_textureState.get() : nullptr;
    if (tex) tex->refresh();
    // A failing Prep ends here, so outputs are cached only after a successful one.
    if (prepFn && !prepFn(this, userData)) return false;
    if (tex) tex->cacheOutputs(this);
    return true;
}

bool Node::nodeModify(ModifyFlags* flags, interfaces::INode* target) {
    return modifyFn && modifyFn(this, flags, target);
}

bool Node::nodeChanged(interfaces::IInput* input) {
    // Without a Changed function, or for a null input, the change counts as accepted, whereas
    // nodeModify reports false when there is no function.
    if (!changedFn || !input) return true;
    return changedFn(this, input);
}

bool Node::nodeFree() { return freeFn ? freeFn(this, &userData) : true; }

namespace {

Input* childOf(Input* in, uint64_t k) {
    return static_cast<Input*>(static_cast<const Input*>(in)->input(k));
}

bool listed(const hl::StringVector& names, const hl::String& name) {
    for (uint64_t k = 0; k < names.size(); ++k)
        if (names[k].compareNoCase(name) == 0) return true;
    return false;
}

// Depth first; the children are taken before any stash sibling is added beside them.
void stashNamed(const std::vector<Input*>& inputs, const hl::StringVector& names) {
    for (Input* in : inputs) {
        if (!in) continue;
        if (listed(names, in->name())) in->stash();
        std::vector<Input*> children;
        for (uint64_t k = 0; k < in->inputCount(); ++k) children.push_back(childOf(in, k));
        stashNamed(children, names);
    }
}

}  // namespace

// Gathers names from the "modifies" text of each valid modifier, then stashes matching inputs at
// any depth. The text "color, Normal, COLOR" yields color and Normal: parts are trimmed, empty
// ones dropped and repeats ignored regardless of case.
void Node::collectModifiers() {
    hl::StringVector names;
    if (Input* modifiers = findInputByName(hl::String("modifiers"))) {
        for (uint64_t k = 0; k < modifiers->inputCount(); ++k) {
            Input* element = childOf(modifiers, k);
            if (!element || element->value()->type != AttrType::Node) continue;
            auto* modifier = static_cast<Node*>(element->value()->node());
            if (!modifier || !modifier->isTypeOf(hl::String("modifier"))) continue;
            Input* modifies = modifier->findInputByName(hl::String("modifies"));
            hl::String list;
            if (!modifies || !modifies->value()->asString(list)) continue;
            const hl::StringVector parts = list.split(',');
            for (uint64_t p = 0; p < parts.size(); ++p) {
                const hl::String name = parts[p].trim(true, true);
                if (!name.isEmpty() && !listed(names, name)) names.push_back(name);
            }
        }
    }
    if (names.empty()) return;
    // Walks a copy of the list, because stashing can add siblings to m_inputs on the way.
    std::vector<Input*> top;
    for (Input* in : m_inputs) top.push_back(in);
    stashNamed(top, names);
}

}  // namespace hl::korvel_sdk::impl
