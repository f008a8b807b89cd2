#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "hl/export.h"
#include "korvel_sdk/usd/usd_value.h"

// Handles on composed prims and their properties. A handle is a pair of pointers into the stage
// that made it and lives no longer than that stage.
namespace hl::korvel_sdk::usd {

struct PrimData;
struct StageData;
class Prim;

/// An attribute of a composed prim. Values are read at the earliest time: the first time
/// sample of the strongest opinion that has samples or a default, else that default, else the
/// fallback of the schema attribute, else nothing.
class HL_API Attribute {
public:
    Attribute() = default;

    /// Authored on the prim, or defined by one of its schemas.
    bool isValid() const;
    explicit operator bool() const { return isValid(); }
    const std::string& name() const { return name_; }
    Prim prim() const;
    SdfPath path() const;

    bool isAuthored() const;
    /// A value, authored or fallback, is there to read.
    bool hasValue() const;
    /// The strongest authored type name ("color3f[]"), else the schema's; empty when neither.
    Token typeName() const;

    /// The resolved value; null when there is none. Valid as long as the stage.
    const Value* value() const;
    /// The value when it holds exactly T (role types read as their storage type: a color3f
    /// reads as Vec3f); false, leaving `out` alone, for any other type or no value.
    template <class T>
    bool get(T& out) const {
        const Value* v = value();
        const T* typed = v ? v->get<T>() : nullptr;
        if (!typed) return false;
        out = *typed;
        return true;
    }

    /// Composed connection targets, mapped into the stage's namespace.
    std::vector<SdfPath> connections() const;
    /// The strongest authored "interpolation"; empty when none.
    Token interpolation() const;
    /// The strongest authored "elementSize"; 0 when none.
    int elementSize() const;

private:
    friend class Prim;
    const StageData* stage_ = nullptr;
    const PrimData* prim_ = nullptr;
    std::string name_;
};

/// A relationship of a composed prim.
class HL_API Relationship {
public:
    Relationship() = default;

    bool isValid() const;
    explicit operator bool() const { return isValid(); }
    const std::string& name() const { return name_; }
    Prim prim() const;

    bool isAuthored() const;
    /// True when some opinion authors targets (an explicit empty list included).
    bool hasAuthoredTargets() const;
    /// Composed targets, mapped into the stage's namespace.
    std::vector<SdfPath> targets() const;
    /// The strongest authored metadata value under `key` ("bindMaterialAs"); null when none.
    const Value* metadata(std::string_view key) const;

private:
    friend class Prim;
    const StageData* stage_ = nullptr;
    const PrimData* prim_ = nullptr;
    std::string name_;
};

/// A composed prim, or an invalid handle.
class HL_API Prim {
public:
    Prim() = default;
    Prim(const StageData* stage, const PrimData* data) : stage_(stage), data_(data) {}

    bool isValid() const { return data_ != nullptr; }
    explicit operator bool() const { return isValid(); }

    const SdfPath& path() const;
    const std::string& name() const;
    /// The composed type name ("Mesh"); empty for a typeless prim.
    const Token& typeName() const;
    bool isPseudoRoot() const;

    /// A def or class, and so are all its ancestors.
    bool isDefined() const;
    /// A class, or below one.
    bool isAbstract() const;
    bool isActive() const;
    /// Payloads load with the stage, so every prim is loaded.
    bool isLoaded() const { return isValid(); }
    /// Valid, defined, not abstract, active and loaded: what the default traversal visits.
    bool passesDefaultPredicate() const;

    /// The prim's type is `schema` or derives from it.
    bool isA(std::string_view schema) const;
    /// `api` is applied ("MaterialBindingAPI", "ShapingAPI") or built into the type.
    bool hasAPI(std::string_view api) const;

    Prim parent() const;
    /// The children that pass the default predicate, in composed order. An instance has none:
    /// its subtree lives in its prototype.
    std::vector<Prim> children() const;
    /// Every composed child.
    std::vector<Prim> allChildren() const;

    bool isInstance() const;
    /// The prototype of an instance; invalid for other prims.
    Prim prototype() const;
    bool isPrototype() const;

    /// The attribute `name`; invalid when neither authored nor defined by the prim's schemas.
    Attribute attribute(std::string_view name) const;
    /// Every valid attribute, in dictionary order of the names.
    std::vector<Attribute> attributes() const;
    Relationship relationship(std::string_view name) const;

    /// The strongest authored prim metadata under `key` that composition does not interpret
    /// itself ("inactiveIds"); null when none.
    const Value* metadata(std::string_view key) const;

    /// The composed custom data under a key path, ":" separating nested dictionaries; an empty
    /// value when absent.
    Value customDataByKey(std::string_view keyPath) const;

    const StageData* stageData() const { return stage_; }
    const PrimData* data() const { return data_; }

    friend bool operator==(const Prim& a, const Prim& b) { return a.data_ == b.data_; }

private:
    const StageData* stage_ = nullptr;
    const PrimData* data_ = nullptr;
};

/// Dictionary order: letters compare ignoring case, runs of digits by their numeric value, and
/// only a tie falls back to the exact characters.
HL_API bool dictionaryLess(std::string_view a, std::string_view b);

}  // namespace hl::korvel_sdk::usd
