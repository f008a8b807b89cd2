/*
 * Reads a knd document into node type definitions of a scene. parseKnd wraps readKnd, which checks
 * the library data and type names, gathers the types and bases of document and scene in a
 * DefGraph, and passes it to resolveNodeTypes. That function sorts the types so that bases come
 * first, then defines them, adds what they inherit and finally settles their layouts. The stages
 * build on each other and on that order. An error ends the run with false, and definitions made
 * before it are not undone here.
 */
#include <algorithm>
#include <exception>
#include <memory>
#include <new>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "knd_reader.h"
#include "korvel_sdk/impl/attr_info.h"
#include "korvel_sdk/impl/input.h"
#include "korvel_sdk/impl/node.h"
#include "korvel_sdk/impl/scene.h"
#include "lib_info.h"

namespace hl::korvel_sdk::impl {

namespace {

bool contains(const std::vector<hl::String>& list, const hl::String& name) {
    return std::find(list.begin(), list.end(), name) != list.end();
}

// Copies the name's bytes into a standard string, which the hashed containers here use as their
// key.
std::string keyOf(const hl::String& name) { return std::string(name.buf(), name.len()); }

// The text of a String input of the definition, empty when it has none.
hl::String inputText(Node* def, const char* name, Input** found) {
    *found = def->findInputByName(hl::String(name));
    hl::String text;
    // An input that is missing and one that is empty both give an empty text; the caller tells
    // them apart by `found`.
    if (*found) (*found)->asString(text, false, nullptr);
    return text;
}

// Stamps the library's id or prefix on the definition's "_libID" or "_libPrefix" input.
bool stampIdentity(Node* def, const char* inputName, const hl::String& libValue,
                   const char* message) {
    // Only two different, non-empty values clash. A library value "ab" with an empty node value is
    // stamped, an empty library value leaves the node as it is, and "ab" against "cd" is an error.
    Input* in = nullptr;
    const hl::String nodeValue = inputText(def, inputName, &in);
    if (!libValue.isEmpty() && !nodeValue.isEmpty() && libValue != nodeValue)
        return kndError(kndFormat(message, libValue.buf(), nodeValue.buf(), def->type().buf()));
    if (libValue.isEmpty() || !in || in->type() != AttrType::String) return true;
    // The stamped value becomes the type's own default, so that saves leave it out. The input
    // came from "node", whose definition every type shares: it gets a record of its own.
    auto* own = new AttrInfo(AttrType::String);
    // The new record starts without texts, so the labels and helps are carried over from the
    // shared one.
    if (auto* shared = static_cast<AttrInfo*>(in->attrInfo())) {
        own->labels = shared->labels;
        own->helps = shared->helps;
    }
    own->setDefault(libValue);
    in->setAttrInfo(own);
    in->setString(libValue);
    return true;
}

}  // namespace

// ---- The dependency graph ----

DefGraph::Vertex* DefGraph::findVertex(const hl::String& name) {
    // The pointer leads into m_vertices and can go stale when addVertex makes the vector grow.
    const auto it = m_index.find(keyOf(name));
    return it == m_index.end() ? nullptr : &m_vertices[it->second];
}

const DefGraph::Vertex* DefGraph::findVertex(const hl::String& name) const {
    return const_cast<DefGraph*>(this)->findVertex(name);
}

void DefGraph::addVertex(const hl::String& name) {
    // The index stores the position that the new vertex is about to take, so the third name gets
    // 2. A known name returns before the push, which keeps index and vector in step.
    if (!m_index.emplace(keyOf(name), m_vertices.size()).second) return;
    m_vertices.push_back(Vertex{name, {}, 0});
}

bool DefGraph::hasEdge(const hl::String& type, const hl::String& base) const {
    const Vertex* v = findVertex(type);
    return v && contains(v->bases, base);
}

bool DefGraph::addEdge(const hl::String& type, const hl::String& base) {
    addVertex(type);
    addVertex(base);
    // Both vertices exist after the call even when no edge is added. readKnd relies on the false
    // answer to report a base given twice.
    if (base == type || hasEdge(type, base)) return false;
    findVertex(type)->bases.push_back(base);
    return true;
}

void DefGraph::addEdges(const hl::String& type, const hl::StringVector& bases) {
    // A set for the test of addEdge: a type deep in a chain lists thousands of bases.
    addVertex(type);
    std::unordered_set<std::string> listed;
    for (const hl::String& b : findVertex(type)->bases) listed.insert(keyOf(b));
    for (uint64_t k = 0; k < bases.size(); ++k) {
        addVertex(bases[k]);
        // Unlike addEdge, a repeated base or the type itself is passed over without telling the
        // caller.
        if (bases[k] == type || !listed.insert(keyOf(bases[k])).second) continue;
        // Looked up anew each time, because addVertex above may have moved the vertices.
        findVertex(type)->bases.push_back(bases[k]);
    }
}

std::vector<DefGraph::Vertex*> DefGraph::neighbours(const Vertex& vertex) {
    // The bases' vertices in insertion order; each base is listed once.
    std::vector<size_t> at;
    for (const hl::String& base : vertex.bases) {
        const auto it = m_index.find(keyOf(base));
        if (it != m_index.end()) at.push_back(it->second);
    }
    // Positions follow the order in which vertices were added, so sorting them gives insertion
    // order.
    std::sort(at.begin(), at.end());
    std::vector<Vertex*> out;
    for (size_t k : at) out.push_back(&m_vertices[k]);
    return out;
}

// Appends ancestors depth first, each base before its own bases. If a type lists A and B, and both
// derive from "node", the result is A, node, B.
void DefGraph::collectAncestors(const Vertex& vertex, std::vector<hl::String>& list) const {
    // A base met again adds nothing: its walk, finished when it was first met, already added
    // all of its ancestors (the graph has no cycles by now). So each base is walked once.
    std::unordered_set<std::string> listed, walked;
    // Names already in the list are not added again, but they are still walked, since `walked`
    // starts empty; their ancestors are therefore not lost.
    for (const hl::String& name : list) listed.insert(keyOf(name));
    auto walk = [&](auto&& self, const Vertex& v) -> void {
        for (const hl::String& base : v.bases) {
            const std::string key = keyOf(base);
            if (listed.insert(key).second) list.push_back(base);
            if (!walked.insert(key).second) continue;
            if (const Vertex* b = findVertex(base)) self(self, *b);
        }
    };
    walk(walk, vertex);
}

// ---- One node type ----

bool parseNodeType(Node* def, const Json& object, void* module) {
    // Reads one JSON object onto a definition. resolveNodeTypes calls this several times for the
    // same definition, with the objects of its ancestors and lastly its own, so later readings
    // must be able to build on earlier ones.
    if (!object.is_object())
        return kndError(kndFormat("malformed json, expected object, found %s", kndKind(object)));
    const hl::String type = def->type();
    if (const Json* inputs = member(object, "inputs"); inputs && !inputs->is_null()) {
        if (!inputs->is_object())
            return kndError(kndFormat("'inputs' must be an obejct, not %s", kndKind(*inputs)));
        if (!parseInputs(static_cast<interfaces::IInputContainer*>(def), *inputs, module))
            return kndError(kndFormat("failed to parse 'inputs' for node type '%s'", type.buf()));
    }
    if (const Json* outputs = member(object, "outputs"); outputs && !outputs->is_null()) {
        if (!outputs->is_object())
            return kndError(kndFormat("'outputs' must be an obejct, not %s", kndKind(*outputs)));
        if (!parseOutputs(def, *outputs))
            return kndError(kndFormat("failed to parse 'outputs' for node type '%s'", type.buf()));
    }
    if (const Json* icon = member(object, "svgIcon"); icon && !icon->is_null()) {
        if (!icon->is_string())
            return kndError(kndFormat("'svgIcon' must be a string, not %s", kndKind(*icon)));
        def->svgIconText = textOf(icon->get_ref<const std::string&>()).trim(true, true);
    }
    // Every reading resets the English label to one made from the type's own name. An ancestor's
    // English label therefore does not survive the type's final reading, while its labels in other
    // languages do unless the type replaces them.
    def->labels.set(hl::String("en"), type.titleCased(true));
    if (const Json* label = member(object, "label"); label && !label->is_null()) {
        if (!parseLanguageMap(def->labels, *label))
            return kndError(kndFormat("failed to parse ''label' for node type '%s'", type.buf()));
    }
    if (const Json* help = member(object, "help")) {
        if (!parseLanguageMap(def->helps, *help))
            return kndError(kndFormat("failed to parse 'help' for node type '%s'", type.buf()));
    }
    return true;
}

void collectBaseDefs(Scene* scene, std::vector<Node*>& list, Node* def) {
    // Definitions in the list at the start count as done: they are neither added again nor
    // searched for further bases.
    std::unordered_set<Node*> listed(list.begin(), list.end());
    auto walk = [&](auto&& self, Node* of) -> void {
        const hl::StringVector bases = of->bases();
        for (uint64_t k = 0; k < bases.size(); ++k) {
            Node* base = scene->findDef(bases[k]);
            // Names without a definition are skipped. Inserting before the descent also ends the
            // walk if a base leads back to a definition met earlier.
            if (!base || !listed.insert(base).second) continue;
            list.push_back(base);
            self(self, base);
        }
    };
    walk(walk, def);
}

// ---- Resolution of a whole document ----

namespace {

// What a library's types may list as bases in all, and how many ancestors' objects may be read
// onto derived types in all. Both grow with the square of a chain's length or a wide library's
// size; beyond them the library is refused rather than held.
constexpr uint64_t kMaxListedBases = 16'000'000;
constexpr uint64_t kMaxInheritedReads = 1'000'000;

struct NameHash {
    size_t operator()(const hl::String& s) const { return size_t(s.hash()); }
};

const hl::String kNodeType("node");
const hl::String kNameInput("name");

// Whether reading the object onto a definition changes nothing that the type's own final
// reading does not set again: no inputs, outputs, icon, label or help.
bool isTrivialObject(const Json& object) {
    for (const char* key : {"inputs", "outputs", "svgIcon", "label"}) {
        const Json* m = member(object, key);
        if (m && !m->is_null()) return false;
    }
    // A null "help" counts as content because parseNodeType does not skip it as it skips the other
    // null members.
    return member(object, "help") == nullptr;
}

// The object's top-level input names, in its order.
template <class F>
void forEachInputName(const Json& object, F&& f) {
    const Json* inputs = member(object, "inputs");
    if (!inputs || !inputs->is_object()) return;
    for (auto it = inputs->begin(); it != inputs->end(); ++it) f(it.key());
}

using NameOrder = std::shared_ptr<const std::vector<std::string>>;
using DefList = std::shared_ptr<const std::vector<Node*>>;

// What resolution keeps for a type of this document while it runs.
struct TypeState {
    // Stays null for a vertex that the document does not define, such as a type already in the
    // scene.
    Node* def = nullptr;
    // Points into the document, which has to stay unchanged while resolution runs.
    const Json* object = nullptr;
    // The top-level input names in the order their first reading made them along the type's
    // bases and the type itself, and whether one of those readings gave "name".
    NameOrder inputOrder;
    bool touchesName = false;
    // Ancestor definitions from other libraries, in definition order.
    DefList external;
};

// The error that refuses a library too large to resolve.
bool tooLarge(LibInfo* lib, const char* what, uint64_t limit) {
    const hl::String where = lib ? lib->libPath() : hl::String("the document");
    return kndError(kndFormat("node library %s is too large: its types would %s more than %llu "
                              "times in all; refused",
                              where.buf(), what, static_cast<unsigned long long>(limit)));
}

}  // namespace

// Turns the graph and the document into finished definitions. The graph must already hold the
// document's types with their bases, and its marks must be 0 on entry; they are 0 again once the
// sort is over. Positions in the graph's vertices serve as the key for the per-type vectors below.
bool resolveNodeTypes(Scene* scene, DefGraph& graph, const Json& document, LibInfo* lib) {
    std::vector<DefGraph::Vertex>& vertices = graph.vertices();
    const size_t count = vertices.size();
    std::unordered_map<hl::String, uint32_t, NameHash> index;
    index.reserve(count);
    for (size_t k = 0; k < count; ++k) index.emplace(vertices[k].name, uint32_t(k));
    auto indexOf = [&](const hl::String& name) -> int64_t {
        const auto it = index.find(name);
        return it == index.end() ? -1 : int64_t(it->second);
    };
    // The bases of each vertex as positions, in insertion order for the sort.
    std::vector<std::vector<uint32_t>> bases(count), sorted(count);
    for (size_t k = 0; k < count; ++k) {
        for (const hl::String& b : vertices[k].bases) {
            const int64_t at = indexOf(b);
            if (at >= 0) bases[k].push_back(uint32_t(at));
        }
        // The unsorted list is kept because its first entry is the type's first base, which stages
        // 2 and 3 treat differently from the rest. The sorted copy only steers the walk that makes
        // the order.
        sorted[k] = bases[k];
        std::sort(sorted[k].begin(), sorted[k].end());
    }

    // 1. Order: every base before the types that derive from it (depth first, without a frame
    // per level: a chain may be thousands of types long).
    std::vector<uint32_t> order;
    order.reserve(count);
    bool cycle = false;
    std::vector<std::pair<uint32_t, size_t>> stack;
    for (size_t root = 0; root < count && !cycle; ++root) {
        // Mark 0 means not visited, 1 still on the stack and 2 placed in the order. If A derives
        // from B and B from "node", a walk starting at A places node, B, A.
        if (vertices[root].mark != 0) continue;
        vertices[root].mark = 1;
        stack.push_back({uint32_t(root), 0});
        while (!stack.empty() && !cycle) {
            auto& [v, next] = stack.back();
            if (next == sorted[v].size()) {
                vertices[v].mark = 2;
                order.push_back(v);
                stack.pop_back();
                continue;
            }
            // The position is advanced before anything is pushed: `v` and `next` refer into the
            // stack, and a push may move its elements.
            const uint32_t n = sorted[v][next++];
            // A base that is still on the stack derives, directly or through others, from the type
            // being walked, as when A lists B and B lists A.
            if (vertices[n].mark == 1) cycle = true;
            if (vertices[n].mark == 0) {
                vertices[n].mark = 1;
                stack.push_back({n, 0});
            }
        }
    }
    // Cleared before the cycle is reported, so the graph is left without marks in either case.
    for (DefGraph::Vertex& v : vertices) v.mark = 0;
    if (cycle) return kndError(hl::String("dependency cycle detected"));

    void* module = lib ? lib->module() : nullptr;
    auto typeObject = [&](const hl::String& name) -> const Json* {
        const Json* m = member(document, name.buf());
        return (m && !m->is_null()) ? m : nullptr;
    };
    std::vector<TypeState> states(count);
    std::vector<char> trivial(count, 1);
    for (size_t k = 0; k < count; ++k) {
        states[k].object = typeObject(vertices[k].name);
        // A type without an object keeps the value 1, since there is nothing to read from it.
        if (states[k].object) trivial[k] = isTrivialObject(*states[k].object);
    }

    // 2. Define. A type's bases extend those of its first base: the names that its other bases
    // add (the ancestors the first base lacks, depth first, reversed), then the first base's
    // list and the first base itself. So each type stores only what it adds.
    std::vector<uint32_t> defined;
    std::vector<uint64_t> marks(count, 0);
    uint64_t stamp = 0, listed = 0;
    for (uint32_t v : order) {
        const hl::String& name = vertices[v].name;
        const Json* object = states[v].object;
        // Types that only the scene knows are in the order for the sake of their dependents; they
        // are not parsed or given new bases here.
        if (!object) continue;
        if (!name.isSimpleCID())
            return kndError(kndFormat("'%s' is not a valid node type name", name.buf()));
        defined.push_back(v);
        Node* def = scene->findDef(name);
        if (!def) {
            // Only a definition made here is tied to the library; one that was found keeps the
            // library it has.
            def = scene->defineNode(name);
            if (def && lib) def->setLibInfo(lib);
        }
        if (!def) return kndError(kndFormat("failed to find or define node type '%s'", name.buf()));
        states[v].def = def;
        // Reads only the type's own object. What its ancestors add follows in stage 3, once all
        // definitions and base lists exist.
        if (!parseNodeType(def, *object, module))
            return kndError(kndFormat("failed to parse node type '%s'", name.buf()));
        for (const char* flag : {"abstract", "internal"}) {
            const Json* m = member(*object, flag);
            if (!m) continue;
            if (!m->is_boolean())
                return kndError(kndFormat("expected boolean at %s.%s, found %s", name.buf(), flag,
                                          kndKind(*m)));
            // The first letter is enough to tell the two flags apart. A null flag is not skipped
            // but refused above as not boolean.
            if (flag[0] == 'a')
                def->setAbstract(m->get<bool>());
            else
                def->setInternal(m->get<bool>());
        }
        if (bases[v].empty()) continue;
        const TypeBases::Ptr& own = def->basesRecord();
        // True for a definition whose only listed base is "node", with no first base to extend.
        // Only such a record can be replaced by the compact form below without losing bases.
        const bool fresh = own && !own->first() && own->size() == 1 && own->lead()[0] == kNodeType;
        const uint32_t a = bases[v][0];
        Node* firstDef = scene->findDef(vertices[a].name);
        const TypeBases::Ptr firstBases = firstDef ? firstDef->basesRecord() : nullptr;
        const bool firstIsNode = vertices[a].name == kNodeType;
        if (!fresh || (!firstIsNode && !(firstBases && firstBases->extendable()))) {
            // A definition that came with bases of its own: the whole list, as the graph has it.
            std::vector<hl::String> ancestors;
            graph.collectAncestors(vertices[v], ancestors);
            // Reversing puts distant ancestors first: for C deriving from B, B from A and A from
            // "node", the walk gives B, A, node and the list becomes node, A, B. Stage 3 reads in
            // list order, so nearer bases override distant ones.
            std::reverse(ancestors.begin(), ancestors.end());
            hl::StringVector list = def->bases();
            std::unordered_set<std::string> seen;
            // Bases that the definition already had keep their places at the front; only names not
            // yet listed are added behind them.
            for (uint64_t k = 0; k < list.size(); ++k) seen.insert(keyOf(list[k]));
            for (const hl::String& n : ancestors)
                if (seen.insert(keyOf(n)).second) list.push_back(n);
            listed += list.size();
            if (listed > kMaxListedBases) return tooLarge(lib, "list a base", kMaxListedBases);
            def->setBases(list);
            continue;
        }
        const uint64_t firstSize = firstIsNode ? 0 : firstBases->size();
        // Tested before the first base's list is visited, so a library over the limit is refused
        // without that work.
        if (listed + firstSize > kMaxListedBases)
            return tooLarge(lib, "list a base", kMaxListedBases);
        // The first base and its ancestors are listed already; the other bases add the rest.
        ++stamp;
        // A mark equal to the current stamp means that the vertex is already listed for this type.
        // Raising the stamp for the next type makes all older marks void without clearing the
        // vector.
        marks[a] = stamp;
        // With a single base there is nothing to compare against its list, so long chains avoid a
        // visit at every level.
        if (!firstIsNode && bases[v].size() > 1) {
            firstBases->visit([&](const hl::String& n) {
                const int64_t at = indexOf(n);
                if (at >= 0) marks[size_t(at)] = stamp;
            });
        }
        const int64_t nodeAt = indexOf(kNodeType);
        // "node" always opens the list made below, so it must not be collected a second time.
        if (nodeAt >= 0) marks[size_t(nodeAt)] = stamp;
        std::vector<hl::String> added;
        std::vector<std::pair<uint32_t, size_t>> walk;
        // Starts at the second base, as the first one is covered by its own record.
        walk.push_back({v, 1});
        while (!walk.empty()) {
            auto& [at, next] = walk.back();
            if (next == bases[at].size()) {
                walk.pop_back();
                continue;
            }
            // Advanced before the push further down, which may move the stack's elements and leave
            // `at` and `next` dangling.
            const uint32_t b = bases[at][next++];
            if (marks[b] == stamp) continue;
            marks[b] = stamp;
            added.push_back(vertices[b].name);
            walk.push_back({b, 0});
        }
        std::vector<hl::String> lead;
        lead.reserve(added.size() + 1);
        lead.push_back(kNodeType);
        // Take a type with bases B and C, where C derives from E, and B and E from "node". The
        // walk adds C and then E, so this part becomes node, E, C; the list of B and then B itself
        // follow it through the record.
        lead.insert(lead.end(), added.rbegin(), added.rend());
        TypeBases::Ptr record =
            firstIsNode ? TypeBases::extending(std::move(lead), nullptr, hl::String())
                        : TypeBases::extending(std::move(lead), firstBases, vertices[a].name);
        listed += record->size();
        if (listed > kMaxListedBases) return tooLarge(lib, "list a base", kMaxListedBases);
        def->setBases(std::move(record));
    }

    // 3. Inherit: ancestors of this document are read onto the type, its own object last. A
    // type whose only ancestors with something to read are its first base's reads what that
    // base holds by now, the same as reading them all again.
    uint64_t reads = 0;
    // `defined` keeps the sorted order, so a first base from this document is complete, input
    // order included, when a type deriving from it is reached.
    for (uint32_t v : defined) {
        TypeState& st = states[v];
        Node* def = st.def;
        const TypeBases::Ptr& record = def->basesRecord();
        // Without a first base in the record, as when that base is "node" or the list was written
        // out in full, this is -1 and the slow way is taken.
        const int64_t a = record && record->first() ? indexOf(record->firstName()) : -1;
        // Copying from the first base carries over inputs and texts but no outputs, so a base with
        // outputs rules it out, as does one whose readings touched "name".
        bool fast = a >= 0 && states[size_t(a)].def && !states[size_t(a)].touchesName &&
                    states[size_t(a)].def->outputCount() == 0;
        // The entry at 0 is "node" itself. Every other name that the record adds must bring
        // nothing to read, because the copy would miss it.
        for (size_t k = 1; fast && k < record->lead().size(); ++k) {
            const int64_t at = indexOf(record->lead()[k]);
            fast = at < 0 || trivial[size_t(at)];
        }
        if (fast) {
            forEachInputName(*st.object, [&](const std::string& input) {
                // An input that the type shares with its first base has to be read over the
                // inherited one, so it also forces the slow way.
                fast = fast && input != "name" &&
                       !states[size_t(a)].def->findInputByName(hl::String(input.c_str()));
            });
        }
        if (fast) {
            const TypeState& first = states[size_t(a)];
            // Follows the recorded order and not that of the base's inputs. The base read its own
            // inputs in stage 2, ahead of the inherited ones, while reading the ancestors again
            // would bring the most distant ones first.
            for (const std::string& input : *first.inputOrder) {
                if (input == "name") continue;
                auto* in = first.def->findInputByName(hl::String(input.c_str()));
                if (in) def->appendInput(Input::cloneInto(in, def, nullptr));
            }
            // This overwrites the texts that stage 2 read from the type itself; the final reading
            // below puts them back on top of the inherited ones.
            def->labels = first.def->labels;
            def->helps = first.def->helps;
            def->svgIconText = first.def->svgIconText;
            std::vector<std::string> own;
            forEachInputName(*st.object, [&](const std::string& input) { own.push_back(input); });
            if (own.empty()) {
                // A type that adds no inputs shares its base's list, so a long chain of such types
                // holds it only once.
                st.inputOrder = first.inputOrder;
            } else {
                auto order = std::make_shared<std::vector<std::string>>(*first.inputOrder);
                // No name can appear twice, since the fast way requires that the first base has
                // none of the type's own inputs.
                order->insert(order->end(), own.begin(), own.end());
                st.inputOrder = std::move(order);
            }
        } else {
            const hl::StringVector list = def->bases();
            auto order = std::make_shared<std::vector<std::string>>();
            std::unordered_set<std::string> seen;
            auto note = [&](const Json& object) {
                forEachInputName(object, [&](const std::string& input) {
                    // The first reading fixes an input's place: if A and then B give "size", it
                    // stays where A put it.
                    if (seen.insert(input).second) order->push_back(input);
                    st.touchesName = st.touchesName || input == "name";
                });
            };
            for (uint64_t k = 0; k < list.size(); ++k) {
                if (list[k] == vertices[v].name) continue;
                const int64_t at = indexOf(list[k]);
                // Ancestors from outside the document have no object to read; their definitions
                // are merged in stage 4.
                if (at < 0 || !states[size_t(at)].object || trivial[size_t(at)]) continue;
                if (++reads > kMaxInheritedReads)
                    return tooLarge(lib, "read an ancestor", kMaxInheritedReads);
                if (!parseNodeType(def, *states[size_t(at)].object, module))
                    return kndError(kndFormat("failed to extend def '%s' with definition '%s'",
                                              def->type().buf(), list[k].buf()));
                note(*states[size_t(at)].object);
            }
            // The type's own names come last, after those of its ancestors, matching the final
            // reading below.
            note(*st.object);
            st.inputOrder = std::move(order);
        }
        // Read after all ancestors, so that the type's own values win over inherited ones,
        // whichever way was taken above.
        if (!parseNodeType(def, *st.object, module))
            return kndError(hl::String("failed final round parsing"));
    }

    // 4. Extend with what ancestors of other libraries define, and stamp the library. The
    // ancestors of this document hold nothing of their own that the type lacks by now.
    const hl::String libId = (lib && !lib->isCore()) ? lib->id() : hl::String();
    // Either text may be empty, as the id is for the core library; stampIdentity then leaves the
    // definition's input alone.
    const hl::String libPrefix = lib ? lib->prefix() : hl::String();
    std::unordered_map<const Node*, size_t> place;
    // Gives each definition its position in the scene's list, which serves as the sort key for
    // merging ancestors.
    for (Node* def : scene->defList()) place.emplace(def, place.size());
    auto byPlace = [&](Node* x, Node* y) { return place[x] < place[y]; };
    std::unordered_map<const Node*, DefList> externalOf;
    auto externalAncestry = [&](Node* def) -> DefList {
        auto& known = externalOf[def];
        // Each outside definition is worked out once; types with the same outside base then share
        // one list.
        if (known) return known;
        // Its bases list all of its ancestors already.
        auto list = std::make_shared<std::vector<Node*>>();
        list->push_back(def);
        const hl::StringVector names = def->bases();
        for (uint64_t k = 0; k < names.size(); ++k)
            if (Node* base = scene->findDef(names[k])) list->push_back(base);
        std::sort(list->begin(), list->end(), byPlace);
        // Equal pointers have equal places, so the sort has made duplicates neighbours, as unique
        // requires.
        list->erase(std::unique(list->begin(), list->end()), list->end());
        known = std::move(list);
        return known;
    };
    for (uint32_t v : defined) {
        TypeState& st = states[v];
        Node* def = st.def;
        if (!def)
            return kndError(kndFormat("failed extending third party node type '%s'",
                                      vertices[v].name.buf()));
        std::vector<DefList> parts;
        for (uint32_t b : bases[v]) {
            // A base from this document passes on what it collected earlier in this loop, which
            // works because bases come first. A base from elsewhere contributes itself and its
            // ancestors.
            if (states[b].object) {
                if (states[b].external) parts.push_back(states[b].external);
            } else if (Node* base = scene->findDef(vertices[b].name)) {
                parts.push_back(externalAncestry(base));
            }
        }
        if (parts.size() == 1) {
            // One source is shared, not copied, so a chain of types above one outside base holds a
            // single list.
            st.external = parts[0];
        } else {
            auto merged = std::make_shared<std::vector<Node*>>();
            for (const DefList& part : parts) merged->insert(merged->end(), part->begin(), part->end());
            std::sort(merged->begin(), merged->end(), byPlace);
            merged->erase(std::unique(merged->begin(), merged->end()), merged->end());
            // Also reached with no parts at all, which leaves an empty list and not a null one for
            // the loop below.
            st.external = std::move(merged);
        }
        for (Node* base : *st.external) {
            if (base == def) continue;
            for (uint64_t k = 0; k < base->inputCount(); ++k) {
                // The cast to a const node selects the const form of input().
                auto* in = static_cast<Input*>(static_cast<const Node*>(base)->input(k));
                Input* own = def->findInputByName(in->name());
                // An input of the same name and type is kept as the type has it. A type
                // difference, say a number in the base and a string here, is refused.
                if (own && own->type() == in->type()) continue;
                if (own)
                    return kndError(kndFormat(
                        "input '%s' of node type '%s' is %s, but its base '%s' defines it as %s",
                        in->name().buf(), vertices[v].name.buf(), own->typeString().buf(),
                        base->type().buf(), in->typeString().buf()));
                // Once cloned, the input is found by name when later bases are visited, so the
                // base defined earliest in the scene supplies it.
                def->appendInput(Input::cloneInto(in, def, nullptr));
            }
            if (!inheritOutputs(def, base)) return false;
        }
        // Done after the inheritance above, since the "_libID" and "_libPrefix" inputs may only
        // have arrived with it.
        if (!stampIdentity(def, "_libID", libId,
                           "libID mismatch (lib=%s node=%s) in node type %s."))
            return false;
        if (!stampIdentity(def, "_libPrefix", libPrefix,
                           "libPrefix mismatch (lib=%s node=%s) in node type %s."))
            return false;
    }

    // 5. and 6. Layouts, then layouts inherited from the first base that has one.
    for (uint32_t v : defined) {
        // Runs in a loop of its own, after every type has its full set of inputs and outputs.
        const Json* layout = member(*states[v].object, "layout");
        if (!layout || layout->is_null()) continue;
        if (!buildLayout(states[v].def, *layout, document)) return false;
    }
    // Covers the whole order, including types that were in the scene before. Bases come first, so
    // a layout that a base has just inherited can be passed on to the types below it.
    for (uint32_t v : order) {
        Node* def = scene->findDef(vertices[v].name);
        if (def) inheritLayout(scene, def);
    }
    return true;
}

// ---- The document ----

namespace {

// With a library, `text` is not used: the document comes from the library's parsed tree or,
// failing that, from its stored text.
bool readKnd(Scene* scene, const hl::String& text, LibInfo* lib) {
    const hl::String libPath = lib ? lib->libPath() : hl::String();
    const hl::String libPrefix = lib ? lib->prefix() : hl::String();
    Json doc;
    hl::String parseError;
    // The library's record parsed its text already when it loaded.
    const bool parsed = lib && lib->takeParsedText(doc);
    if (!parsed && !parseKndJson(lib ? lib->storedText() : text, doc, parseError))
        return kndError(parseError);
    if (!doc.is_object()) return kndError(hl::String("input invalid (not a JSON object)"));

    if (lib) {
        const Json* info = member(doc, "libInfo");
        if (!info)
            return kndError(
                kndFormat("Node library must provide a libInfo object: %s", libPath.buf()));
        // If libInfo is not an object or the member is not a string, this gives an empty text,
        // which the checks below report as missing.
        const hl::String prefix = stringMember(*info, "prefix").trim(true, true);
        const hl::String version = stringMember(*info, "version").trim(true, true);
        const hl::String sdkVersion = stringMember(*info, "sdkVersion").trim(true, true);
        // Only the core library may go without a prefix.
        if (prefix.isEmpty() && !lib->isCore())
            return kndError(kndFormat("libInfo missing required prefix attr: %s", libPath.buf()));
        if (version.isEmpty())
            return kndError(kndFormat("libInfo missing required version attr: %s", libPath.buf()));
        if (sdkVersion.isEmpty())
            return kndError(
                kndFormat("libInfo missing required sdkVersion attr: %s", libPath.buf()));
        // The library record and the document must agree on all three values, compared after the
        // document's are trimmed.
        if (lib->prefix() != prefix)
            return kndError(kndFormat("libInfo prefix mismatch (lib=%s knd=%s): %s",
                                      lib->prefix().buf(), prefix.buf(), libPath.buf()));
        if (lib->version() != version)
            return kndError(kndFormat("libInfo version mismatch (lib=%s knd=%s): %s",
                                      lib->version().buf(), version.buf(), libPath.buf()));
        if (lib->sdkVersion() != sdkVersion)
            return kndError(kndFormat("libInfo sdkVersion mismatch (lib=%s knd=%s): %s",
                                      lib->sdkVersion().buf(), sdkVersion.buf(), libPath.buf()));
    }
    // Removed so that the loops below do not take it for a node type, and before any pointers into
    // the document are kept.
    doc.erase("libInfo");

    // First pass: names, prefixes and duplicates.
    DefGraph graph;
    for (auto it = doc.begin(); it != doc.end(); ++it) {
        // Members that are not objects are passed over here and in the second pass, without an
        // error.
        if (!it.value().is_object()) continue;
        const hl::String type = textOf(it.key());
        // With the prefix "ab", a type "abLight" is accepted and "Light" is refused. The test is
        // skipped when there is no library or its prefix is empty.
        if (!libPrefix.isEmpty() && !type.startsWith(libPrefix))
            return kndError(kndFormat("node type '%s' must have prefix '%s' in %s", type.buf(),
                                      libPrefix.buf(), libPath.buf()));
        // A type may be defined once per scene, whichever library it came from, so none of the
        // document's types replaces an existing one.
        if (Node* existing = scene->findDef(type)) {
            hl::String existingPath;
            if (existing->libInfo()) existingPath = existing->libInfo()->libPath();
            return kndError(
                kndFormat("duplicate definition of type '%s' in %s, already defined in %s",
                          type.buf(), libPath.buf(), existingPath.buf()));
        }
        graph.addVertex(type);
    }
    // The scene's own types join with the bases they already list, so the sort and the ancestor
    // walks can pass through them.
    for (Node* def : scene->defList()) graph.addEdges(def->type(), def->bases());

    // Second pass: bases.
    for (auto it = doc.begin(); it != doc.end(); ++it) {
        if (!it.value().is_object()) continue;
        const hl::String type = textOf(it.key());
        const Json* bases = member(it.value(), "bases");
        // A missing or null list makes the type derive from "node", except for "node" itself. An
        // empty array, by contrast, adds no base at all.
        if (!bases || bases->is_null()) {
            if (type != hl::String("node")) graph.addEdge(type, hl::String("node"));
            continue;
        }
        if (!bases->is_array())
            return kndError(
                kndFormat("expected array for bases element, found %s", kndKind(*bases)));
        for (const Json& b : *bases) {
            if (!b.is_string())
                return kndError(
                    kndFormat("expected string for bases child-element, found %s", kndKind(b)));
            const hl::String base = textOf(b.get_ref<const std::string&>());
            if (base.isEmpty()) continue;
            if (base == type)
                return kndError(kndFormat("type '%s' cannot have itself as a base", type.buf()));
            const Json* inDoc = member(doc, base.buf());
            // A base may be defined later in the same document; it only has to be an object there
            // or a definition in the scene.
            if (!scene->findDef(base) && !(inDoc && inDoc->is_object()))
                return kndError(kndFormat("unknown base node type '%s'", base.buf()));
            // Self-reference was refused above, so a false answer here can only mean that the
            // array names the base twice.
            if (!graph.addEdge(type, base))
                return kndError(kndFormat("node base '%s' specified more than once", base.buf()));
        }
    }
    return resolveNodeTypes(scene, graph, doc, lib);
}

}  // namespace

bool parseKnd(Scene* scene, const hl::String& text, LibInfo* lib) {
    if (!scene) return kndError(hl::String("input scene is null"));
    // A document may still ask for more than the process can hold: it fails, nothing escapes.
    try {
        // The document lives inside this call, so it is freed before either handler builds its
        // message.
        return readKnd(scene, text, lib);
    } catch (const std::bad_alloc&) {
        const hl::String where = lib ? lib->libPath() : hl::String("the document");
        return kndError(kndFormat("out of memory while reading node library %s", where.buf()));
    } catch (const std::exception& e) {
        const hl::String where = lib ? lib->libPath() : hl::String("the document");
        return kndError(kndFormat("cannot read node library %s: %s", where.buf(), e.what()));
    }
}

}  // namespace hl::korvel_sdk::impl
