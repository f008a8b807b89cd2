#include "korvel_sdk/usd/instancer.h"

#include <unordered_set>

#include "korvel_sdk/usd/xform_ops.h"

namespace hl::korvel_sdk::usd {

using hl::math::Mat4;

bool composeInstanceTransforms(const InstancerData& data, std::vector<Mat4>& out) {
    out.clear();
    const size_t count = data.protoIndices.size();
    if (data.positions.size() != count) return false;
    if (!data.orientations.empty() && data.orientations.size() != count) return false;
    if (!data.scales.empty() && data.scales.size() != count) return false;
    if (!data.ids.empty() && data.ids.size() != count) return false;
    for (int32_t index : data.protoIndices) {
        if (index < 0 || size_t(index) >= data.protoXforms.size()) return false;
    }

    std::unordered_set<int64_t> masked(data.invisibleIds.begin(), data.invisibleIds.end());
    masked.insert(data.inactiveIds.begin(), data.inactiveIds.end());

    out.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        const int64_t id = data.ids.empty() ? int64_t(i) : data.ids[i];
        if (masked.count(id)) continue;
        Mat4 m = data.protoXforms[size_t(data.protoIndices[i])];
        if (!data.scales.empty()) {
            const hl::math::Vec3& s = data.scales[i];
            m = m * hl::math::scaleMatrix(s.x, s.y, s.z);
        }
        if (!data.orientations.empty()) {
            m = m * quatMatrix(data.orientations[i]);
        }
        const hl::math::Vec3& p = data.positions[i];
        m = m * hl::math::translationMatrix(p.x, p.y, p.z);
        out.push_back(m);
    }
    return true;
}

}  // namespace hl::korvel_sdk::usd
