/*
 * Serves surface tessellation, instancer contents and camera settings from data stored beforehand,
 * without computing any geometry. Tessellating hands out a copy of the mesh held by the surface
 * node; the parameters change nothing in it and go to record() as text, so a test can check what
 * was asked for. Instancer arrays are checked once, when setInstancer stores them, and the
 * MFnInstancer readers rely on that. Camera values are read from the node's plugs at each call.
 */
#include <sstream>

#include "rara/MFnMesh.h"
#include "rara/MFnSurfaces.h"
#include "scene_state.h"

using namespace rara_host::detail;

namespace {

/// A copy of the surface's mesh as geometry, owned by the mesh data when one is given.
MObject tessellation(const MObject& surface, const MObject& owner, MStatus* status) {
    auto data = std::dynamic_pointer_cast<MeshDataEntity>(owner.entity());
    auto n = nodeOf(surface);
    // The cast gives null both for no owner and for an owner of the wrong kind; only the second is
    // an error.
    if (!n || (!owner.isNull() && !data)) {
        RARA_SET(status, MS::kInvalidParameter);
        return MObject();
    }
    if (!n->scene || !n->scene->mesh) {
        RARA_SET(status, MS::kFailure);  // the test gave the surface no mesh
        return MObject();
    }
    auto geometry = std::make_shared<MeshGeomEntity>();
    // A copy, so a later change to the surface's mesh does not reach geometry already handed out.
    geometry->mesh = *n->scene->mesh;
    // With mesh data as owner, the geometry outlives the returned handle. Without one, it lives
    // only as long as some MObject refers to it.
    if (data) data->geometry.push_back(geometry);
    RARA_SET(status, MS::kSuccess);
    return MObject(geometry);
}

std::string joined(const std::vector<std::string>& calls) {
    std::string out;
    for (const std::string& c : calls) out += (out.empty() ? "" : "; ") + c;
    return out;
}

}  // namespace

// MTesselationParams

MTesselationParams::MTesselationParams(int format, int output) {
    // The constructor logs itself too, so the joined text starts with the format and output that
    // the later calls build on.
    calls_.push_back("MTesselationParams(" + std::to_string(format) + ", " +
                     std::to_string(output) + ")");
}

MStatus MTesselationParams::note(const std::string& call) {
    // Calls are kept in order and repeats are not merged, so setting a value twice shows up twice.
    calls_.push_back(call);
    return MS::kSuccess;
}

MStatus MTesselationParams::setOutputType(int t) {
    return note("setOutputType " + std::to_string(t));
}
MStatus MTesselationParams::setFormatType(int t) {
    return note("setFormatType " + std::to_string(t));
}
MStatus MTesselationParams::setUIsoparmType(int t) {
    return note("setUIsoparmType " + std::to_string(t));
}
MStatus MTesselationParams::setVIsoparmType(int t) {
    return note("setVIsoparmType " + std::to_string(t));
}
MStatus MTesselationParams::setUNumber(int n) { return note("setUNumber " + std::to_string(n)); }
MStatus MTesselationParams::setVNumber(int n) { return note("setVNumber " + std::to_string(n)); }
MStatus MTesselationParams::setSubdivisionFlag(int flag, bool value) {
    return note("setSubdivisionFlag " + std::to_string(flag) + " " + (value ? "1" : "0"));
}
MStatus MTesselationParams::setEdgeSmoothFactor(double factor) {
    std::ostringstream text;
    // A stream writes 0.1 as "0.1", where std::to_string would give "0.100000".
    text << "setEdgeSmoothFactor " << factor;
    return note(text.str());
}

// MFnNurbsSurface and MFnSubd

MFnNurbsSurface::MFnNurbsSurface(const MObject& surface, MStatus* status) {
    RARA_SET(status, setObject(surface));
}
MFnNurbsSurface::MFnNurbsSurface(const MDagPath& path, MStatus* status) {
    RARA_SET(status, setObject(path));
}

MObject MFnNurbsSurface::tesselate(const MTesselationParams& params, const MObject& parentOrOwner,
                                   MStatus* status) {
    RARA_INJECT_OUT("MFnNurbsSurface::tesselate", status, MObject());
    // Recorded before the surface is checked, so a call that then fails for want of a mesh still
    // leaves its parameters in the record.
    record("MFnNurbsSurface::tesselate", joined(params.calls()));
    return tessellation(object_, parentOrOwner, status);
}

MFnSubd::MFnSubd(const MObject& surface, MStatus* status) { RARA_SET(status, setObject(surface)); }
MFnSubd::MFnSubd(const MDagPath& path, MStatus* status) { RARA_SET(status, setObject(path)); }

MObject MFnSubd::tesselate(bool uniform, int depth, int sampleCount, const MObject& parentOrOwner,
                           MStatus* status) {
    RARA_INJECT_OUT("MFnSubd::tesselate", status, MObject());
    record("MFnSubd::tesselate", std::string("uniform ") + (uniform ? "1" : "0") + "; depth " +
                                     std::to_string(depth) + "; sampleCount " +
                                     std::to_string(sampleCount));
    return tessellation(object_, parentOrOwner, status);
}

