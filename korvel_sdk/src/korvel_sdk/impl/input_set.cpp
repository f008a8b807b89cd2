#include <cmath>
#include <cstdlib>

#include "hl/log.h"
#include "input.h"
#include "node.h"
#include "scene.h"

namespace hl::korvel_sdk::impl {

namespace {

bool sameComponents(const Value& a, const Value& b) {
    const uint32_t n = Value::componentCount(a.type);
    for (uint32_t k = 0; k < n; ++k)
        if (!(std::fabs(a.d[k] - b.d[k]) < 1e-12)) return false;
    return true;
}

bool unchanged(const Value& stored, const Value& v) {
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

hl::String boolText(bool v) { return hl::String(v ? "true" : "false"); }

}  // namespace

bool Input::storeTyped(const Value& v, const char* setterName, const hl::String& argText) {
    if (unchanged(m_value, v)) return true;
    if (m_value.type == AttrType::Null) {
        m_value.type = v.type;
        hl::logInfo("Setting ad hoc input '%s' to type %s.", m_path.buf(), attrTypeName(v.type));
        if (m_node) m_node->notifyInputAdded(this);
    }
    if (m_value.type == v.type) {
        std::memcpy(m_value.w, v.w, sizeof(m_value.w));
    } else if (Value::canConvert(v.type, m_value.type)) {
        hl::logWarning("Setting %s '%s' to %s [%s].", attrTypeName(m_value.type), m_path.buf(),
                       setterName, argText.buf());
        v.convertTo(m_value);
    } else {
        hl::logError("Cannot set %s '%s' to %s [%s].", attrTypeName(m_value.type), m_path.buf(),
                     setterName, argText.buf());
        return false;
    }
    setChanged();
    return true;
}

bool Input::setBool(bool v) { return storeTyped(Value::fromBool(v), "Bool", boolText(v)); }
bool Input::setInt(int64_t v) { return storeTyped(Value::fromInt(v), "Int", hl::String::format(v)); }
bool Input::setUInt(uint64_t v) {
    return storeTyped(Value::fromUInt(v), "UInt", hl::String::format(v));
}
bool Input::setReal(double v) {
    return storeTyped(Value::fromReal(v), "Real", hl::String::format(v));
}

#define HL_KORVEL_DEF(Name, N)                                                  \
    bool Input::set##Name(Name v) {                                             \
        const Value value = Value::fromMath(AttrType::Name, v);                 \
        return storeTyped(value, #Name, vectorText(value.d, N));                \
    }
HL_KORVEL_DEF(Vec2, 2)
HL_KORVEL_DEF(Vec3, 3)
HL_KORVEL_DEF(Vec4, 4)
HL_KORVEL_DEF(Pos2, 2)
HL_KORVEL_DEF(Pos3, 3)
HL_KORVEL_DEF(Quat, 4)
HL_KORVEL_DEF(Rgba, 4)
HL_KORVEL_DEF(Mat3, 9)
HL_KORVEL_DEF(Mat4, 16)
#undef HL_KORVEL_DEF

bool Input::setString(hl::String v) {
    if (m_value.type == AttrType::Null) {
        m_value.type = AttrType::String;
        hl::logInfo("Setting ad hoc input '%s' to type %s.", m_path.buf(), "String");
        if (m_node) m_node->notifyInputAdded(this);
    }
    if (m_value.type != AttrType::String) {
        hl::logError("Cannot set %s '%s' to '%s'.", attrTypeName(m_value.type), m_path.buf(),
                     v.buf());
        return false;
    }
    const bool changed = !(hl::String(m_value.str()) == v);
    m_value.setString(v);
    if (changed) setChanged();
    return true;
}

bool Input::setNode(interfaces::INode* n) {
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
        for (Node* up : static_cast<Node*>(n)->upstreamNodes()) {
            if (up == m_node) {
                hl::logError("Cannot assign '%s' to '%s', as it would create a cycle.",
                             n->id().buf(), m_path.buf());
                return false;
            }
        }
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
    if (m_value.node() == n) return true;
    if (n) n->incRef();
    if (m_value.node()) m_value.node()->decRef();
    m_value.w[0] = reinterpret_cast<uint64_t>(n);
    setChanged();
    return true;
}

bool Input::setBuffer(hl::BufRef buf) {
    const uint64_t elemSize = hl::typeSize(buf.type);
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
    const uint64_t stride = buf.stride ? buf.stride : elemSize;
    if (stride < elemSize) {
        hl::logError("cannot use stride=%s with %s buffer (elemSize=%zu).",
                     hl::String::format(static_cast<uint64_t>(stride)).buf(),
                     hl::dataTypeName(buf.type), static_cast<size_t>(elemSize));
        return false;
    }
    if (buf.takeOwnership && stride != elemSize) {
        hl::logError("cannot take ownership of %s buffer with elemSize=%zu and stride=%s.",
                     hl::dataTypeName(buf.type), static_cast<size_t>(elemSize),
                     hl::String::format(static_cast<uint64_t>(stride)).buf());
        return false;
    }
    std::free(m_value.bufData());
    for (int k : {0, 1, 2, 4}) m_value.w[k] = 0;
    m_value.w[3] = static_cast<uint32_t>(buf.type);
    if (buf.ptr && buf.count) {
        const uint64_t bytes = buf.count * elemSize;
        const char* src = static_cast<const char*>(buf.ptr) + buf.offset;
        void* data;
        if (buf.takeOwnership && buf.offset == 0) {
            data = buf.ptr;
        } else {
            data = std::malloc(bytes + 32);
            if (!data) {
                hl::logError("Out of memory setting %s.", m_path.buf());
                return false;
            }
            for (uint64_t k = 0; k < buf.count; ++k)
                std::memcpy(static_cast<char*>(data) + k * elemSize, src + k * stride, elemSize);
            if (buf.takeOwnership) std::free(buf.ptr);
        }
        m_value.w[0] = reinterpret_cast<uint64_t>(data);
        m_value.w[1] = buf.count;
        m_value.w[2] = bytes;
    }
    setChanged();
    return true;
}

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
            return setString(hl::String(v.str()));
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
            hl::logError("Input::set does not support type %s on non-null node.",
                         attrTypeName(v.type));
            return false;
        default: {
            const uint32_t n = Value::componentCount(v.type);
            return storeTyped(v, attrTypeName(v.type), vectorText(v.d, n));
        }
    }
}

}  // namespace hl::korvel_sdk::impl
