/*
 * Shows an image around the scene and offers it to the renderer as a light that can be sampled.
 * `Ibl::update` loads the image through the emitter, stores the mapping and rebuilds the
 * importance cells when the pixels changed; `Ibl::prepare` then supplies the scene radius, the
 * film projection and the sky states for the sun. It has to run after `update`, because a rebuilt
 * map starts with radius 0. Lookups by direction, film position or sampled cell pick a texel in
 * different ways, but turn its colour into radiance through the same `spectralRadiance`.
 */
#include "korvel/core/lights/ibl.h"

#include <algorithm>
#include <cmath>

#include "hl/log.h"
#include "hl/path.h"
#include "korvel/core/camera/camera.h"
#include "korvel/core/lights/light_sample.h"
#include "korvel/core/lights/sky_model_state.h"
#include "korvel/core/runtime/assertions.h"
#include "korvel/core/scene/scene.h"
#include "korvel_sdk/film.h"
#include "korvel_sdk/scene.h"

namespace hl::korvel {

namespace {

constexpr double kPiD = 3.14159265358979323846;

// The largest float below `x` (x > 0).
float below(float x) { return std::nextafter(x, 0.0f); }

// An empty path arrives here as NotFound, the status `loadImage` starts from, and is the one case
// that logs nothing.
void logLoadFailure(TextureLoadStatus status, const hl::String& path) {
    const hl::String canonical = hl::Path(path, true).canonical();
    const char* name = canonical.buf();
    switch (status) {
        case TextureLoadStatus::NotFound:
            if (!canonical.isEmpty()) hl::logError("IBL file not found: %s", name);
            break;
        case TextureLoadStatus::NotOpened:
            hl::logError("IBL file could not be opened: %s", name);
            break;
        case TextureLoadStatus::ReadFailed:
            hl::logError("IBL file could not be read: %s", name);
            break;
        case TextureLoadStatus::Unsupported:
            hl::logError("IBL file contains unsupported format: %s", name);
            break;
        default:
            hl::logError("IBL file unknown error: %s", name);
            break;
    }
}

}  // namespace

IblEmitter::IblEmitter() : Emitter(korvel_sdk::Node()) {
    // Sets the white reference of the emission spectra too.
    updateCommon();
    // The environment set owns the emitter, not the material list.
    flags = kNotOwnedByList | kEmitter | kNeedsSceneBounds;
}

// The override counts only when it is a "path" node; otherwise the environment node has to be an
// "imageDome" to name a file. Success is judged by whether an image is held at the end, not by the
// load status, which serves the log message alone.
bool IblEmitter::loadImage(TextureCache& cache, const korvel_sdk::Node& environmentNode,
                           const korvel_sdk::Node& imageOverride) {
    imageChanged = false;
    if (environmentNode != node || imageOverride != imageNode) {
        node = environmentNode;
        imageNode = imageOverride;
        imageChanged = true;
    }

    hl::String path;
    korvel_sdk::Node pathNode;
    if (imageNode.isTypeOf(hl::String("path"))) {
        pathNode = imageNode;
    } else if (node.isTypeOf(hl::String("imageDome"))) {
        pathNode = node;
    }
    if (pathNode) {
        path = node.scene().resolveInputPath(pathNode);
        // A file that cannot be found is still reported by the name the node gives.
        if (path.isEmpty() && !pathNode.input("file").asString().isEmpty()) {
            path = pathNode.asPath();
        }
    }

    // Only the address is kept, to be compared after the load and not read through, since loading
    // can replace the image that owns these pixels.
    const uint8_t* previous = image ? image->pixels.data : nullptr;
    korvel_sdk::impl::ImageFileSpec spec;
    TextureLoadStatus status = TextureLoadStatus::NotFound;
    if (!path.isEmpty())
        loadTextureImage(cache, image, spec, status, path, true);
    else
        image.release();

    if (!image) {
        logLoadFailure(status, path);
        imageChanged = true;
        return false;
    }
    // On success the pixel address decides the flag: with the same buffer as before, `Ibl::update`
    // keeps its importance map even if the nodes differ.
    imageChanged = image->pixels.data != previous;
    // The importance cells are built from unscaled texels, so a new luminance or multiplier needs
    // no rebuild of the map.
    scale = float(node.input("luminance").asReal() * node.input("multiplier").asReal());
    bilinear = node.input("interpolation").asString().compareNoCase(hl::String("bilinear")) == 0;
    return true;
}

// Prepares the linear step from film position to image coordinates that `radianceAt` applies:
// position * screenStep + screenOffset. A position running from 0 to w therefore sweeps the
// fraction sx of the image width. Without a camera both steps are 0 and every film position reads
// the same point.
void IblEmitter::setProjection(const Camera* camera) {
    const hl::String mode = node.input("projection").asString();
    const double w = camera ? camera->sensor.resolution.x : 0;
    const double h = camera ? camera->sensor.resolution.y : 0;
    const double iw = image ? image->width : 0;
    const double ih = image ? image->height : 0;
    double sx = 0, sy = 0;
    screenOffset[0] = screenOffset[1] = 0;
    if (mode.compareNoCase(hl::String("screenFit")) == 0) {
        const auto fit =
            korvel_sdk::fitFilmToResolution(korvel_sdk::FilmFit::Overscan, {iw, ih}, {w, h}, 1.0);
        projection = kScreenFit;
        if (iw > 0 && ih > 0) {
            // Centres the fitted rectangle on the image. If a 2000 x 1000 image gets a fit of 2000
            // x 1500, the y offset is (1000 - 1500) / 2 / 1000 = -0.25 and sy is 1.5, so the film
            // spans -0.25 to 1.25 and `radianceAt` shows black above and below the image.
            screenOffset[0] = float((iw - fit[0]) / 2 / iw);
            screenOffset[1] = float((ih - fit[1]) / 2 / ih);
            sx = fit[0] / iw;
            sy = fit[1] / ih;
        }
    } else if (mode.compareNoCase(hl::String("screen")) == 0) {
        projection = kScreen;
        sx = sy = 1;
    } else {
        projection = kSpherical;
    }
    screenStep[0] = w > 0 ? float(sx / w) : 0.0f;
    screenStep[1] = h > 0 ? float(sy / h) : 0.0f;
}

// A cell that is out of range gives black; a cell of -1 cast to uint32_t becomes 4294967295 and
// fails the same test.
float3 IblEmitter::texelInCell(const float2& uv, uint32_t cell) const {
    if (!image || cell >= kIblCells) return {0, 0, 0};
    const uint32_t col = cell % kIblColumns, row = cell / kIblColumns;
    // The upper bound is the largest float below the next cell's edge. Clamping to the edge itself
    // would let a coordinate rounded upward read a texel that belongs to the neighbour.
    const float u = std::clamp(uv.x, float(col) / kIblColumns, below(float(col + 1) / kIblColumns));
    const float v = std::clamp(uv.y, float(row) / kIblRows, below(float(row + 1) / kIblRows));
    const uint32_t x = std::min(uint32_t(u * float(image->width)), image->width - 1);
    const uint32_t y = std::min(uint32_t(v * float(image->height)), image->height - 1);
    return iblTexel(*image.get(), x, y);
}

float3 IblEmitter::texelNearest(const float2& uv) const {
    if (!image) return {0, 0, 0};
    const uint32_t x = std::min(uint32_t(std::max(0.0f, uv.x) * image->width), image->width - 1);
    const uint32_t y = std::min(uint32_t(std::max(0.0f, uv.y) * image->height), image->height - 1);
    return iblTexel(*image.get(), x, y);
}

// Texel centres lie at half-integer positions, and the two weights of an axis add up to 1. At x =
// 3.75 the lookup mixes texel 3 with weight 0.75 and texel 4 with 0.25; at x = 3.25 the partner is
// texel 2, again with 0.25; at x = 3.5 texel 3 counts alone. Coordinates must not be negative:
// unlike `texelNearest`, nothing here clamps them from below.
float3 IblEmitter::texelBilinear(const float2& uv) const {
    if (!image) return {0, 0, 0};
    const int32_t w = int32_t(image->width), h = int32_t(image->height);
    const float x = uv.x * float(w), y = uv.y * float(h);
    const int32_t cx = std::min(int32_t(x), w - 1), cy = std::min(int32_t(y), h - 1);
    const float fx = x - float(int32_t(x)), fy = y - float(int32_t(y));

    // The neighbour is the texel on the side of the sample point from the centre.
    int32_t nx, ny;
    float wx0, wx1, wy0, wy1;
    if (fx >= 0.5f) {
        // The first and last columns meet on the same meridian of the sphere, so wrapping hides
        // the seam. The first and last rows lie at opposite poles and must not be blended, hence
        // the clamp further down.
        nx = cx + 1 < w ? cx + 1 : 0;
        wx0 = 1.5f - fx;
        wx1 = fx - 0.5f;
    } else {
        nx = cx > 0 ? cx - 1 : w - 1;
        wx0 = fx + 0.5f;
        wx1 = 0.5f - fx;
    }
    if (fy >= 0.5f) {
        ny = std::min(cy + 1, h - 1);
        wy0 = 1.5f - fy;
        wy1 = fy - 0.5f;
    } else {
        ny = std::max(cy - 1, 0);
        wy0 = fy + 0.5f;
        wy1 = 0.5f - fy;
    }
    const float3 a = iblTexel(*image.get(), cx, cy), b = iblTexel(*image.get(), nx, cy);
    const float3 c = iblTexel(*image.get(), cx, ny), d = iblTexel(*image.get(), nx, ny);
    const float w00 = wx0 * wy0, w10 = wx1 * wy0, w01 = wx0 * wy1, w11 = wx1 * wy1;
    return {a.x * w00 + b.x * w10 + c.x * w01 + d.x * w11,
            a.y * w00 + b.y * w10 + c.y * w01 + d.y * w11,
            a.z * w00 + b.z * w10 + c.z * w01 + d.z * w11};
}

// Dividing by the white luminance ties the image's scale to the white reference set in the
// constructor. Without a positive reference the result is black instead of a division by zero.
void IblEmitter::spectralRadiance(Spectral8& out, const WavelengthSet& wavelengths,
                                  const float3& rgb) const {
    const float factor = whiteLuminance > 0 ? float(scale / whiteLuminance) : 0.0f;
    out = spectralColor(wavelengths, rgb.x, rgb.y, rgb.z) * factor;
}

// The returned cell belongs to the direction even when the film position chose the colour, and
// also when that position falls off the image. The -1 for no image or a hidden lower half makes
// `Ibl::pdf` report that light sampling could not have produced the direction.
int32_t IblEmitter::radianceAt(Spectral8& out, const WavelengthSet& wavelengths, const float3& d,
                               const float2& filmPosition, EnumTypeIllumination role) const {
    if (!image) {
        out = Spectral8::splat(0.0f);
        return -1;
    }
    const float2 uv = map ? map->directionToUv(d) : latLongUv(d);
    const int32_t cell = iblCellOf(uv.x, uv.y);
    float3 rgb;
    if (role == kIlluminationBackground && projection != kSpherical) {
        const float2 s{filmPosition.x * screenStep[0] + screenOffset[0],
                       filmPosition.y * screenStep[1] + screenOffset[1]};
        // Written as a negated range test so that a NaN coordinate is also rejected before it is
        // turned into a texel index.
        if (!(s.x >= 0 && s.x < 1 && s.y >= 0 && s.y < 1)) {
            out = Spectral8::splat(0.0f);
            return cell;
        }
        rgb = bilinear ? texelBilinear(s) : texelNearest(s);
    } else {
        // The horizon itself is hidden too, as z must reach 1e-6. `sampleRadiance` uses the same
        // limit; a different one would make sampled light and direct lookups disagree near the
        // horizon.
        if (hemispherical && d.z < 1e-6f) {
            out = Spectral8::splat(0.0f);
            return -1;
        }
        // The illumination role sees the image exactly as the importance map's cells do.
        rgb = bilinear && role != kIlluminationIllumination ? texelBilinear(uv)
                                                            : texelInCell(uv, uint32_t(cell));
    }
    spectralRadiance(out, wavelengths, rgb);
    return cell;
}

void IblEmitter::prepare() {
    hemispherical = node.input("hemispherical").asBool();
    prepareFlagOnly();
    emitterFlags |= kVaryingEmission;
}

// The pair (u0, u1) picks a point on the unit disk, which the frame's tangents and the scene
// radius spread over the whole scene. The density returned refers to the unit disk of area pi, so
// the radius appears in neither the density nor the weight, its reciprocal.
double IblEmitter::sampleEmission(Spectral8& weight, double3& origin, const double3& point,
                                  double3& direction, const Frame& frame, double u0,
                                  double u1) const {
    // A ray entering the scene's bounding disk from the dome: `point` carries the unit vector
    // from the scene centre toward the dome.
    const double2 disk = concentricDiskD(u0, u1);
    const double r = sceneRadius;
    const float3& t = frame.tangent;
    const float3& b = frame.bitangent;
    // The factor 1.01 starts the ray just outside the bounding sphere: for the disk's centre and a
    // radius of 10, the origin lies 10.1 from the scene centre along `point`.
    origin = {sceneCenter[0] + r * (disk.x * t.x + disk.y * b.x) + 1.01 * r * point.x,
              sceneCenter[1] + r * (disk.x * t.y + disk.y * b.y) + 1.01 * r * point.y,
              sceneCenter[2] + r * (disk.x * t.z + disk.y * b.z) + 1.01 * r * point.z};
    direction = {frame.normal.x, frame.normal.y, frame.normal.z};
    weight = Spectral8::splat(float(kPiD));
    return 1.0 / kPiD;
}

// Has to stay equal to the density `sampleEmission` returns, which is the same for every ray.
double IblEmitter::emissionPdf(const double3&, const double3&, const Frame&) const {
    return 1.0 / kPiD;
}

void IblEmitter::hitRadiance(Spectral8&, const ShadingPoint&, const float3&) const {
    // Rays never hit the dome: they leave the scene and ask the environment.
    countAssertion("0");
}

// Reads the texel of the sampled cell without filtering, even in bilinear mode, so the light
// received matches what the cell's probability was built from.
void IblEmitter::sampleRadiance(Spectral8& out, const WavelengthSet& wavelengths,
                                const LightSample& sample) const {
    if (hemispherical && sample.direction.z < 1e-6f) {
        out = Spectral8::splat(0.0f);
        return;
    }
    spectralRadiance(out, wavelengths, texelInCell({sample.uv[0], sample.uv[1]}, sample.element));
}

void IblEmitter::emittedRadiance(Spectral8& out, const WavelengthSet& wavelengths,
                                 const EmitterVertex& vertex, const double3& w) const {
    // Here `w` runs from the dome into the scene, so the sign is the reverse of `sampleRadiance`:
    // light from straight overhead has w.z = -1 and passes, while w.z = 0 is cut off.
    if (hemispherical && w.z > -1e-6) {
        out = Spectral8::splat(0.0f);
        return;
    }
    spectralRadiance(out, wavelengths, texelInCell({vertex.uv[0], vertex.uv[1]}, vertex.element));
}

// The emitter points at a sibling member, so the pointer holds only while this object keeps its
// address; `prepare` sets it again.
Ibl::Ibl() { emitter.map = &map; }

Ibl::~Ibl() { imageNode = korvel_sdk::Node(); }

// Scale and offset are given in percent: 200 becomes 2 and 25 becomes 0.25.
void Ibl::update(TextureCache& cache, const korvel_sdk::Node& environmentNode,
                 const korvel_sdk::Node& imageOverride, EnumTypeIllumination role) {
    node = environmentNode;
    imageNode = imageOverride;

    // A node without these inputs shows the image as it is.
    double scale[2] = {1, 1}, offset[2] = {0, 0};
    korvel_sdk::Mat3 xform = korvel_sdk::Mat3::identity();
    if (node.hasInput(hl::String("scale"))) {
        const korvel_sdk::Vec2 s = node.input("scale").asVec2();
        scale[0] = s[0] * 0.01;
        scale[1] = s[1] * 0.01;
    }
    if (node.hasInput(hl::String("offset"))) {
        const korvel_sdk::Vec2 o = node.input("offset").asVec2();
        offset[0] = o[0] * 0.01;
        offset[1] = o[1] * 0.01;
    }
    if (node.hasInput(hl::String("xform"))) xform = node.input("xform").asMat3();
    map.setMapping(scale, offset, xform);

    // After a failed load the map keeps its former cells, but no image is held, so `imageLight`
    // refuses to offer them.
    if (emitter.loadImage(cache, environmentNode, imageOverride) && emitter.imageChanged) {
        map.create(emitter, role);
        emitter.emitterFlags &= uint16_t(~Emitter::kNoIlluminate);
    }
}

// Reads the sun's zenith cosine and size ratio as they stand, so both must be set before this
// call; later changes do not reach the cooked states.
void Ibl::prepare(Scene& scene) {
    map.radius = float(scene.lighting.sphereRadius);
    // Belongs to the radius above and must change with it, because `cellDensity` divides by an
    // area made from this term.
    map.areaTerm = map.radius * map.radius * 0.006135923151542565f;
    emitter.setProjection(scene.activeCamera);
    emitter.map = &map;
    // A sun attached to the dome gets the colour of a clear sky's.
    cookSkyStates(skyStates, sunElevation(sunCosZenith), 3.0, nullptr, sunSizeRatio);
}

void Ibl::sunRadiance(Spectral8& out, const WavelengthSet& wavelengths, const float3& direction,
                      float scale) const {
    clearSkySunRadiance(skyStates, out, wavelengths, direction, sunDirection, scale);
}

// Both pointers refer to members of this object, which keeps ownership; on failure both are null.
bool Ibl::imageLight(IblSphericalMap*& mapOut, Emitter*& emitterOut) const {
    if (!emitter.image) {
        mapOut = nullptr;
        emitterOut = nullptr;
        return false;
    }
    // The renderer samples through these; they are only read while rendering.
    mapOut = const_cast<IblSphericalMap*>(&map);
    emitterOut = const_cast<IblEmitter*>(&emitter);
    return true;
}

int32_t Ibl::radiance(Spectral8& out, const WavelengthSet& wavelengths, const float3& direction,
                      const float2& filmPosition, EnumTypeIllumination role) const {
    const float3 d = direction;
    return emitter.radianceAt(out, wavelengths, d, filmPosition, role);
}

// Gives -1, not 0, for a cell that light sampling cannot pick, such as one whose texels are all
// darker than the image's mean.
float Ibl::pdf(const EnvironmentPdfQuery& query) const {
    if (query.cell < 0) return -1.0f;
    const float weight = map.cellWeight(uint32_t(query.cell));
    return weight != 0 ? float(map.cellDensity(uint32_t(query.cell), weight)) : -1.0f;
}

}  // namespace hl::korvel