// MFnInstancer

MFnInstancer::MFnInstancer(const MObject& instancer, MStatus* status) {
    RARA_SET(status, setObject(instancer));
}
MFnInstancer::MFnInstancer(const MDagPath& path, MStatus* status) {
    RARA_SET(status, setObject(path));
}

namespace {
const rara_host::InstancerArrays* arraysOf(const MObject& o) {
    auto n = nodeOf(o);
    // Points into the node's own storage, so it must not be kept across a setInstancer call. Null
    // covers an object that is not a node as well as a node with no arrays set.
    return n && n->scene && n->scene->instancer ? &*n->scene->instancer : nullptr;
}
}  // namespace

int MFnInstancer::particleCount(MStatus* status) const {
    RARA_INJECT_OUT("MFnInstancer::particleCount", status, 0);
    RARA_SET(status, nodeOf(object_) ? MS::kSuccess : MS::kInvalidParameter);
    const auto* a = arraysOf(object_);
    // One matrix per particle, so their number is the count. A node without arrays reports 0 with
    // kSuccess.
    return a ? static_cast<int>(a->matrices.size()) : 0;
}

MStatus MFnInstancer::allInstances(MDagPathArray& paths, MMatrixArray& matrices, MIntArray& starts,
                                   MIntArray& pathIndices) const {
    RARA_INJECT("MFnInstancer::allInstances");
    if (!nodeOf(object_)) return MS::kInvalidParameter;
    // Cleared before the arrays are looked up, so a node without any gives four empty lists, and
    // starts then lacks even its leading 0. An invalid object leaves the caller's lists alone.
    paths.clear();
    matrices.clear();
    starts.clear();
    pathIndices.clear();
    const auto* a = arraysOf(object_);
    if (!a) return MS::kSuccess;
    for (auto& p : a->paths) paths.append(p);
    for (auto& m : a->matrices) matrices.append(m);
    for (int s : a->startIndices) starts.append(s);
    for (int i : a->pathIndices) pathIndices.append(i);
    return MS::kSuccess;
}

// MFnCamera

MFnCamera::MFnCamera(const MObject& camera, MStatus* status) {
    RARA_SET(status, setObject(camera));
}
MFnCamera::MFnCamera(const MDagPath& path, MStatus* status) { RARA_SET(status, setObject(path)); }

double MFnCamera::focalLength(MStatus* status) const {
    auto n = nodeOf(object_);
    RARA_SET(status, n ? MS::kSuccess : MS::kInvalidParameter);
    // 35 is the fallback passed for a focal length that cannot be read; 0 is returned only when
    // there is no node.
    return n ? plugNumber(n, "focalLength", 35) : 0;
}

MFnCamera::FilmFit MFnCamera::filmFit(MStatus* status) const {
    auto n = nodeOf(object_);
    RARA_SET(status, n ? MS::kSuccess : MS::kInvalidParameter);
    if (!n) return kInvalid;
    const int fit = static_cast<int>(plugNumber(n, "filmFit", 0));
    // The range is checked before the cast, with kInvalid as the upper bound. A number outside it
    // gives kInvalid while the status stays kSuccess.
    return fit >= 0 && fit < kInvalid ? static_cast<FilmFit>(fit) : kInvalid;
}

bool MFnCamera::isOrtho(MStatus* status) const {
    auto n = nodeOf(object_);
    RARA_SET(status, n ? MS::kSuccess : MS::kInvalidParameter);
    return n && plugNumber(n, "orthographic", 0) != 0;
}

// Controls

namespace rara_host {

MStatus setInstancer(const MObject& instancer, const InstancerArrays& arrays) {
    requireMainThread("rara_host::setInstancer");
    auto n = nodeOf(instancer);
    if (!n || !n->hasFn(MFn::kInstancer)) return MS::kInvalidParameter;
    const size_t particles = arrays.matrices.size();
    const auto& starts = arrays.startIndices;
    // startIndices has one entry more than there are particles, and particle i uses pathIndices
    // from starts[i] up to, but not including, starts[i + 1]. With pathIndices {0, 1, 0} and
    // starts {0, 2, 3}, particle 0 shows paths 0 and 1, and particle 1 shows path 0. The size test
    // comes first, so front() and back() are never called on an empty list.
    if (starts.size() != particles + 1 || starts.front() != 0 ||
        starts.back() != static_cast<int>(arrays.pathIndices.size()))
        return MS::kInvalidParameter;
    // Equal neighbours are allowed: that particle shows nothing.
    for (size_t i = 0; i + 1 < starts.size(); ++i)
        if (starts[i] > starts[i + 1]) return MS::kInvalidParameter;
    for (int i : arrays.pathIndices)
        if (i < 0 || i >= static_cast<int>(arrays.paths.size())) return MS::kInvalidParameter;
    // Stored only after every check has passed, so a rejected call keeps the earlier arrays.
    sceneOf(*n).instancer = arrays;
    return MS::kSuccess;
}

}  // namespace rara_host
