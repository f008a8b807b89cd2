/*
 * Changes the value of an input and tells its node what the value was before. The typed setters
 * share one pattern: return early when nothing changes, let a Null input take the type of its
 * first value, store, then report the old record. Numbers, vectors and matrices run through
 * storeTypedAs, which may convert to the input's type. Strings, nodes and buffers own memory or a
 * reference, so their setters keep the old one alive until the report is over and release it
 * afterwards. Copying from another input or a Value picks one of these setters by type, while
 * assign replaces the record without a change report.
 */
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "hl/blocks.h"
#include "hl/log.h"
#include "input.h"
#include "node.h"
#include "output.h"
#include "scene.h"

namespace hl::korvel_sdk::impl {

namespace {

// Both values must have the same type, since only the component count of a is used. The tolerance
// is absolute: 0.1 and 0.1 + 1e-13 count as equal. The negated comparison makes a NaN component
// count as different.
bool sameComponents(const Value& a, const Value& b) {
    const uint32_t n = Value::componentCount(a.type);
    for (uint32_t k = 0; k < n; ++k)
        if (!(std::fabs(a.d[k] - b.d[k]) < 1e-12)) return false;
    return true;
}

bool unchanged(const Value& stored, const Value& v) {
    // Another type is a change even if the numbers agree: setting Int 1 on a Real input holding
    // 1.0 goes on to the conversion and its warning.
    if (stored.type != v.type) return false;
    switch (v.type) {
        case AttrType::Bool:
            return stored.b == v.b;
        case AttrType::Int:
        case AttrType::UInt:
            return stored.w[0] == v.w[0];
        case AttrType::Real:
            return stored.d[0] == v.d[0] || std::isnan(stored.d[0]) || std::isnan(v.d[0]);
        default:
            return sameComponents(stored, v);
    }
}

// The upper limit keeps matrices out, whose components would not fit the four-element array in
// setterConvert.
bool vectorLike(AttrType t) {
    return Value::componentCount(t) > 0 && Value::componentCount(t) <= 4;
}

// Setters convert by their own table: Real truncates toward zero into integers, and a vector
// source spreads as (x, y, 0, 0), (x, y, z, 0), (x, y, z, 1) for Pos3, or all four components.
void setterConvert(const Value& v, Value& target) {
    const AttrType to = target.type;
    if (v.type == AttrType::Real && (to == AttrType::Int || to == AttrType::UInt)) {
        const double t = std::trunc(v.d[0]);
        // 2^63 is exact as a double, but the largest int64_t is not, so the range tests compare
        // with >= against this bound. Casting a double outside the integer's range is undefined,
        // hence a branch for each such case.
        constexpr double kTwo63 = 9223372036854775808.0;
        target = Value(to);
        if (std::isnan(t)) {
            target.w[0] = 0x8000000000000000ULL;
        } else if (to == AttrType::UInt && t >= kTwo63) {
            // Values from 2^63 up are cast in two parts: 2^63 + 4096 gives 4096, and the high bit
            // is added back. From 2^64 on, the result is the largest UInt.
            target.w[0] =
                t >= 2 * kTwo63 ? ~0ULL : static_cast<uint64_t>(t - kTwo63) + 0x8000000000000000ULL;
        } else if (t >= kTwo63 || t < -kTwo63) {
            // An Int out of range on either side, or a UInt source below -2^63, gets the same bit
            // pattern as NaN.
            target.w[0] = 0x8000000000000000ULL;
        } else {
            // A negative Real going into a UInt passes here too and wraps: -1.5 truncates to -1,
            // which reads back as 2^64 - 1.
            target.i[0] = static_cast<int64_t>(t);
        }
        return;
    }
    if (vectorLike(v.type) && vectorLike(to)) {
        // All four components are filled before the target's count is applied, so widening and
        // narrowing share one path: Pos3 (1, 2, 3) into Vec4 gives (1, 2, 3, 1), and Vec4 (1, 2,
        // 3, 4) into Vec2 keeps (1, 2).
        double c[4] = {v.d[0], v.d[1], 0, 0};
        if (Value::componentCount(v.type) >= 3) c[2] = v.d[2];
        if (Value::componentCount(v.type) == 4) c[3] = v.d[3];
        if (v.type == AttrType::Pos3) c[3] = 1;
        target = Value(to);
        for (uint32_t k = 0; k < Value::componentCount(to); ++k) target.d[k] = c[k];
        return;
    }
    // What remains follows Value's general conversion; storeTypedAs has asked canConvert before
    // calling.
    v.convertTo(target);
}

// The argument as the setter messages show it; made only when a message is written.
hl::String argumentText(const Value& v) {
    switch (v.type) {
        case AttrType::Bool:
            return hl::String(v.b ? "true" : "false");
        case AttrType::Int:
            return hl::String::format(v.i[0]);
        case AttrType::UInt:
            return hl::String::format(v.w[0]);
        case AttrType::Real:
            return hl::String::format(v.d[0]);
        default:
            return vectorText(v.d, Value::componentCount(v.type));
    }
}

}  // namespace

// For callers that have their own text for the messages. Capturing it by reference is enough,
// because storeTypedAs calls the function before it returns and does not keep it.
bool Input::storeTyped(const Value& v, const char* setterName, const hl::String& argText) {
    return storeTypedAs(v, setterName, [&argText](const Value&) { return argText; });
}

bool Input::storeTyped(const Value& v, const char* setterName) {
    return storeTypedAs(v, setterName, argumentText);
}

// The text comes as a function so that a setter which logs nothing never formats its argument.
// Returns true when the input ends up holding the value, possibly converted, and false when the
// types cannot be converted, with the input left as it was.
template <class ArgText>
bool Input::storeTypedAs(const Value& v, const char* setterName, ArgText argText) {
    if (unchanged(m_value, v)) return true;
    // An ad hoc input gets its type from the first value set. The node hears of the new input
    // here, before the value is stored, and gets a separate change report below.
    if (m_value.type == AttrType::Null) {
        m_value.type = v.type;
        hl::logInfo("Setting ad hoc input '%s' to type %s.", m_path.buf(), attrTypeName(v.type));
        if (m_node) m_node->notifyInputAdded(this);
    }
    const Value old = m_value;
    if (m_value.type == v.type) {
        // Copies the payload but not the type, which already matches. A plain copy is enough
        // because the types that reach this point own no memory.
        std::memcpy(m_value.w, v.w, sizeof(m_value.w));
    } else if (Value::canConvert(v.type, m_value.type)) {
        // The input keeps its type and the value adapts: setReal(2.7) on an Int input stores 2.
        // The change is reported even if the input already held 2.
        hl::logWarning("Setting %s '%s' to %s [%s].", attrTypeName(m_value.type), m_path.buf(),
                       setterName, argText(v).buf());
        setterConvert(v, m_value);
    } else {
        hl::logError("Cannot set %s '%s' to %s [%s].", attrTypeName(m_value.type), m_path.buf(),
                     setterName, argText(v).buf());
        return false;
    }
    reportChange(old);
    return true;
}

bool Input::setBool(bool v) { return storeTyped(Value::fromBool(v), "Bool"); }
bool Input::setInt(int64_t v) { return storeTyped(Value::fromInt(v), "Int"); }
bool Input::setUInt(uint64_t v) { return storeTyped(Value::fromUInt(v), "UInt"); }
bool Input::setReal(double v) { return storeTyped(Value::fromReal(v), "Real"); }

#define HL_KORVEL_DEF(Name) \
    bool Input::set##Name(Name v) { return storeTyped(Value::fromMath(AttrType::Name, v), #Name); }
HL_KORVEL_DEF(Vec2)
HL_KORVEL_DEF(Vec3)
HL_KORVEL_DEF(Vec4)
HL_KORVEL_DEF(Pos2)
HL_KORVEL_DEF(Pos3)
HL_KORVEL_DEF(Quat)
HL_KORVEL_DEF(Rgba)
HL_KORVEL_DEF(Mat3)
HL_KORVEL_DEF(Mat4)
#undef HL_KORVEL_DEF

bool Input::setString(hl::String v) { return set(v.buf()); }

// Null and "" mean the same, and an empty string may be stored as a null pointer, so both forms
// are handled in the comparisons below.
bool Input::set(const char* text) {
    const bool empty = !text || !*text;
    const char* stored = m_value.type == AttrType::String ? m_value.str() : nullptr;
    if (m_value.type == AttrType::String) {
        if (empty && !stored) return true;
        if (!empty && stored && std::strcmp(stored, text) == 0) return true;
    }
    if (m_value.type == AttrType::Null) {
        m_value.type = AttrType::String;
        hl::logInfo("Setting ad hoc input '%s' to type %s.", m_path.buf(), "String");
        if (m_node) m_node->notifyInputAdded(this);
    }
    if (m_value.type != AttrType::String) {
        hl::logError("Cannot set %s '%s' to '%s'.", attrTypeName(m_value.type), m_path.buf(),
                     text ? text : "<null>");
        return false;
    }
    const hl::String value(empty ? "" : text);
    if (!empty) {
        // An unknown enum item only causes a warning; the value is stored all the same.
        const AttrInfo* info = lookupInfo();
        if (info && info->isEnum() && !info->findEnumItem(value) &&
            !(m_name == hl::String("colorSpace")))
            hl::logWarning("Setting %s '%s' to non-existent enum value '%s'.",
                           attrTypeName(m_value.type), m_path.buf(), text);
    }
    // Needs its own copy of the text, because setString replaces the stored one while the report
    // still has to show the old value. It is freed by hand after the report.
    Value old = m_value.keepCopy();
    const bool changed = !(hl::String(old.str() ? old.str() : "") == value);
    m_value.setString(value);
    if (changed) reportChange(old);
    old.freeString();
    return true;
}

// Passing null empties the input and skips the scene, self and cycle checks. Those checks run
// before anything is modified, so a refused node leaves value, type and reference counts alone.
bool Input::setNode(interfaces::INode* n) {
    if (m_value.type == AttrType::Node && m_value.node() == n) return true;
    if (n && m_node) {
        if (n->scene(false) != m_node->scene(false)) {
            hl::logError("Cannot assign '%s' to '%s', it is in a different scene.", n->id().buf(),
                         m_path.buf());
            return false;
        }
        if (n == m_node) {
            hl::logError("Cannot assign '%s' to itself at '%s'.", n->id().buf(), m_path.buf());
            return false;
        }
    }
    // If B already depends on A, putting B on an input of A would close a loop that evaluation
    // could not leave.
    if (n && m_node && static_cast<Node*>(n)->dependsOn(m_node)) {
        hl::logError("Cannot assign '%s' to '%s', as it would create a cycle.", n->id().buf(),
                     m_path.buf());
        return false;
    }
    if (m_value.type == AttrType::Null) {
        m_value.type = AttrType::Node;
        hl::logInfo("Setting ad hoc input '%s' to type %s.", m_path.buf(), "Node");
        if (m_node) m_node->notifyInputAdded(this);
    }
    if (m_value.type != AttrType::Node) {
        hl::logError("Cannot set %s '%s' to Node.", attrTypeName(m_value.type), m_path.buf());
        return false;
    }
    if (n) {
        // The new node is referenced before the old one is let go, so it survives even if the old
        // node held the only other reference to it.
        n->incRef();
        n->setDirty(true);
    }
    // This copy holds the old pointer without a reference of its own. The input's former reference
    // stands for it until decRef below, which keeps the old node alive during the report.
    const Value old = m_value;
    m_value.w[0] = reinterpret_cast<uint64_t>(n);
    reportChange(old);
    if (interfaces::INode* before = old.node()) {
        before->setDirty(true);
        before->decRef();
    }
    return true;
}

// Drops the saved copy of this input, "mesh_stash" for "mesh", from wherever the input itself
// lives: its parent or the node. An input of that name but another type is left alone.
void Input::removeStash() {
    if (!m_node || m_node->modifying) return;
    const hl::String stashName = m_name + "_stash";
    if (m_parent) {
        if (m_parent->hasInput(stashName, m_value.type)) m_parent->removeInput(stashName);
    } else if (m_node->hasInput(stashName, m_value.type)) {
        m_node->removeInput(stashName);
    }
}

// Stores a packed block that the input owns, by reusing, adopting or copying the given one. When
// it refuses a buffer, it does not free the caller's block, even if ownership was offered.
bool Input::setBuffer(hl::BufRef buf) {
    if (m_value.type == AttrType::Null) {
        m_value.type = AttrType::Buffer;
        hl::logInfo("Setting ad hoc input '%s' to type %s.", m_path.buf(), "Buffer");
        if (m_node) m_node->notifyInputAdded(this);
    }
    if (m_value.type != AttrType::Buffer) {
        hl::logError(
            "Cannot set %s '%s' to  BufRef [type=%s count=%s stride=%s offset=%s "
            "takeOwnership=%s].",
            attrTypeName(m_value.type), m_path.buf(), hl::dataTypeName(buf.type),
            hl::String::format(static_cast<uint64_t>(buf.count)).buf(),
            hl::String::format(static_cast<uint64_t>(buf.stride)).buf(),
            hl::String::format(static_cast<uint64_t>(buf.offset)).buf(),
            buf.takeOwnership ? "true" : "false");
        return false;
    }
    const Value old = m_value;
    void* oldBlock = m_value.bufData();
    if (buf.ptr && buf.count) {
        const uint64_t elemSize = hl::typeSize(buf.type);
        // A stride of 0 means the elements are packed without gaps.
        const uint64_t stride = buf.stride ? buf.stride : elemSize;
        if (stride < elemSize) {
            hl::logError("cannot use stride=%s with %s buffer (elemSize=%zu).",
                         hl::String::format(static_cast<uint64_t>(stride)).buf(),
                         hl::dataTypeName(buf.type), static_cast<size_t>(elemSize));
            return false;
        }
        // Stored blocks have no gaps between elements, so one with gaps can be copied but not
        // adopted.
        if (buf.takeOwnership && stride != elemSize) {
            hl::logError("cannot take ownership of %s buffer with elemSize=%zu and stride=%s.",
                         hl::dataTypeName(buf.type), static_cast<size_t>(elemSize),
                         hl::String::format(static_cast<uint64_t>(stride)).buf());
            return false;
        }
        // A count whose size wraps around would give a small block for many elements.
        if (buf.count > (UINT64_MAX - 32) / stride) {
            hl::logError("Out of memory setting %s.", m_path.buf());
            return false;
        }
        const uint64_t bytes = buf.count * elemSize;
        // The stored block always starts at element 0, so the offset is applied here, once.
        const char* src = static_cast<const char*>(buf.ptr) + buf.offset;
        void* data = nullptr;
        bool stays = false;
        // The input's own block handed back with the same layout and no more bytes than before:
        // only the record is updated, and no change is reported.
        if (buf.ptr == oldBlock && buf.offset == 0 && stride == elemSize &&
            bytes <= m_value.bufBytes()) {
            data = oldBlock;
            stays = true;
        } else if (buf.takeOwnership && buf.offset == 0) {
            // The input later releases this with hl::blockFree, so an adopted pointer must come
            // from the matching allocator. With an offset it could not be adopted, as the freed
            // address has to be the start of the block.
            data = buf.ptr;
        } else {
            data = hl::blockAllocate(bytes + 32);
            if (!data) {
                hl::logError("Out of memory setting %s.", m_path.buf());
                return false;
            }
            if (stride == elemSize) {
                std::memcpy(data, src, bytes);
            } else {
                // With 12-byte elements and a stride of 16, element 2 is read at byte 32 and
                // written at byte 24.
                for (uint64_t k = 0; k < buf.count; ++k)
                    std::memcpy(static_cast<char*>(data) + k * elemSize, src + k * stride,
                                elemSize);
            }
            // Owned with an offset: the data now lives in the packed copy.
            if (buf.takeOwnership && buf.ptr != oldBlock) hl::blockFree(buf.ptr);
        }
        m_value.w[0] = reinterpret_cast<uint64_t>(data);
        m_value.w[1] = buf.count;
        m_value.w[2] = bytes;
        m_value.w[3] = static_cast<uint32_t>(buf.type);
        m_value.w[4] = 0;
        if (!stays) {
            reportChange(old);
            // Freed only after the report, which passes the old record on. The block stays if the
            // caller handed back the very one that was stored.
            if (oldBlock && oldBlock != data) hl::blockFree(oldBlock);
        }
    } else {
        // Slot 3 is left out because it holds the element type, which an emptied buffer keeps.
        for (int k : {0, 1, 2, 4}) m_value.w[k] = 0;
        m_value.w[3] = static_cast<uint32_t>(buf.type);
        if (oldBlock) {
            reportChange(old);
            hl::blockFree(oldBlock);
        }
    }
    // After the copy: the stash may be where the data came from.
    removeStash();
    return true;
}

// Takes over the other input's stored value; its connection is neither evaluated nor copied. Null,
// arrays and objects are refused.
bool Input::set(interfaces::IInput* other) {
    if (!other) return false;
    auto* from = static_cast<Input*>(other);
    const Value& v = from->m_value;
    switch (v.type) {
        case AttrType::Bool:
            return setBool(v.b);
        case AttrType::Int:
            return setInt(v.i[0]);
        case AttrType::UInt:
            return setUInt(v.w[0]);
        case AttrType::Real:
            return setReal(v.d[0]);
        case AttrType::String:
            return set(v.str());
        case AttrType::Node:
            return setNode(v.node());
        case AttrType::Buffer: {
            hl::BufRef b;
            v.asBuffer(b);
            return setBuffer(b);
        }
        case AttrType::Null:
        case AttrType::Array:
        case AttrType::Object:
            return false;
        default:
            return storeTyped(v, attrTypeName(v.type));
    }
}

// The record passed on is a local of the setter, so it is valid only during the call.
void Input::reportChange(const Value& old) {
    if (m_node) m_node->notifyInputChanged(this, &old);
}

bool Input::setValue(const Value& v) {
    // Containers can only be placed in an input that has no type yet, and they count as an edit
    // without a change report.
    if (v.type == AttrType::Array || v.type == AttrType::Object) {
        if (m_value.type != AttrType::Null) {
            hl::logError("Input::set does not support type %s on non-null node.",
                         attrTypeName(v.type));
            return false;
        }
        m_value = v;
        if (m_node) m_node->countEdit();
        return true;
    }
    if (v.type != m_value.type) {
        // With the type set here, the setter called below no longer sees a Null input and skips
        // its ad hoc message and notice.
        if (m_value.type == AttrType::Null) {
            m_value.type = v.type;
        } else if (!connectionTypesMatch(v.type, m_value.type)) {
            hl::logError("Cannot change type of Input '%s' from %s to %s.", m_path.buf(),
                         attrTypeName(m_value.type), attrTypeName(v.type));
            return false;
        }
    }
    switch (v.type) {
        case AttrType::Null:
            return false;
        case AttrType::Bool:
            return setBool(v.b);
        case AttrType::Int:
            return setInt(v.i[0]);
        case AttrType::UInt:
            return setUInt(v.w[0]);
        case AttrType::Real:
            return setReal(v.d[0]);
        case AttrType::String:
            return set(v.str());
        case AttrType::Node:
            return setNode(v.node());
        case AttrType::Buffer: {
            // Stored blocks are packed and start at element 0, so the stride is the element size
            // and no offset is given.
            hl::BufRef b{};
            b.ptr = v.bufData();
            b.type = v.bufType();
            b.count = v.bufCount();
            b.stride = hl::typeSize(v.bufType());
            return setBuffer(b);
        }
        default:
            return storeTyped(v, attrTypeName(v.type));
    }
}

// Replaces the whole record without conversion: the types must be equal unless the input is Null.
// The node is marked dirty but gets no change report.
bool Input::assign(const Value& v) {
    if (m_value.type != AttrType::Null && v.type != m_value.type) {
        hl::logWarning("Cannot assign %s %s to %s %s.", attrTypeName(v.type), v.serialize().buf(),
                       attrTypeName(m_value.type), m_path.buf());
        return false;
    }
    // The old contents go before v is read, so v must not refer to this input's own value.
    m_value.clear();
    m_value = v;
    if (m_node) {
        m_node->countEdit();
        m_node->setDirty(true);
    }
    return true;
}

}  // namespace hl::korvel_sdk::impl
