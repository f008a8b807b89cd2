/*
 * Finds and builds the specs of one layer's tree. The lookups scan their vectors from the front
 * and return pointers into them, so a result goes stale once its vector grows. The add helpers
 * append a spec and return it for the caller to fill in. The layer's constructor sets up the
 * pseudo root, from which primAt descends by child name.
 */
#include "korvel_sdk/usd/layer.h"

namespace hl::korvel_sdk::usd {

namespace {
// When a name occurs twice the first entry wins; the add helpers do not check for duplicates.
template <class T>
const T* findByName(const std::vector<T>& list, std::string_view name) {
    for (const T& x : list)
        if (x.name == name) return &x;
    return nullptr;
}
}  // namespace

const PrimSpec* VariantSetSpec::variant(std::string_view variantName) const {
    return findByName(variants, variantName);
}

const PrimSpec* PrimSpec::child(std::string_view childName) const {
    return findByName(children, childName);
}

const AttributeSpec* PrimSpec::attribute(std::string_view attrName) const {
    return findByName(attributes, attrName);
}

const RelationshipSpec* PrimSpec::relationship(std::string_view relName) const {
    return findByName(relationships, relName);
}

const VariantSetSpec* PrimSpec::variantSet(std::string_view setName) const {
    return findByName(variantSets, setName);
}

const std::string* PrimSpec::variantSelection(std::string_view setName) const {
    for (const auto& [set, selection] : variantSelections)
        if (set == setName) return &selection;
    return nullptr;
}

PrimSpec& PrimSpec::addChild(Specifier spec, std::string childType, std::string childName) {
    PrimSpec& c = children.emplace_back();
    c.specifier = spec;
    c.typeName = Token(std::move(childType));
    // The path is built before childName is moved from on the next line.
    c.path = path.appendChild(childName);
    c.name = std::move(childName);
    return c;
}

AttributeSpec& PrimSpec::addAttribute(std::string attrName, std::string attrType, Value value) {
    AttributeSpec& a = attributes.emplace_back();
    a.name = std::move(attrName);
    a.typeName = Token(std::move(attrType));
    a.defaultValue = std::move(value);
    return a;
}

RelationshipSpec& PrimSpec::addRelationship(std::string relName, std::vector<SdfPath> targets) {
    RelationshipSpec& r = relationships.emplace_back();
    r.name = std::move(relName);
    // Without targets the list op stays unauthored and leaves weaker targets alone; an explicit
    // empty list would clear them.
    if (!targets.empty()) {
        r.targets.isExplicit = true;
        r.targets.explicitItems = std::move(targets);
    }
    return r;
}

VariantSetSpec& PrimSpec::addVariantSet(std::string setName) {
    VariantSetSpec& s = variantSets.emplace_back();
    s.name = std::move(setName);
    return s;
}

Layer::Layer() {
    pseudoRoot.specifier = Specifier::Def;
    pseudoRoot.path = SdfPath::absoluteRoot();
}

const PrimSpec* Layer::primAt(const SdfPath& path) const {
    if (!path.isAbsolute() || path.isPropertyPath()) return nullptr;
    const PrimSpec* prim = &pseudoRoot;
    // Without its leading slash "/" leaves nothing to walk and yields the pseudo root, while
    // "/A/B" looks up "A", then "B" below it.
    std::string_view rest = std::string_view(path.text()).substr(1);
    while (!rest.empty() && prim) {
        const size_t slash = rest.find('/');
        prim = prim->child(rest.substr(0, slash));
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    }
    return prim;
}

}  // namespace hl::korvel_sdk::usd
