/*
 * Answers queries about composed prims from the opinions held in PrimData, which are ordered
 * strongest first. Single values come from the first opinion that has one, while path lists are
 * built from the weakest opinion up. For attribute types and values the schema table is the last
 * resort. Prim, Attribute and Relationship are handles on a stage and a PrimData; with null data
 * the getters return empty results.
 */
#include "korvel_sdk/usd/prim.h"

#include <algorithm>
#include <cctype>

#include "korvel_sdk/usd/schema_table.h"
#include "korvel_sdk/usd/stage.h"

namespace hl::korvel_sdk::usd {

namespace {

// Getters that return a reference need an object that outlives the call when the prim has no data.
const SdfPath kNoPath;
const std::string kNoName;
const Token kNoToken;

// A list op with its paths mapped into the stage's namespace; paths outside the arc's
// namespace are dropped.
ListOp<SdfPath> mapPaths(const ListOp<SdfPath>& op, const PathMap& map) {
    auto mapList = [&map](const std::vector<SdfPath>& in) {
        std::vector<SdfPath> out;
        std::string mapped;
        for (const SdfPath& p : in) {
            if (map.apply(p.text(), mapped)) out.emplace_back(mapped);
        }
        return out;
    };
    ListOp<SdfPath> out;
    // Kept even if mapping drops every path: an explicit list that ends up empty still replaces
    // the weaker ones.
    out.isExplicit = op.isExplicit;
    out.explicitItems = mapList(op.explicitItems);
    out.addedItems = mapList(op.addedItems);
    out.prependedItems = mapList(op.prependedItems);
    out.appendedItems = mapList(op.appendedItems);
    out.deletedItems = mapList(op.deletedItems);
    out.orderedItems = mapList(op.orderedItems);
    return out;
}

// `find` is the PrimSpec lookup and `field` the list op to compose, so attribute connections and
// relationship targets share this code.
template <class Spec>
std::vector<SdfPath> composePaths(const PrimData& prim, const std::string& name,
                                  const Spec* (PrimSpec::*find)(std::string_view) const,
                                  ListOp<SdfPath> Spec::*field) {
    std::vector<SdfPath> paths;
    // Weakest first, because each op edits the list left by the weaker ones: an explicit [/A]
    // followed by a stronger prepend of /B gives [/B, /A].
    for (auto it = prim.opinions.rbegin(); it != prim.opinions.rend(); ++it) {
        const Spec* spec = (it->spec->*find)(name);
        if (spec && !(spec->*field).empty()) mapPaths(spec->*field, *it->map).applyTo(paths);
    }
    return paths;
}

const SchemaAttribute* schemaAttributeOf(const PrimData& prim, const std::string& name) {
    return findSchemaAttribute(prim.typeName.text, prim.apiSchemas, name);
}

}  // namespace

// ---- Attribute ----

bool Attribute::isValid() const {
    // A handle can be made for any name, so validity needs either an authored spec or a schema
    // definition.
    return prim_ && (isAuthored() || schemaAttributeOf(*prim_, name_));
}

Prim Attribute::prim() const { return Prim(stage_, prim_); }

SdfPath Attribute::path() const { return prim_ ? prim_->path.appendProperty(name_) : SdfPath(); }

bool Attribute::isAuthored() const {
    if (!prim_) return false;
    for (const Opinion& op : prim_->opinions) {
        if (op.spec->attribute(name_)) return true;
    }
    return false;
}

bool Attribute::hasValue() const { return value() != nullptr; }

Token Attribute::typeName() const {
    if (!prim_) return {};
    for (const Opinion& op : prim_->opinions) {
        const AttributeSpec* a = op.spec->attribute(name_);
        // A spec without a type name is passed over, so a weaker opinion or the schema can still
        // supply it.
        if (a && !a->typeName.empty()) return a->typeName;
    }
    const SchemaAttribute* s = schemaAttributeOf(*prim_, name_);
    return s ? Token(std::string(s->typeName)) : Token();
}

namespace {

// The strongest authored value of an attribute at the earliest time; `blocked` when that
// opinion is a block ("None"), which hides weaker ones.
const Value* authoredValue(const PrimData& prim, std::string_view name, bool& blocked) {
    blocked = false;
    for (const Opinion& op : prim.opinions) {
        const AttributeSpec* a = op.spec->attribute(name);
        if (!a) continue;
        const Value* v = nullptr;
        // Samples beat the default within one opinion only. A stronger opinion's default still
        // beats a weaker one's samples, since each opinion is settled before the next is looked
        // at.
        if (!a->timeSamples.empty()) {
            v = &a->timeSamples.front().value;  // the earliest time reads the first sample
        } else if (!a->defaultValue.isEmpty()) {
            v = &a->defaultValue;
        } else {
            // A spec with neither samples nor a default, for instance one holding only
            // connections, does not hide weaker values.
            continue;
        }
        // The flag lets the caller tell a block from the absence of any value, as both return
        // null.
        if (v->isBlock()) {
            blocked = true;
            return nullptr;
        }
        return v;
    }
    return nullptr;
}

}  // namespace

const Value* Attribute::value() const {
    if (!prim_) return nullptr;
    bool blocked = false;
    if (const Value* v = authoredValue(*prim_, name_, blocked)) return v;
    // Lights written before their inputs gained the "inputs:" namespace use the plain names.
    constexpr std::string_view kInputs = "inputs:";
    // For "inputs:intensity" this reads "intensity". A block on the namespaced name rules the
    // plain one out.
    if (!blocked && name_.starts_with(kInputs) &&
        (Prim(stage_, prim_).hasAPI("LightAPI") || Prim(stage_, prim_).hasAPI("ShapingAPI"))) {
        bool legacyBlocked = false;
        const std::string_view plain = std::string_view(name_).substr(kInputs.size());
        if (const Value* v = authoredValue(*prim_, plain, legacyBlocked)) return v;
    }
    // A blocked attribute gets here too, so a block uncovers the schema's fallback, not
    // necessarily an empty result.
    const SchemaAttribute* s = schemaAttributeOf(*prim_, name_);
    return s && !s->fallback.isEmpty() ? &s->fallback : nullptr;
}

std::vector<SdfPath> Attribute::connections() const {
    if (!prim_) return {};
    return composePaths(*prim_, name_, &PrimSpec::attribute, &AttributeSpec::connections);
}

Token Attribute::interpolation() const {
    if (!prim_) return {};
    for (const Opinion& op : prim_->opinions) {
        const AttributeSpec* a = op.spec->attribute(name_);
        if (a && !a->interpolation.empty()) return a->interpolation;
    }
    return {};
}

// Zero stands for no authored size.
int Attribute::elementSize() const {
    if (!prim_) return 0;
    for (const Opinion& op : prim_->opinions) {
        const AttributeSpec* a = op.spec->attribute(name_);
        if (a && a->elementSize) return *a->elementSize;
    }
    return 0;
}

// ---- Relationship ----

bool Relationship::isValid() const {
    return prim_ && (isAuthored() || schemaHasRelationship(prim_->typeName.text, name_));
}

Prim Relationship::prim() const { return Prim(stage_, prim_); }

bool Relationship::isAuthored() const {
    if (!prim_) return false;
    for (const Opinion& op : prim_->opinions) {
        if (op.spec->relationship(name_)) return true;
    }
    return false;
}

bool Relationship::hasAuthoredTargets() const {
    if (!prim_) return false;
    for (const Opinion& op : prim_->opinions) {
        const RelationshipSpec* r = op.spec->relationship(name_);
        // An explicit empty list counts as authored here, because ListOp::empty() is false for it,
        // although targets() may then return nothing.
        if (r && !r->targets.empty()) return true;
    }
    return false;
}

std::vector<SdfPath> Relationship::targets() const {
    if (!prim_) return {};
    return composePaths(*prim_, name_, &PrimSpec::relationship, &RelationshipSpec::targets);
}

const Value* Relationship::metadata(std::string_view key) const {
    if (!prim_) return nullptr;
    for (const Opinion& op : prim_->opinions) {
        const RelationshipSpec* r = op.spec->relationship(name_);
        if (!r) continue;
        // An opinion that lacks the key does not end the search. Only otherMetadata is searched,
        // so members with a field of their own, such as `doc`, are not found this way.
        if (const Value* v = r->otherMetadata.find(key)) return v;
    }
    return nullptr;
}

// ---- Prim ----

const SdfPath& Prim::path() const { return data_ ? data_->path : kNoPath; }

const std::string& Prim::name() const { return data_ ? data_->name : kNoName; }

const Token& Prim::typeName() const { return data_ ? data_->typeName : kNoToken; }

bool Prim::isPseudoRoot() const { return data_ && !data_->parent; }

bool Prim::isDefined() const { return data_ && data_->defined; }

bool Prim::isAbstract() const { return data_ && data_->abstract; }

bool Prim::isActive() const { return data_ && data_->active; }

bool Prim::passesDefaultPredicate() const {
    return isValid() && isDefined() && !isAbstract() && isActive() && isLoaded();
}

bool Prim::isA(std::string_view schema) const {
    return data_ && schemaIsA(data_->typeName.text, schema);
}

bool Prim::hasAPI(std::string_view api) const {
    if (!data_) return false;
    if (schemaHasBuiltinApi(data_->typeName.text, api)) return true;
    // "CollectionAPI" matches "CollectionAPI:lights" but not a longer name that merely begins the
    // same way, because the next character must be a colon. The size test comes before that
    // character is read.
    for (const Token& applied : data_->apiSchemas) {
        // Multiple-apply schemas carry an instance name: "CollectionAPI:lights".
        if (applied.text == api ||
            (applied.text.starts_with(api) && applied.text.size() > api.size() &&
             applied.text[api.size()] == ':')) {
            return true;
        }
    }
    return false;
}

// The pseudo root's parent is a Prim without data, which is what ends a climb by parent().
Prim Prim::parent() const { return data_ ? Prim(stage_, data_->parent) : Prim(); }

std::vector<Prim> Prim::children() const {
    std::vector<Prim> out;
    if (!data_) return out;
    for (const PrimData* c : data_->children) {
        Prim child(stage_, c);
        // A child that fails the predicate is left out along with its subtree for callers that
        // descend through children(); allChildren() does not filter.
        if (child.passesDefaultPredicate()) out.push_back(child);
    }
    return out;
}

std::vector<Prim> Prim::allChildren() const {
    std::vector<Prim> out;
    if (!data_) return out;
    for (const PrimData* c : data_->children) out.emplace_back(stage_, c);
    return out;
}

bool Prim::isInstance() const { return data_ && data_->prototype; }

Prim Prim::prototype() const { return isInstance() ? Prim(stage_, data_->prototype) : Prim(); }

bool Prim::isPrototype() const { return data_ && data_->isPrototype; }

Attribute Prim::attribute(std::string_view name) const {
    Attribute a;
    a.stage_ = stage_;
    a.prim_ = data_;
    a.name_ = std::string(name);
    return a;
}

std::vector<Attribute> Prim::attributes() const {
    std::vector<Attribute> out;
    if (!data_) return out;
    // Starting from the schema's names means that attributes nobody authored are listed too.
    // Authored names are added only if not yet present, so each handle appears once.
    std::vector<std::string> names = schemaAttributeNames(data_->typeName.text, data_->apiSchemas);
    for (const Opinion& op : data_->opinions) {
        for (const AttributeSpec& a : op.spec->attributes) {
            if (std::find(names.begin(), names.end(), a.name) == names.end()) {
                names.push_back(a.name);
            }
        }
    }
    // Sorting makes the result independent of the order in which schemas and opinions contributed
    // names.
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        return dictionaryLess(a, b);
    });
    for (const std::string& name : names) out.push_back(attribute(name));
    return out;
}

