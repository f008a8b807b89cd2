/*
 * Presents a buffer as pairs of doubles and copies only when the component size forces it.
 * Elements that already have the right layout keep their memory and at most change type; float
 * pairs are widened into storage obtained through a callback, so that the caller decides where
 * they live.
 */
#include "korvel/core/util/output_buffer.h"

#include <cstring>

#include "hl/log.h"

namespace hl::korvel {

hl::BufRef outputAsVec2dBuffer(const korvel_sdk::Output& output, korvel_sdk::EvalCtx* ctx,
                               Vector<math::Vec2d>& converted) {
    // Captures nothing, so it converts to a plain function pointer; the vector travels through
    // owner, which must therefore point to a Vector<math::Vec2d>.
    auto storage = [](void* owner, uint64_t count) -> math::Vec2d* {
        auto* v = static_cast<Vector<math::Vec2d>*>(owner);
        return v->create(count) ? v->data : nullptr;
    };
    return bufferAsVec2dBuffer(output.asBuffer(ctx), output.name(), false, storage, &converted);
}

hl::BufRef bufferAsVec2dBuffer(hl::BufRef buf, const hl::String& name, bool fromInput,
                               Vec2dStorage storage, void* owner) {
    const char* kind = fromInput ? "input" : "output";
    buf.takeOwnership = false;
    if (buf.type == hl::DataType::Vec2d) return buf;
    if (buf.typeSize() == 16 && buf.typeElemSize() == 8) {
        buf.type = hl::DataType::Vec2d;
        return buf;
    }
    if (buf.typeSize() == 8 && hl::typeElemType(buf.type) == hl::DataType::Float) {
        // Pairs of floats: widen each pair.
        math::Vec2d* converted = storage(owner, buf.count);
        if (!converted) {
            hl::logWarning("Cannot convert %llu float pairs of %s '%s' to doubles.",
                           static_cast<unsigned long long>(buf.count), kind, name.buf());
            return hl::BufRef();
        }
        // Stride 0 means tightly packed pairs. With stride 12, pair 2 starts 24 bytes after the
        // offset.
        const uint64_t stride = buf.stride ? buf.stride : 8;
        const auto* base = static_cast<const unsigned char*>(buf.ptr) + buf.offset;
        for (uint64_t i = 0; i < buf.count; ++i) {
            float pair[2];
            // Copied bytewise because offset and stride may leave a pair unaligned for float.
            std::memcpy(pair, base + i * stride, sizeof(pair));
            converted[i] = {double(pair[0]), double(pair[1])};
        }
        hl::BufRef view;
        view.ptr = converted;
        view.type = hl::DataType::Vec2d;
        view.count = buf.count;
        view.stride = 16;
        return view;
    }
    // A null or empty buffer gives the empty view without a warning.
    if (buf.ptr && buf.count) {
        hl::logWarning("%s '%s' holds %s elements, not pairs of numbers.",
                       fromInput ? "Input" : "Output", name.buf(), hl::dataTypeName(buf.type));
    }
    return hl::BufRef();
}

}  // namespace hl::korvel
