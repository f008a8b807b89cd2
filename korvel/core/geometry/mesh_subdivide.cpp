/*
 * Refines a mesh's base arrays by uniform OpenSubdiv subdivision and stores the result as indexed
 * quads. Named option values become a scheme and options, and the requested level is lowered where
 * its estimated size exceeds the memory budget. Points at equal positions are welded for the
 * topology, while UVs and tangents travel as face-varying channels, so seams survive refinement.
 * Each level is interpolated from the one before, and vertices of the last level are split where
 * corners disagree. The mesh must be on its input arrays at the start; its geometry arrays are
 * replaced after the refined ones are complete.
 */
#include "korvel/core/geometry/mesh_subdivide.h"

#include <opensubdiv/far/primvarRefiner.h>
#include <opensubdiv/far/topologyDescriptor.h>
#include <opensubdiv/far/topologyRefinerFactory.h>

#include <cstring>
#include <memory>
#include <new>

#include "hl/log.h"
#include "korvel/core/geometry/mesh.h"
#include "korvel/core/geometry/mesh_math.h"
#include "korvel/core/runtime/dev_log.h"
#include "korvel_sdk/node.h"

namespace hl::korvel {

namespace {

namespace Far = OpenSubdiv::Far;
namespace Sdc = OpenSubdiv::Sdc;
using korvel_sdk::AttrType;
using korvel_sdk::Input;
using ull = unsigned long long;

// A refined quantity of N floats, in the form the primvar refiner interpolates.
template <int N>
struct Primvar {
    float v[N];
    // OpenSubdiv calls this on a destination value before adding the weighted sources, so the sums
    // start at zero whatever the new storage holds.
    void Clear(void* = nullptr) {
        for (float& x : v) x = 0;
    }
    void AddWithWeight(const Primvar& src, float weight) {
        for (int i = 0; i < N; ++i) v[i] += src.v[i] * weight;
    }
};
using Position = Primvar<3>;
using UvValue = Primvar<2>;
using TangentValue = Primvar<4>;

// The settings' value of that name: a member of the held subdivision node, else of the input.
Input optionOf(const Input& settings, const char* name) {
    if (!settings) return Input();
    if (settings.type() == AttrType::Node) {
        const korvel_sdk::Node held = settings.asNode();
        return held && held.hasInput(hl::String(name)) ? held.input(name) : Input();
    }
    return settings.hasInput(hl::String(name)) ? settings.input(name) : Input();
}

template <class T>
struct Choice {
    const char* text;
    T value;
};

// Looks the value up ignoring case; an unknown value is logged with `message` and false.
template <class T, size_t N>
bool choose(T& out, const hl::String& value, const Choice<T> (&table)[N], const char* message) {
    // `out` is written on a match alone, so a caller either preloads a default, as for the scheme,
    // or leaves it unread when the result is false.
    for (const Choice<T>& c : table) {
        if (value.compareNoCase(hl::String(c.text)) == 0) {
            out = c.value;
            return true;
        }
    }
    hl::logError(message, value.buf());
    return false;
}

uint64_t saturatingTimes4(uint64_t x) { return x > UINT64_MAX / 4 ? UINT64_MAX : x * 4; }

// Exact comparison with no tolerance. A NaN differs even from itself, so a corner holding one
// never counts as equal, while 0 and -0 match.
bool sameFloats(const float* a, const float* b, int n) {
    for (int i = 0; i < n; ++i) {
        if (!(a[i] == b[i])) return false;
    }
    return true;
}

}  // namespace

Sdc::SchemeType readSubdivisionOptions(Sdc::Options& options, const Input& settings) {
    options = Sdc::Options();
    options.SetCreasingMethod(Sdc::Options::CREASE_CHAIKIN);
    Sdc::SchemeType scheme = Sdc::SCHEME_CATMARK;
    // Returns false and leaves `out` alone when the option is absent, so its block below is
    // skipped and the default stays.
    auto text = [&](const char* name, hl::String& out) {
        const Input in = optionOf(settings, name);
        if (!in) return false;
        out = in.asString();
        return true;
    };
    hl::String value;
    if (text("scheme", value)) {
        // OpenSubdiv's own Loop scheme takes purely triangular meshes, whereas the polygons here
        // may be quads.
        static constexpr Choice<Sdc::SchemeType> kSchemes[] = {{"catmark", Sdc::SCHEME_CATMARK},
                                                               {"loop", Sdc::SCHEME_CATMARK},
                                                               {"bilinear", Sdc::SCHEME_BILINEAR}};
        choose(scheme, value, kSchemes, "Unknown SubD scheme value: %s.");
    }
    if (text("vtxBoundaryInterp", value)) {
        static constexpr Choice<Sdc::Options::VtxBoundaryInterpolation> kBoundary[] = {
            {"none", Sdc::Options::VTX_BOUNDARY_NONE},
            {"edgesOnly", Sdc::Options::VTX_BOUNDARY_EDGE_ONLY},
            {"edgesAndCorners", Sdc::Options::VTX_BOUNDARY_EDGE_AND_CORNER}};
        Sdc::Options::VtxBoundaryInterpolation v;
        if (choose(v, value, kBoundary, "Unknown SubD vtxBoundaryInterp value: %s."))
            options.SetVtxBoundaryInterpolation(v);
    }
    if (text("fvarLinearInterp", value)) {
        static constexpr Choice<Sdc::Options::FVarLinearInterpolation> kFVar[] = {
            {"none", Sdc::Options::FVAR_LINEAR_NONE},
            {"cornersOnly", Sdc::Options::FVAR_LINEAR_CORNERS_ONLY},
            {"cornersPlus1", Sdc::Options::FVAR_LINEAR_CORNERS_PLUS1},
            {"cornersPlus2", Sdc::Options::FVAR_LINEAR_CORNERS_PLUS2},
            {"boundaries", Sdc::Options::FVAR_LINEAR_BOUNDARIES},
            {"all", Sdc::Options::FVAR_LINEAR_ALL}};
        Sdc::Options::FVarLinearInterpolation v;
        if (choose(v, value, kFVar, "Unknown SubD fvarLinearInterp value: %s."))
            options.SetFVarLinearInterpolation(v);
    }
    if (text("triSubdiv", value)) {
        static constexpr Choice<Sdc::Options::TriangleSubdivision> kTri[] = {
            {"smooth", Sdc::Options::TRI_SUB_SMOOTH}, {"catmark", Sdc::Options::TRI_SUB_CATMARK}};
        Sdc::Options::TriangleSubdivision v;
        if (choose(v, value, kTri, "Unknown SubD triSubdiv value: %s."))
            options.SetTriangleSubdivision(v);
    }
    return scheme;
}

uint64_t limitSubdivisionLevel(uint64_t requested, uint64_t baseBytes, uint64_t maxMemoryMiB,
                               const hl::String& mesh) {
    if (requested > kMaxSubdivisionLevel) {
        hl::logWarning("Mesh '%s': subdivision level %llu is above %llu; %llu is used.", mesh.buf(),
                       ull(requested), ull(kMaxSubdivisionLevel), ull(kMaxSubdivisionLevel));
        requested = kMaxSubdivisionLevel;
    }
    // MiB become bytes by a shift of 20, saturating where the shift would lose high bits. With a
    // budget of 0, a base estimate of at least one byte already yields level 0.
    const uint64_t budget = maxMemoryMiB > (UINT64_MAX >> 20) ? UINT64_MAX : maxMemoryMiB << 20;
    // Computed in double because the product could exceed 64 bits. The bound on the next line is
    // 2^64, from where converting back to an integer would be undefined.
    const double base = double(baseBytes) * 2.9;
    uint64_t estimate = base >= 1.8446744073709552e19 ? UINT64_MAX : uint64_t(base);
    uint64_t level = requested;
    // Example: 1,000,000 base bytes start at 2,900,000 against a budget of 100 MiB (104,857,600
    // bytes). Level 1 needs 11,600,000, level 2 needs 46,400,000 and level 3 would need
    // 185,600,000, so the result is 2.
    for (uint64_t l = 1; l <= requested; ++l) {
        const uint64_t next = saturatingTimes4(estimate);
        if (next > budget) {
            level = l - 1;
            hl::logInfo("Mesh '%s': limiting subdiv level to %llu due to max. memory %lluMB.",
                        mesh.buf(), ull(level), ull(maxMemoryMiB));
            break;
        }
        estimate = next;
    }
    if (level && estimate > (uint64_t(1) << 30))
        hl::logInfo("Mesh '%s': subdividing (requires ~%lluMB).", mesh.buf(), ull(estimate >> 20));
    return level;
}

// Expects the arrays and uvSetCount as resetToInputs leaves them. Returns false both when there is
// nothing to refine and when a step fails; update treats either as a failed subdivision and
// rebinds the inputs. `updateNormals` is false when displacement follows, since normals made now
// would be outdated.
bool Mesh::subdivide(bool updateNormals, bool& normalsDone) {
    logDev("---> Mesh::subdivide");
    settings.appliedLevel = 0;
    normalsDone = false;
    if (!settings.subdivisionOn || settings.subdivisionLevel == 0) return false;

    Sdc::Options options;
    const Sdc::SchemeType scheme = readSubdivisionOptions(options, settings.subdivisionInput);
    const uint64_t P = points.size, F = polygons.size;
    // Bytes per element: 12 for points and normals, 8 for UVs, 16 for tangents and polygons. 1000
    // points with normals, one UV set and 1000 quads give 24,000 + 8,000 + 16,000 = 48,000.
    const uint64_t baseBytes = 12 * (P + normals.size) + 8 * uvs.size + 16 * tangents.size + 16 * F;
    const uint64_t level =
        limitSubdivisionLevel(settings.subdivisionLevel, baseBytes, settings.maxMemory, name);
    if (level == 0 || F == 0 || P == 0) return false;

    // Welding joins faces that use separate points at the same position, as along a UV seam.
    // Without it OpenSubdiv would treat the seam as a boundary and not smooth across it.
    // `vIndices` maps an original point to its entry in `unique`.
    Vector<uint32_t> vIndices;
    Vector<float3> unique;
    if (!Geometry::SearchRepeatedPoints(vIndices, unique, points)) {
        logDevError("SearchRepeatedPoints failed");
        return false;
    }
    // A failure from here on leaves the mesh on its base arrays.
    auto fail = [&] {
        hl::logInfo("Mesh '%s': failed to allocate memory for subdiv level %llu.", name.buf(),
                    ull(level));
        resetToInputs();
        settings.appliedLevel = 0;
        return false;
    };

    const uint64_t C = settings.uvSetCount;
    const bool hasTangents = C && tangents.size >= P * C;
    // UV sets take channels 0 to C - 1 and their tangents C to 2C - 1: with two sets, the tangents
    // of set 1 are in channel 3.
    const uint64_t channels = C + (hasTangents ? C : 0);

    // Topology on the welded points; every face-varying channel indexes by the corner's own point.
    Vector<int> vertsPerFace, faceVerts, valueIndices;
    uint64_t corners = 0;
    // Equal last two indices mark a triangle: (5, 6, 7, 7) adds 3 corners, (5, 6, 7, 8) adds 4.
    // The filling loop must use the same test, or it would not match the sizes allocated here.
    for (const math::Vec4u& q : polygons) corners += q.z == q.w ? 3 : 4;
    if (!vertsPerFace.create(F) || !faceVerts.create(corners) || !valueIndices.create(corners))
        return fail();
    uint64_t at = 0;
    for (uint64_t f = 0; f < F; ++f) {
        const math::Vec4u& q = polygons[f];
        const int n = q.z == q.w ? 3 : 4;
        vertsPerFace[f] = n;
        for (int k = 0; k < n; ++k, ++at) {
            // If points 4 and 9 share a position, both corners get the same vertex here but keep
            // value indices 4 and 9, so the surface is smooth across the seam while the UVs on its
            // two sides stay apart.
            faceVerts[at] = int(vIndices[q[k]]);
            valueIndices[at] = int(q[k]);
        }
    }
    using Descriptor = Far::TopologyDescriptor;
    Descriptor::FVarChannel fvar[32];
    for (uint64_t c = 0; c < channels; ++c) {
        fvar[c].numValues = int(P);
        fvar[c].valueIndices = valueIndices.data;
    }
    Descriptor desc;
    desc.numVertices = int(unique.size);
    desc.numFaces = int(F);
    desc.numVertsPerFace = vertsPerFace.data;
    desc.vertIndicesPerFace = faceVerts.data;
    desc.numFVarChannels = int(channels);
    desc.fvarChannels = channels ? fvar : nullptr;

    // OpenSubdiv allocates with the standard library: running out of memory throws.
    std::unique_ptr<Far::TopologyRefiner> refiner;
    try {
        refiner.reset(Far::TopologyRefinerFactory<Descriptor>::Create(
            desc, Far::TopologyRefinerFactory<Descriptor>::Options(scheme, options)));
        if (!refiner) {
            logDevError("TopologyRefinerFactory::Create failed");
            return fail();
        }
        Far::TopologyRefiner::UniformOptions uniform{int(level)};
        uniform.orderVerticesFromFacesFirst = false;
        // The last level is asked just for face vertices and face-varying values, so its remaining
        // topology can be left out to save memory.
        uniform.fullTopologyInLastLevel = false;
        refiner->RefineUniform(uniform);
    } catch (const std::bad_alloc&) {
        return fail();
    }
    const int L = int(level);

    // All levels one after another, the base level first.
    Vector<Position> positions;
    // Holds the base and all refined levels, since interpolation reads one level and writes the
    // next within the same array.
    if (!positions.create(uint64_t(refiner->GetNumVerticesTotal()))) return fail();
    for (uint64_t u = 0; u < unique.size; ++u)
        positions[u] = {{unique[u].x, unique[u].y, unique[u].z}};
    unique.release();
    Vector<UvValue> uvLevels[16];
    Vector<TangentValue> tangentLevels[16];
    for (uint64_t c = 0; c < C; ++c) {
        if (!uvLevels[c].create(uint64_t(refiner->GetNumFVarValuesTotal(int(c))))) return fail();
        for (uint64_t p = 0; p < P; ++p) {
            const float2& uv = uvs[p * C + c];
            uvLevels[c][p] = {{uv.x, uv.y}};
        }
        if (!hasTangents) continue;
        if (!tangentLevels[c].create(uint64_t(refiner->GetNumFVarValuesTotal(int(C + c)))))
            return fail();
        for (uint64_t p = 0; p < P; ++p) {
            const float4& t = tangents[p * C + c];
            tangentLevels[c][p] = {{t.x, t.y, t.z, t.w}};
        }
    }

    // Level by level: positions as vertex data, UVs and tangents as face-varying data.
    uint64_t vertexBase = 0, uvBase[16] = {}, tangentBase[16] = {};
    try {
        const Far::PrimvarRefiner primvars(*refiner);
        for (int l = 1; l <= L; ++l) {
            const Far::TopologyLevel& parent = refiner->GetLevel(l - 1);
            Position* src = positions.data + vertexBase;
            // Source and target are neighbouring slices. A cube refined twice has 8, 26 and 98
            // vertices: step 1 reads from 0 and writes at 8, step 2 reads from 8 and writes at 34.
            // After the loop the offset marks the last level, which the code below relies on.
            vertexBase += uint64_t(parent.GetNumVertices());
            Position* dst = positions.data + vertexBase;
            primvars.Interpolate(l, src, dst);
            for (uint64_t c = 0; c < C; ++c) {
                UvValue* uvSrc = uvLevels[c].data + uvBase[c];
                uvBase[c] += uint64_t(parent.GetNumFVarValues(int(c)));
                UvValue* uvDst = uvLevels[c].data + uvBase[c];
                primvars.InterpolateFaceVarying(l, uvSrc, uvDst, int(c));
                if (!hasTangents) continue;
                TangentValue* tSrc = tangentLevels[c].data + tangentBase[c];
                tangentBase[c] += uint64_t(parent.GetNumFVarValues(int(C + c)));
                TangentValue* tDst = tangentLevels[c].data + tangentBase[c];
                primvars.InterpolateFaceVarying(l, tSrc, tDst, int(C + c));
            }
        }
    } catch (const std::bad_alloc&) {
        return fail();
    }

    // Back to indexed quads: a vertex whose corners disagree on UVs or tangents is split, one
    // new point per differing corner.
    const Far::TopologyLevel& last = refiner->GetLevel(L);
    const uint64_t V = uint64_t(last.GetNumVertices()), G = uint64_t(last.GetNumFaces());
    Vector<math::Vec4u> quads;
    Vector<float3> outPoints;
    Vector<float2> outUvs;
    Vector<float4> outTangents;
    Vector<uint8_t> used;
    if (!quads.create(G) || !outPoints.create(4 * G) || !outUvs.create(4 * G * C) ||
        !outTangents.create(hasTangents ? 4 * G * C : 0) || !used.create(V))
        return fail();
    for (uint64_t v = 0; v < V; ++v) {
        const Position& p = positions[vertexBase + v];
        outPoints[v] = {p.v[0], p.v[1], p.v[2]};
        used[v] = 0;
    }
    uint64_t count = V;
    float2 cornerUv[16];
    float4 cornerTangent[16];
    for (uint64_t f = 0; f < G; ++f) {
        const Far::ConstIndexArray fv = last.GetFaceVertices(Far::Index(f));
        uint32_t chosen[4];
        const int n = fv.size() < 4 ? fv.size() : 4;
        for (int k = 0; k < n; ++k) {
            const uint64_t v = uint64_t(fv[k]);
            for (uint64_t c = 0; c < C; ++c) {
                // Value indices are local to their level, so the last level's offset is added
                // before reading.
                const int value = last.GetFaceFVarValues(Far::Index(f), int(c))[k];
                const UvValue& uv = uvLevels[c][uvBase[c] + uint64_t(value)];
                cornerUv[c] = {uv.v[0], uv.v[1]};
                if (!hasTangents) continue;
                const int tv = last.GetFaceFVarValues(Far::Index(f), int(C + c))[k];
                const TangentValue& t = tangentLevels[c][tangentBase[c] + uint64_t(tv)];
                cornerTangent[c] = {t.v[0], t.v[1], t.v[2], t.v[3]};
            }
            uint64_t target = v;
            // The first corner to reach a vertex claims it, and later ones compare with that
            // corner alone. With corners A, A, B, B on vertex 7 and a count of 100, the first two
            // keep 7 and the others become points 100 and 101. Without UV sets the comparison loop
            // is empty and nothing is split.
            if (used[v]) {
                bool same = true;
                for (uint64_t c = 0; c < C && same; ++c) {
                    same = sameFloats(&outUvs[v * C + c].x, &cornerUv[c].x, 2) &&
                           (!hasTangents ||
                            sameFloats(&outTangents[v * C + c].x, &cornerTangent[c].x, 4));
                }
                if (!same) {
                    target = count++;
                    outPoints[target] = outPoints[v];
                }
            }
            if (target != v || !used[v]) {
                used[v] = 1;
                for (uint64_t c = 0; c < C; ++c) {
                    outUvs[target * C + c] = cornerUv[c];
                    if (hasTangents) outTangents[target * C + c] = cornerTangent[c];
                }
            }
            chosen[k] = uint32_t(target);
        }
        // Repeats the last index, the same triangle form that the corner count above tests for.
        if (n == 3) chosen[3] = chosen[2];
        quads[f] = {chosen[0], chosen[1], chosen[2], chosen[3]};
    }

    // Trim the working arrays to the final point count.
    Vector<float3> finalPoints;
    Vector<float2> finalUvs;
    Vector<float4> finalTangents;
    // The last allocations before the mesh's arrays are replaced: a failure up to here can still
    // return to the inputs without leaving a mix of old and new arrays.
    if (!finalPoints.create(count) || !finalUvs.create(count * C) ||
        !finalTangents.create(hasTangents ? count * C : 0))
        return fail();
    std::memcpy(static_cast<void*>(finalPoints.data), outPoints.data, count * sizeof(float3));
    if (C) std::memcpy(static_cast<void*>(finalUvs.data), outUvs.data, count * C * sizeof(float2));
    if (hasTangents)
        std::memcpy(static_cast<void*>(finalTangents.data), outTangents.data,
                    count * C * sizeof(float4));
    // The new UV array keeps C entries per point, so uvSetCount stays valid. The triangles
    // belonged to the former points and are dropped.
    polygons = std::move(quads);
    triangles.release();
    points = std::move(finalPoints);
    uvs = std::move(finalUvs);
    // Tangents and normals of the base points no longer match the points: normals are recomputed
    // below or by the caller, and must not be read per point meanwhile.
    if (hasTangents)
        tangents = std::move(finalTangents);
    else
        tangents.release();
    const bool hadNormals = normals.size != 0;
    normals.release();
    settings.appliedLevel = level;

    // A mesh that came without normals, or one to be shaded flat, leaves with normalsDone false.
    // If smoothing fails, false is returned although the points are refined, and the caller goes
    // back to the inputs.
    if (updateNormals && settings.flatNormals != 1 && hadNormals) {
        normalsDone = updateSmoothNormals(settings.smoothAngle);
        return normalsDone;
    }
    return true;
}

}  // namespace hl::korvel
