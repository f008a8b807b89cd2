/*
 * Works out one matrix for each instance of a point instancer that is not masked.
 * instanceTransforms reads the prim's attributes, metadata and prototype targets into an
 * InstancerData; composeInstanceTransforms checks that data and multiplies the matrices. Both
 * clear their outputs first, and a false return leaves them empty.
 */
#include "korvel_sdk/usd/instancer.h"

#include <unordered_set>

#include "korvel_sdk/usd/stage.h"
#include "korvel_sdk/usd/xform_cache.h"
#include "korvel_sdk/usd/xform_ops.h"

namespace hl::korvel_sdk::usd {

using hl::math::Mat4;

bool composeInstanceTransforms(const InstancerData& data, std::vector<Mat4>& out,
                               std::vector<int32_t>* prototypes) {
    out.clear();
    if (prototypes) prototypes->clear();
    const size_t count = data.protoIndices.size();
    // Positions are required for each instance; orientations, scales and ids may be empty, but
    // otherwise need one entry per instance.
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
    if (prototypes) prototypes->reserve(count);
    for (size_t i = 0; i < count; ++i) {
        // Without ids an instance is known by its index: with three instances and invisibleIds
        // holding 1, the output has the matrices of 0 and 2. Output positions therefore differ
        // from instance indices once something is masked, and prototypes stays parallel to out.
        const int64_t id = data.ids.empty() ? int64_t(i) : data.ids[i];
        if (masked.count(id)) continue;
        // Matrix products do not commute, so the order is fixed: prototype, scale, orientation,
        // then position.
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
        if (prototypes) prototypes->push_back(data.protoIndices[i]);
    }
    return true;
}

namespace {

hl::math::Vec3 toVec3(const Vec3f& v) { return {v[0], v[1], v[2]}; }

template <class T>
hl::math::Quat toQuat(const Quat<T>& q) {
    auto d = [](const T& c) {
        if constexpr (std::is_same_v<T, Half>) {
            return double(c.toFloat());
        } else {
            return double(c);
        }
    };
    // The imaginary parts come first and the real part last.
    return {d(q.imaginary[0]), d(q.imaginary[1]), d(q.imaginary[2]), d(q.real)};
}

}  // namespace

bool instanceTransforms(const Prim& instancer, std::vector<Mat4>& out,
                        std::vector<int32_t>* prototypes) {
    out.clear();
    if (prototypes) prototypes->clear();
    if (!instancer.isA("PointInstancer")) return false;
    InstancerData d;
    Array<Vec3f> positions, scales;
    if (!instancer.attribute("protoIndices").get(d.protoIndices) ||
        !instancer.attribute("positions").get(positions)) {
        return false;
    }
    for (const Vec3f& p : positions) d.positions.push_back(toVec3(p));
    if (instancer.attribute("scales").get(scales)) {
        for (const Vec3f& s : scales) d.scales.push_back(toVec3(s));
    }
    // The single-precision orientations are the newer attribute and win when both are there.
    Array<Quatf> orientationsF;
    Array<Quath> orientationsH;
    if (instancer.attribute("orientationsf").get(orientationsF)) {
        for (const Quatf& q : orientationsF) d.orientations.push_back(toQuat(q));
    } else if (instancer.attribute("orientations").get(orientationsH)) {
        for (const Quath& q : orientationsH) d.orientations.push_back(toQuat(q));
    }
    // Both are optional, so the results of get are not checked.
    instancer.attribute("ids").get(d.ids);
    instancer.attribute("invisibleIds").get(d.invisibleIds);
    if (const Value* inactive = instancer.metadata("inactiveIds")) {
        if (const Array<int64_t>* ids = inactive->get<Array<int64_t>>()) {
            // The ids may be authored as 64-bit or 32-bit integers; the smaller ones are widened
            // to match ids.
            d.inactiveIds = *ids;
        } else if (const Array<int32_t>* small = inactive->get<Array<int32_t>>()) {
            d.inactiveIds.assign(small->begin(), small->end());
        }
    }
    // Adds one matrix per target, in target order, because protoIndices refers to prototypes by
    // their place in this list.
    for (const SdfPath& target : instancer.relationship("prototypes").targets()) {
        d.protoXforms.push_back(localTransformation(findPrim(instancer.stageData(), target)));
    }
    return composeInstanceTransforms(d, out, prototypes);
}

}  // namespace hl::korvel_sdk::usd
