// The caustic light at a rough camera vertex, estimated from the photons around it within a
// radius that each pixel refines where its photons do not spread evenly.
#include <algorithm>
#include <cmath>

#include "hl/log.h"
#include "korvel/core/camera/camera.h"
#include "korvel/core/geometry/frame.h"
#include "korvel/core/materials/material.h"
#include "korvel/core/reko/reko.h"
#include "korvel/core/reko/spectral_xyz.h"
#include "korvel/core/util/vector_ops.h"

namespace hl::korvel {

namespace {

using reko::GatherRecord;
using reko::Vertex;

float3 toFloat(const double3& v) { return {float(v.x), float(v.y), float(v.z)}; }
double3 toDouble(const float3& v) { return {v.x, v.y, v.z}; }

}  // namespace

bool Reko::createGatherCache() {
    regionOrigin = camera ? camera->sensor.windowOrigin : uint2{0, 0};
    if (gatherCache.create(uint2{radii.width, radii.height})) return true;
    error("Out of memory allocating the caustic gather cache.");
    return false;
}

void Reko::photonContribution(float3& xyz, const Vertex& v, uint64_t index,
                              const reko::ColourReading& reading) const {
    const reko::PhotonData& data = photonMap.record(index).data;
    const float3 direction{data.direction[0], data.direction[1], data.direction[2]};
    const float3 facing = reko::unpackNormal(data.facingNormal);
    const float3 geometric = reko::unpackNormal(data.geometricNormal);
    if (dot(v.facingNormal, facing) < 0.001f) return;
    if (dot(geometric, v.geometricNormal) < 0.001f) {
        // The photon may lie across an edge or a thin wall: only a clear line counts.
        const float3& p = photonMap.position(index);
        const double3 from{v.position.x + 1e-4 * v.facingNormal.x,
                           v.position.y + 1e-4 * v.facingNormal.y,
                           v.position.z + 1e-4 * v.facingNormal.z};
        const double3 to{p.x + 1e-4 * facing.x, p.y + 1e-4 * facing.y, p.z + 1e-4 * facing.z};
        if (!coreScene || !visible(*coreScene, from, to)) return;
    }
    if (!v.material || !v.scratch) return;
    ShadingPoint& sp = v.scratch->point;
    const float cosine = std::fabs(dot(direction, sp.normal));
    if (cosine <= 0) return;
    // The camera side's evaluation, as its light connections make it: a layered material
    // answers only that one.
    BidirEvaluate lobes;
    lobes.count = 0;
    lobes.radiance = 1;
    lobes.unsupported = 0;
    lobes.conductorMode = 0;
    v.material->evaluateBidirectional(lobes, toDouble(direction), toDouble(v.facingNormal), sp);
    Spectral8 f = Spectral8::splat(0);
    for (uint32_t i = 0; i < lobes.count; ++i) {
        const BidirContribution& lobe = lobes.contributions[i];
        if (lobe.pdfForward >= 1e-6)
            f += lobe.weightForward * static_cast<float>(lobe.pdfForward / cosine);
    }
    // The reflectance's share of each row meets the photon's colour through that row: the XYZ
    // its light's own spectrum gives through it.
    const float3 rgb = reading.rowsOf(f);
    const float* c = data.colour;
    xyz.x += rgb.x * c[0] + rgb.y * c[3] + rgb.z * c[6];
    xyz.y += rgb.x * c[1] + rgb.y * c[4] + rgb.z * c[7];
    xyz.z += rgb.x * c[2] + rgb.y * c[5] + rgb.z * c[8];
}

namespace {

// The photons within `radius` of `v`, summed; the record's histogram follows each when given.
bool gather(const Reko& solver, Spectral8& out, const Vertex& v, float radius, GatherRecord* record,
            const WavelengthSet& wavelengths) {
    uint32_t found[reko::PhotonMap::kMaxResults + 1];
    // More photons than a query holds: an even sample of them, standing for them all.
    uint64_t total = 0;
    const uint32_t n = solver.photonMap.query(found, v.position, toDouble(v.facingNormal), radius,
                                              0.01f, &total);
    if (n == 0) return false;
    // The photons' light as XYZ, made spectral once at the vertex's wavelengths.
    reko::ColourReading reading;
    reading.build(wavelengths);
    float3 sum{0, 0, 0};
    for (uint32_t i = 0; i < n; ++i) {
        solver.photonContribution(sum, v, found[i], reading);
        if (record) record->addPhoton(solver.photonMap.position(found[i]), n);
    }
    double scale = double(std::max<uint64_t>(total, n)) / n /
                   (3.14159265358979 * double(radius) * radius);
    const uint64_t paths = uint64_t(solver.lightPathsPerThread) * solver.pool.workerCount();
    if (paths != 0) scale /= double(paths);
    out = reading.spectrumOf(sum) * float(scale);
    return true;
}

}  // namespace

bool Reko::gatherAdaptive(Spectral8& out, GatherRecord& record, const Vertex& v,
                          const WavelengthSet& wavelengths) const {
    return gather(*this, out, v, record.radius, &record, wavelengths);
}

bool Reko::gatherFixed(Spectral8& out, const Vertex& v, float radius,
                       const WavelengthSet& wavelengths) const {
    return gather(*this, out, v, radius, nullptr, wavelengths);
}

Spectral8 Reko::causticEstimate(const RekoThread& worker, const Vertex& v, float2 raster) {
    Spectral8 out = Spectral8::splat(0);
    if (!worker.wavelengths || radii.width == 0 || radii.height == 0) return out;
    // Without photons (no caustics, or no light paths) there is nothing to gather, and a render
    // thread allocates no gather cell.
    if (photonMap.photonCount() == 0) return out;
    const auto pixel = [](float p, uint32_t origin, uint32_t size) {
        const float x = p - float(origin);
        return x <= 0 ? 0u : std::min(uint32_t(x), size - 1);
    };
    const uint32_t col = pixel(raster.x, regionOrigin.x, radii.width);
    const uint32_t row = pixel(raster.y, regionOrigin.y, radii.height);
    const float r = std::max(radii.at(col, row), 1e-7f);
    reko::GatherCell* cell = gatherCache.cell(col, row);
    if (cell) {
        GatherRecord made;
        const Frame frame(v.geometricNormal);
        made.normal = frame.normal;
        made.tangent = frame.tangent;
        made.bitangent = frame.bitangent;
        made.position = toFloat(v.position);
        made.radius = r;
        made.minimumRadius = std::max(0.1f * r, 1e-7f);
        // Short of memory the pixel gathers with the records it has, or its starting radius.
        if (!cell->add(made, 10 * r) && gatherCache.firstShortage())
            hl::logWarning(
                "Insufficient memory: some pixels gather their caustic photons within their "
                "starting radius.");
        for (uint32_t i = 0; i < cell->count; ++i) {
            GatherRecord& c = cell->records[i];
            const float3 d{c.position.x - made.position.x, c.position.y - made.position.y,
                           c.position.z - made.position.z};
            if (dot(d, d) < 100 * r * r) {
                gatherAdaptive(out, c, v, *worker.wavelengths);
                return out;
            }
        }
    }
    gatherFixed(out, v, r, *worker.wavelengths);
    return out;
}

}  // namespace hl::korvel