Relationship Prim::relationship(std::string_view name) const {
    Relationship r;
    r.stage_ = stage_;
    r.prim_ = data_;
    r.name_ = std::string(name);
    return r;
}

const Value* Prim::metadata(std::string_view key) const {
    if (!data_) return nullptr;
    for (const Opinion& op : data_->opinions) {
        if (const Value* v = op.spec->otherMetadata.find(key)) return v;
    }
    return nullptr;
}

Value Prim::customDataByKey(std::string_view keyPath) const {
    if (!data_) return {};
    for (const Opinion& op : data_->opinions) {
        // The strongest opinion that has the key path supplies the whole value. If that is a
        // dictionary, keys from weaker opinions are not merged into it.
        if (const Value* v = op.spec->customData.findPath(keyPath)) return *v;
    }
    return {};
}

// Orders names without regard to case and compares digit runs by numeric value, so "a2" comes
// before "a10". Both strings are walked together, each with its own index because runs may differ
// in length.
bool dictionaryLess(std::string_view a, std::string_view b) {
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (digit(a[i]) && digit(b[j])) {
            size_t ie = i, je = j;
            while (ie < a.size() && digit(a[ie])) ++ie;
            while (je < b.size() && digit(b[je])) ++je;
            // The last digit of a run is kept, so "0" and "000" both reduce to "0".
            size_t ai = i, bj = j;  // skip leading zeros
            while (ai + 1 < ie && a[ai] == '0') ++ai;
            while (bj + 1 < je && b[bj] == '0') ++bj;
            const std::string_view na = a.substr(ai, ie - ai), nb = b.substr(bj, je - bj);
            // With leading zeros gone the longer run is the larger number, and runs of equal
            // length compare as text. Nothing is converted to an integer, so long runs cannot
            // overflow.
            if (na.size() != nb.size()) return na.size() < nb.size();
            if (na != nb) return na < nb;
            // Equal numbers may differ in length, as "01" and "1" do, so each index jumps to the
            // end of its own run.
            i = ie;
            j = je;
            continue;
        }
        // The cast matters because std::tolower is undefined for negative values other than EOF,
        // which a plain char can hold.
        const int ca = std::tolower(static_cast<unsigned char>(a[i]));
        const int cb = std::tolower(static_cast<unsigned char>(b[j]));
        if (ca != cb) return ca < cb;
        ++i;
        ++j;
    }
    // One name ran out first, and the shorter sorts first: "a" before "ab".
    if (i < a.size() || j < b.size()) return i == a.size();
    // Names that differ only in case or leading zeros tie up to here. The plain comparison
    // separates them, "a01" before "a1", so only identical names are equivalent to std::sort.
    return a < b;
}

}  // namespace hl::korvel_sdk::usd
