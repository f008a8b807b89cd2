#include "output_sample.h"

#include "korvel_sdk/eval_ctx.h"
#include "korvel_sdk/output.h"

namespace hl::korvel_sdk {

Rgba sdk::previewColor(AttrType type, const Vec4& v) {
    constexpr double k = 1.0 / 255.0;
    switch (type) {
        case AttrType::Vec2:
        case AttrType::Pos2:
            if (v.x > 1 || v.y > 1) return {v.x * k, v.y * k, 0, k};
            return {v.x, v.y, 0, 1};
        case AttrType::Vec3:
        case AttrType::Pos3:
            if (v.x > 1 || v.y > 1 || v.z > 1) return {v.x * k, v.y * k, v.z * k, k};
            return {v.x, v.y, v.z, 1};
        case AttrType::Vec4:
        case AttrType::Quat:
        case AttrType::Rgba:
            if (type != AttrType::Rgba && (v.x > 1 || v.y > 1 || v.z > 1 || v.w > 1))
                return {v.x * k, v.y * k, v.z * k, v.w * k};
            return {v.x, v.y, v.z, v.w};
        default:
            return {0, 0, 0, 1};
    }
}

Rgba Output::sample(Vec2 uv) const {
    const Rgba neutral{0, 0, 0, 1};
    if (!m_ptr) return neutral;
    EvalCtx ctx = EvalCtx::make(m_ptr);
    ctx.setLocalPosition({double(float(uv.x)), double(float(uv.y)), 0});
    ctx.useScratchUVs();
    ctx.setUV0(uv);
    const AttrType t = type();
    Vec4 v{};
    switch (t) {
        case AttrType::Vec2:
        case AttrType::Pos2: {
            Vec2 x{};
            if (!m_ptr->asVec2(&x, &ctx)) return neutral;
            v = {x.x, x.y, 0, 0};
            break;
        }
        case AttrType::Vec3:
        case AttrType::Pos3: {
            Vec3 x{};
            if (!m_ptr->asVec3(&x, &ctx)) return neutral;
            v = {x.x, x.y, x.z, 0};
            break;
        }
        case AttrType::Vec4:
        case AttrType::Quat:
            if (!m_ptr->asVec4(&v, &ctx)) return neutral;
            break;
        case AttrType::Rgba: {
            Rgba c{};
            return m_ptr->asRgba(&c, &ctx) ? c : neutral;
        }
        default:
            return neutral;
    }
    return sdk::previewColor(t, v);
}

}  // namespace hl::korvel_sdk
