#pragma once

// The per-node record pattern of the node functions. A record is a plain structure of
// NodeInfoInput and NodeInfoOutput entries (and members of its own), allocated by its type's Init
// and found again through the node's user-data pointer. Each record lists its entries once, in
// binding order, in a static `entries()` tuple of member pointers; the generic Init, Prep and
// Free walk that table, so a new record needs no code of its own for them. An entry whose member
// is itself a record (the leading part of a derived type) binds that record's table first.
//
//     struct NumberNodeInfo {
//         NodeInfoInput<double> value{"value"};
//         NodeInfoOutput outValue{"outValue"};
//         static constexpr auto entries() { return std::tuple{&S::value, &S::outValue}; }
//     };
//
// Eval never touches the table: it reads members directly with readInput().

#include <cstddef>
#include <cstring>
#include <new>
#include <tuple>
#include <type_traits>

#include "hl/bufref.h"
#include "hl/export.h"
#include "hl/string.h"
#include "korvel_sdk/attr_type.h"
#include "korvel_sdk/eval_ctx.h"
#include "korvel_sdk/interfaces/i_input.h"
#include "korvel_sdk/interfaces/i_node.h"
#include "korvel_sdk/interfaces/i_output.h"
#include "korvel_sdk/value_types.h"

namespace hl::korvel_sdk {

/// The attribute type an input entry of value type T accepts (exactly one per T).
template <class T>
struct NodeInfoValue;

#define HL_KORVEL_NODE_INFO_VALUE(Name, T)                                                    \
    template <>                                                                               \
    struct NodeInfoValue<T> {                                                                 \
        static constexpr AttrType type = AttrType::Name;                                      \
        static bool read(const interfaces::IInput* in, T& out, bool evaluate, EvalCtx* ctx) { \
            return in->as##Name(out, evaluate, ctx);                                          \
        }                                                                                     \
    };
HL_KORVEL_VALUE_TYPES(HL_KORVEL_NODE_INFO_VALUE)
#undef HL_KORVEL_NODE_INFO_VALUE

/// One input a node function reads: bound by Init, cached by Prep, read by Eval.
template <class T>
struct NodeInfoInput {
    using Value = T;
    static constexpr AttrType kType = NodeInfoValue<T>::type;

    hl::String name;                      ///< as declared; never changed
    interfaces::IInput* input = nullptr;  ///< not owned; null until Init finds it
    T value{};                            ///< the value read by the last Prep
    bool isConstant = true;               ///< Eval may use value without asking the input
    bool isUvCoord = false;               ///< named "uvCoord": never constant

    NodeInfoInput() = default;
    explicit NodeInfoInput(const char* entryName) : name(entryName) {}
};

/// One output a node function answers; Eval matches the asked output by handle identity.
struct NodeInfoOutput {
    hl::String name;
    interfaces::IOutput* output = nullptr;  ///< not owned; null until Init finds it

