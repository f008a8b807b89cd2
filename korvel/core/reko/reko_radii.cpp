// Radii preprocessing: one camera path per pixel of the render region finds the first
// diffuse-looking hit, whose distance from the camera times the pixel cone's angle sets the
// radius within which photons are gathered around it.
#include <chrono>
#include <cmath>
#include <memory>
#include <new>
#include <thread>

#include "korvel/core/camera/camera.h"
#include "korvel/core/color/spectral_tables.h"
#include "korvel/core/materials/material.h"
#include "korvel/core/reko/reko.h"
#include "korvel/core/runtime/dev_log.h"
#include "korvel/core/runtime/thread.h"
#include "korvel/core/util/vector_ops.h"

namespace hl::korvel {

namespace {

using reko::ScatterRecord;
using reko::Subpath;
using reko::Vertex;

double distanceBetween(const double3& a, const float3& b) {
    const double3 d{a.x - b.x, a.y - b.y, a.z - b.z};
    return std::sqrt(dot(d, d));
}

// The distance from the camera at which the path's photons are gathered: the first rough hit
// seen through smooth ones, else the first hit; 0 without a hit.
double radiusDistance(const Subpath& path, const float3& camera) {
    if (path.count == 0) return 0;
    const Vertex* at = &path.vertices[0];
    const Vertex* firstHit = nullptr;
    uint32_t counted = 0;
    while (at->childCount == 1) {
        const Vertex& child = path.vertices[at->children[0]];
        // The camera's own segment does not count: its record is not a lobe's.
        if (child.incoming.glossiness != -1.0f && at->type != Vertex::kCamera) {
            ++counted;
            if (counted == 1) firstHit = at;
            const Material* m = at->material;
            if (m && m->minSmoothness <= 0.55f) {
                if (counted > 1) return distanceBetween(at->position, camera);
                break;
            }
            if (m && (m->sides & Material::kTransmits) &&
                (child.incoming.flags & ScatterRecord::kNoInteriorChange))
                break;
        }
        at = &child;
    }
    return firstHit ? distanceBetween(firstHit->position, camera) : 0;
}

}  // namespace

void Reko::radiiRows(uint32_t rows, uint32_t count, uint32_t index, uint32_t& first,
                     uint32_t& last) {
    // The split is uneven by design: the first and the last thread take one row more.
    first = 1;
    last = 0;
    if (rows == 0 || index >= count) return;
    if (count == 1) {
        first = 0;
        last = rows - 1;
        return;
    }
    const uint32_t b = rows / count;
    if (index == 0) {
        first = 0;
        last = b;
    } else if (index == count - 1) {
        first = (count - 1) * b + 1;
        last = rows - 1;
    } else {
        first = index * b + 1;
        last = (index + 1) * b;
    }
    if (last >= rows) last = rows - 1;
}

void Reko::preprocessRadii(const WavelengthSampler& table) {
    // Nothing found anywhere leaves the smallest scale.
    radiusScale = 1e-7f;
    const uint32_t n = pool.workerCount();
    if (!camera || n == 0 || table.sets.size == 0) return;
    const uint2 origin = camera->sensor.windowOrigin;
    const uint2 size = camera->sensor.windowSize;
    lightPathsPerThread = static_cast<uint32_t>(uint64_t(size.x) * size.y / n);
    if (!radii.resizeZeroed(size)) {
        error("Out of memory allocating the radii image.");
        return;
    }
    logDev("-- Preprocessing Radii... ");
    const auto started = std::chrono::steady_clock::now();

    const float2 film = camera->filmSize();
    const uint2 resolution = camera->sensor.resolution;
    const double pitch =
        0.5 * std::max(resolution.x ? double(film.x) / resolution.x : 0.0,
                       resolution.y ? double(film.y) / resolution.y : 0.0);
    const double f = camera->filmDistance();
    const double angle = f > 0 ? std::atan(std::atan(pitch / f)) * 7.5 : 0.0;
    const float3 eye = camera->position();
    const WavelengthSet& wavelengths = table.sets[0];

    auto rows = [&](uint32_t index) {
        RekoThread& worker = pool.worker(index);
        uint32_t first, last;
        radiiRows(size.y, n, index, first, last);
        worker.draws = &worker.random;
        worker.stopAtMedium = true;
        for (uint32_t row = first; row <= last && row < size.y; ++row) {
            const uint32_t y = origin.y + row;
            for (uint32_t x = origin.x; x < origin.x + size.x; ++x) {
                const uint32_t u1 = worker.random.next32();
                const uint32_t u2 = worker.random.next32();
                const uint32_t u3 = worker.random.next32();
                worker.cameraPath.wavelengthIndex = u3 & 7;
                const float2 raster{float(x) + float(u2 * 0x1p-32),
                                    float(y) + float(u1 * 0x1p-32)};
                double2 lens;
                worker.random.sample2D(lens);
                if (!startCameraPath(worker, wavelengths, *camera, raster, lens)) continue;
                traceCameraPath(worker, worker.cameraPath.vertices[0]);
                const double d = radiusDistance(worker.cameraPath, eye);
                radii.at(x - origin.x, row) = static_cast<float>(d * angle);
            }
        }
        worker.draws = &worker.sampler;
        worker.stopAtMedium = false;
    };

    std::unique_ptr<SizedThread[]> threads(new (std::nothrow) SizedThread[n]);
    for (uint32_t i = 0; i < n; ++i) {
        // Without a thread of its own a share is done here, after the others have started.
        if (!threads || !startThread(threads[i], [&rows, i] { rows(i); }, kPathStackBytes)) {
            if (threads) threads[i] = SizedThread();
        }
    }
    for (uint32_t i = 0; i < n; ++i) {
        if (threads && threads[i].joinable()) {
            joinThread(threads[i]);
        } else {
            rows(i);
        }
    }

    float largest = 0;
    for (uint64_t i = 0; i < radii.pixelCount(); ++i) largest = std::max(largest, radii.data[i]);
    radiusScale = largest > 1e-7f ? largest : 1e-7f;
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    logDev("-- Preprocess Radii done in %f s", seconds);
}

}  // namespace hl::korvel