    NodeInfoOutput() = default;
    explicit NodeInfoOutput(const char* entryName) : name(entryName) {}
    bool is(const EvalCtx* ctx) const { return output && ctx->output() == output; }
};

// ---- The steps the templates share (node_info.cpp) ----

namespace node_info {

/// Finds the input for an entry and checks its type; logs the not-found or wrong-type error
/// (not the warning) and gives null on failure.
HL_API interfaces::IInput* findInputEntry(interfaces::INode* node, const hl::String& name,
                                          AttrType type, bool& isUvCoord);
/// Finds the output for an entry; logs the not-found error and gives null on failure.
HL_API interfaces::IOutput* findOutputEntry(interfaces::INode* node, const hl::String& name);
/// "nodeInit() failed for <name>" / "nodePrep() failed for <name>".
HL_API void initFailed(const hl::String& name);
HL_API void prepFailed(const hl::String& name);
/// "Cannot prep '<name>' due to null input." and the prep warning.
HL_API void prepNullInput(const hl::String& name);
/// Logs "Null node passed to <step>." or "Null data passed to <step>." when one is missing.
HL_API bool checkNodeAndData(const interfaces::INode* node, const void* data, const char* step);

using Destroy = void (*)(void* record);
/// A zeroed block for a record of size bytes, with room in front for its destructor; null when
/// allocation fails.
HL_API void* allocate(std::size_t size, Destroy destroy);
/// Runs the destructor stored with the record and frees the block.
HL_API void release(void* record);

template <class E>
struct IsInput : std::false_type {};
template <class T>
struct IsInput<NodeInfoInput<T>> : std::true_type {};

template <class M, class = void>
struct IsRecord : std::false_type {};
template <class M>
struct IsRecord<M, std::void_t<decltype(M::entries())>> : std::true_type {};

template <class M>
struct MemberOf;
template <class R, class M>
struct MemberOf<M R::*> {
    using type = M;
};

template <class F, class R>
void forEachEntry(R& record, F&& f) {
    std::apply([&](auto... members) { (f(record.*members), ...); }, R::entries());
}

}  // namespace node_info

/// Whether R lists its entries (a record of this pattern).
template <class R>
inline constexpr bool isNodeInfo = node_info::IsRecord<R>::value;

/// Resets and binds R's entries to the node in table order (leading parts first, recursively);
/// stops at the first failure, logging the entry's error and warning. Entries after the failing
/// one keep what they held.
template <class R>
bool bindNodeInfo(interfaces::INode* node, R& record, bool withLeadingPart = true) {
    bool ok = true;
    node_info::forEachEntry(record, [&](auto& e) {
        using E = std::remove_reference_t<decltype(e)>;
        if (!ok) return;
        if constexpr (node_info::IsInput<E>::value) {
            e.input = nullptr;
            e.value = typename E::Value{};
            e.isConstant = false;
            e.isUvCoord = false;
            e.input = node_info::findInputEntry(node, e.name, E::kType, e.isUvCoord);
            if (!e.input) {
                node_info::initFailed(e.name);
                ok = false;
            }
        } else if constexpr (std::is_same_v<E, NodeInfoOutput>) {
            e.output = node_info::findOutputEntry(node, e.name);
            if (!e.output) {
                node_info::initFailed(e.name);
                ok = false;
            }
        } else {
            static_assert(isNodeInfo<E>, "an entry is an input, an output or a leading record");
            if (withLeadingPart) ok = bindNodeInfo(node, e);
        }
    });
    return ok;
}

/// Refreshes R's inputs before a render (leading parts first): isConstant and the cached value.
template <class R>
bool refreshNodeInfo(R& record, bool withLeadingPart = true) {
    bool ok = true;
    node_info::forEachEntry(record, [&](auto& e) {
        using E = std::remove_reference_t<decltype(e)>;
        if (!ok) return;
        if constexpr (node_info::IsInput<E>::value) {
            if (!e.input) {
                node_info::prepNullInput(e.name);
                ok = false;
                return;
            }
            e.isConstant = !e.isUvCoord && !e.input->connected();
            if (!NodeInfoValue<typename E::Value>::read(e.input, e.value, false, nullptr)) {
                node_info::prepFailed(e.name);
                ok = false;
            }
        } else if constexpr (isNodeInfo<E>) {
            if (withLeadingPart) ok = refreshNodeInfo(e);
        }
    });
    return ok;
}

/// The record at userData, allocated (zeroed, then constructed) when there is none; null when
/// allocation fails. A present record is reused as it is.
template <class R>
R* allocNodeInfo(void** userData) {
    if (*userData) return static_cast<R*>(*userData);
    void* block = node_info::allocate(sizeof(R), [](void* p) { static_cast<R*>(p)->~R(); });
    if (!block) return nullptr;
    R* record = new (block) R();
    *userData = record;
    return record;
}

using NodeInfoInitFn = bool (*)(interfaces::INode* node, void** userData);
using NodeInfoPrepFn = bool (*)(interfaces::INode* node, void* userData);

/// The generic Init: null check, allocation or reuse, then binding. With baseInit, the leading
/// part is left to that function (the base type's own Init, run on the same record) instead of
/// being bound from its table. The type's own steps follow a true result.
template <class R>
bool initNodeInfo(interfaces::INode* node, void** userData, NodeInfoInitFn baseInit = nullptr) {
    if (!node) {
        node_info::checkNodeAndData(node, userData, "initNodeInfo");
        return false;
    }
    R* record = allocNodeInfo<R>(userData);
    if (!record) return false;
    if (baseInit && !baseInit(node, userData)) return false;
    return bindNodeInfo(node, *record, !baseInit);
}

/// The generic Prep: null checks, then the refresh. With basePrep, the leading part is the base
/// type's own Prep.
template <class R>
bool getNodeInfo(interfaces::INode* node, void* userData, NodeInfoPrepFn basePrep = nullptr) {
    if (!node_info::checkNodeAndData(node, userData, "getNodeInfo")) return false;
    if (basePrep && !basePrep(node, userData)) return false;
    return refreshNodeInfo(*static_cast<R*>(userData), !basePrep);
}

/// The generic Free, one body for every record: destroys the record at userData, if any.
HL_API bool freeNodeInfo(void** userData);

/// The record of an Eval call: null without context or record.
template <class R>
const R* nodeInfoOf(const EvalCtx* ctx) {
    return ctx ? static_cast<const R*>(ctx->data()) : nullptr;
}

/// The value an Eval uses: the cached one when constant or unbound, else the input evaluated
/// at the context, falling back to the cached value.
template <class T>
T readInput(const NodeInfoInput<T>& e, EvalCtx* ctx) {
    if (e.isConstant || !e.input) return e.value;
    T now{};
    if (NodeInfoValue<T>::read(e.input, now, true, ctx)) return now;
    return e.value;
}

/// The value a Prep derives data from: the cached one when constant, else the input evaluated
/// without a context, falling back to the cached value.
template <class T>
T prepInput(const NodeInfoInput<T>& e) {
    return readInput(e, nullptr);
}

/// Writes an Eval's result; false (nothing written) for a null out.
template <class T>
bool writeResult(void* out, const T& value) {
    if (!out) return false;
    *static_cast<T*>(out) = value;
    return true;
}

}  // namespace hl::korvel_sdk
