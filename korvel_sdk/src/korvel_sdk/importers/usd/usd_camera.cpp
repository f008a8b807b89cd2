// USD cameras: the film back and lens in tenths of a scene unit become millimetres, the render
// settings give resolution and fit, and a few engine attributes on the prim are honoured.

#include "usd_camera.h"

#include <cmath>
#include <string>

#include "hl/log.h"
#include "korvel_sdk/importers/import_builders.h"
#include "korvel_sdk/input.h"
#include "korvel_sdk/usd/camera_record.h"
#include "korvel_sdk/usd/xform_cache.h"
#include "usd_context.h"
#include "usd_diagnostics.h"
#include "usd_helpers.h"
#include "usd_readers.h"

namespace hl::korvel_sdk::importers {

namespace {

// Initial values stand for attributes the prim does not author. The shutter, iso and ev numbers
// appear again as fallbacks in readUsdCamera, so a change here needs the same change there.
struct EngineAttributes {
    int32_t resolution[2] = {800, 600};
    float shutter = 522.45f;
    float iso = 100.0f;
    float ev = 14.0f;
    hl::String exposureMode = hl::String("both");
};

// A failed read is logged and the import goes on; the values that end up zero are replaced later
// in readUsdCamera.
template <class T>
void readEngineValue(const usd::Attribute& attribute, T& out, const char* failure) {
    if (!tryGetAttr(attribute, out)) hl::logError("USD: %s", failure);
}

// Engine values authored on the camera prim, by name or as the last part of a namespaced name;
// a later match overwrites an earlier one.
EngineAttributes readEngineAttributes(const usd::Prim& prim, bool debug) {
    EngineAttributes e;
    for (const usd::Attribute& attribute : prim.attributes()) {
        const hl::String name = objectName(attribute).trim();
        if (name.isEmpty()) continue;
        if (debug) hl::logCustomTs("found attr %s", name.buf());
        if (nameMatches(name, "resolution")) {
            // Read into a local first, so a failed read leaves the earlier resolution in place.
            usd::Vec2i value;
            if (tryGetAttr(attribute, value)) {
                e.resolution[0] = value[0];
                e.resolution[1] = value[1];
            } else {
                hl::logError("USD: %s", "Failed to get resolution, expected int2.");
            }
        }
        if (nameMatches(name, "shutter"))
            readEngineValue(attribute, e.shutter, "Failed to get shutter, expected float.");
        if (nameMatches(name, "iso"))
            readEngineValue(attribute, e.iso, "Failed to get iso, expected float.");
        if (nameMatches(name, "ev"))
            readEngineValue(attribute, e.ev, "Failed to get ev, expected float.");
        if (nameMatches(name, "exposureMode")) {
            usd::Token token;
            if (!tryGetAttr(attribute, token)) {
                hl::logError("USD: %s", "Failed to get exposureMode, expected token.");
                continue;
            }
            // Trimmed and lower-cased before the comparison, so " Shutter " counts as "shutter";
            // an unknown word becomes "both" with a warning that quotes the authored text.
            hl::String mode = hl::String(token.text.c_str()).trim().toLower(true);
            if (mode != "aperture" && mode != "shutter" && mode != "both" && mode != "manual") {
                hl::logWarning("USD: Found invalid exposureMode '%s', will use default of 'both'.",
                               token.text.c_str());
                mode = "both";
            }
            e.exposureMode = mode;
        }
    }
    return e;
}

// A value that is not finite is taken as missing.
float finiteOr0(float v) { return std::isfinite(v) ? v : 0.0f; }

// A film size that is negative or not finite is taken as missing (0, so that the default
// applies), with a warning: nothing sensible is made of it.
float usableAperture(float v, const char* which, const hl::String& nodePath) {
    // Zero passes without a warning and gets its default later, while -36 is reported first and
    // then ends at the same default.
    if (std::isfinite(v) && v >= 0.0f) return v;
    hl::logWarning("USD: Camera %s has a %s aperture of %g; the default is used.", nodePath.buf(),
                   which, double(v));
    return 0.0f;
}

// The power of ten that brings a vertical aperture into [5, 500] millimetres. Any positive
// float gets there within 40 steps; the bound keeps a value that never does from looping.
double apertureScale(double verticalAperture) {
    // At most one of the two loops changes the scale: a value brought down by tens stops above 50,
    // so it never needs raising. For example 2400 gives 0.1 and 0.24 gives 100. The caller
    // replaces a zero aperture before this, since no power of ten would bring zero into range.
    double s = 1.0;
    for (int i = 0; i < 64 && verticalAperture * s > 500.0; ++i) s *= 0.1;
    for (int i = 0; i < 64 && verticalAperture * s < 5.0; ++i) s *= 10.0;
    return s;
}

// Pairs an aspect ratio policy token of the USD render settings with the sensor's filmFit value.
struct Conform {
    const char* policy;
    const char* filmFit;
};

// A policy that is not listed leaves filmFit at "fill". The last entry has the same fit, but its
// policy also changes the pixel aspect in readUsdCamera.
constexpr Conform kConformPolicies[] = {{"expandAperture", "fill"},
                                        {"cropAperture", "overscan"},
                                        {"adjustApertureWidth", "horizontal"},
                                        {"adjustApertureHeight", "vertical"},
                                        {"adjustPixelAspectRatio", "fill"}};

// The node already plugged into the camera's input wins, whatever its name, so a camera found in
// the scene keeps its own lens and sensor. Otherwise one is found or made by name and plugged in.
Node lensOrSensor(UsdImportContext& context, Node camera, const char* input, const char* type,
                  const hl::String& name, const hl::String& displayName) {
    Input slot = camera.input(input);
    Node node = slot.asNode();
    if (node) return node;
    node = context.findOrCreateNode(type, name, displayName);
    slot.setNode(node);
    return node;
}

}  // namespace

Node readUsdCamera(UsdImportContext& context, const PrimRead& in, bool& existed) {
    existed = false;
    const usd::Prim& prim = in.prim;
    if (!prim.isValid()) return Node();
    const bool debug = usdDebugEnabled();
    if (debug)
        hl::logCustomTs("read camera %s (name: %s, usdpath: %s)", in.displayName.buf(),
                        in.name.buf(), in.nodePath.buf());
    const hl::String& n = in.name;
    const hl::String& d = in.displayName;

    // A camera from the prim's own text skips the whole conversion below, and `existed` stays
    // false. It still gets the two xforms and is still registered in the context.
    Node camera = context.nodeFromKsa(prim, "camera");
    if (!camera) {
        camera = context.findOrCreateNode("camera", n, d, &existed);
        Node lens = lensOrSensor(context, camera, "lens", "thinLens", n + "_lens", d + " lens");
        Node sensor =
            lensOrSensor(context, camera, "sensor", "sensor", n + "_sensor", d + " sensor");
        // The parent of focalLen is kept so that focusDist and fStop are later written to the same
        // step as the focal length.
        Input step = firstStep(lens, "focalLen").parent();

        usd::XformCache localCache;
        // The import's shared cache is used when there is one; the local one serves just this
        // call.
        usd::CameraRecord r =
            usd::cameraRecord(prim, context.xformCache ? *context.xformCache : localCache);
        // This must come before the defaults: a NaN would fail the "close to zero" test there and
        // stay, whereas 0 is replaced.
        r.focalLength = finiteOr0(r.focalLength);
        r.focusDistance = finiteOr0(r.focusDistance);
        r.fStop = finiteOr0(r.fStop);
        r.horizontalAperture = usableAperture(r.horizontalAperture, "horizontal", in.nodePath);
        r.verticalAperture = usableAperture(r.verticalAperture, "vertical", in.nodePath);
        EngineAttributes e = readEngineAttributes(prim, debug);

        // Defaults for what is missing or zero.
        for (int32_t& c : e.resolution) c = std::max(c, int32_t(32));
        auto orDefault = [](float& v, float fallback) {
            if (std::fabs(v) < 1e-5f) v = fallback;
        };
        orDefault(e.shutter, 522.45f);
        orDefault(e.iso, 100.0f);
        orDefault(e.ev, 14.0f);
        orDefault(r.focalLength, 42.0f);
        orDefault(r.fStop, 22.0f);
        orDefault(r.horizontalAperture, 36.0f);
        orDefault(r.verticalAperture, 36.0f);
        double focus = r.focusDistance;
        // Without a focus distance the camera focuses on the origin of the space its transform
        // leads to: the length of the translation row, so (3, 4, 0) gives 5. A camera at that
        // origin gets 10.
        if (std::fabs(r.focusDistance) < 1e-5f) {
            const Mat4& m = r.transform;
            focus = std::sqrt(m(3, 0) * m(3, 0) + m(3, 1) * m(3, 1) + m(3, 2) * m(3, 2));
            if (focus < 1e-5) focus = 10.0;
        }

        // A power of ten brings the vertical aperture into [5, 500] millimetres; the field of
        // view stays.
        const double s = apertureScale(r.verticalAperture);
        const double ha = r.horizontalAperture * s, va = r.verticalAperture * s;
        const double ho = r.horizontalApertureOffset * s, vo = r.verticalApertureOffset * s;
        double f = r.focalLength * s;
        double dist = focus * context.metersPerUnit;

        const double aspect = ha / va;
        const double kx = aspect > 1 ? 1.0 : 1.0 / aspect;
        const double ky = aspect > 1 ? aspect : 1.0;
        // Offsets become percentages of their film side, so the scale cancels out: with a 36 by 24
        // film, a horizontal offset of 3.6 gives a shift of 10.
        const Vec2 shift{100.0 * (ho / ha) * kx, 100.0 * (vo / va) * ky};
        double resX = e.resolution[0] > 32 ? double(e.resolution[0]) : 800.0 * kx;
        double resY = e.resolution[1] > 32 ? double(e.resolution[1]) : 800.0 * ky;

        // These values hold when there are no render settings, or when their resolution is not at
        // least 1 by 1.
        hl::String filmFit("fill");
        double pixelAspect = 1.0;
        bool pinhole = false;
        const usd::RenderSettings& settings = context.renderSettings;
        if (settings.isValid()) {
            const usd::Vec2i res = attrOr(settings.resolutionAttr(), usd::Vec2i{{0, 0}});
            const usd::Token policy = attrOr(settings.aspectRatioConformPolicyAttr(), usd::Token());
            // The schema stores a float; a double is taken as well.
            double readAspect = attrOr(settings.pixelAspectRatioAttr(), -1.0);
            if (readAspect == -1.0)
                readAspect = double(attrOr(settings.pixelAspectRatioAttr(), 1.0f));
            // Taken from valid settings even when their resolution is unusable, unlike the fit and
            // the pixel aspect.
            pinhole = attrOr(settings.disableDepthOfFieldAttr(), false);
            if (res[0] >= 1 && res[1] >= 1) {
                // The render settings win over the resolution authored on the camera prim.
                resX = res[0];
                resY = res[1];
                pixelAspect = readAspect;
                for (const Conform& c : kConformPolicies)
                    if (policy.text == c.policy) filmFit = c.filmFit;
                if (policy.text == "adjustPixelAspectRatio") {
                    const double ratio = std::max(resX / resY, 0.001);
                    if (ratio != aspect) pixelAspect = 1.0 / (ratio * aspect);
                }
            }
        }

        // Final guards.
        const double sizeX = ha < 1e-5 ? 36.0 : ha, sizeY = va < 1e-5 ? 36.0 : va;
        if (resX < 1e-12) resX = 640;
        if (resY < 1e-12) resY = 640;
        // Raises small resolutions from the render settings too: 16 by 16 becomes 32 by 32.
        resX = std::max(resX, 32.0);
        resY = std::max(resY, 32.0);
        double iso = e.iso < 1e-5f ? 100.0 : e.iso;
        if (pixelAspect < 1e-12) pixelAspect = 1.0;
        // Catches negative lengths, which the earlier defaults let through because they test the
        // absolute value.
        if (f < 1e-5) f = 42.0;
        if (dist < 1e-5) dist = 10.0;
        const double fStop = r.fStop < 1e-5f ? 22.0 : r.fStop;

        // From here on the values are written whether the camera is new or was found in the scene,
        // so a repeated import overwrites them.
        camera["pinhole"].setBool(pinhole);
        camera["projection"].setString(r.projection == usd::CameraRecord::Projection::Orthographic
                                           ? "parallel"
                                           : "perspective");
        camera["exposureMode"].setString(e.exposureMode);
        camera["ev"].setReal(e.ev);
        camera["shutter"].setReal(e.shutter);
        camera["resolution"].setVec2({resX, resY});
        sensor["size"].setVec2({sizeX, sizeY});
        sensor["iso"].setReal(iso);
        sensor["filmFit"].setString(filmFit);
        sensor["pixelAspect"].setReal(pixelAspect);
        lens["shift"].setVec2(shift);
        step.input("focalLen").setReal(f);
        step.input("focusDist").setReal(dist);
        step.input("fStop").setReal(fStop);
    }

    // The USD camera looks down -Z with +Y up: half a turn about X.
    Node local = context.findOrCreateNode("xform", n + "_local", d + "_local");
    Node orient = context.findOrCreateNode("xform", n + "_orient", d + "_orient");
    // The diagonal (1, -1, -1) turns the view direction (0, 0, -1) into (0, 0, 1) and +Y into -Y.
    // Two sign changes make a rotation, not a mirror.
    Mat4 flip = Mat4::identity();
    flip(1, 1) = -1;
    flip(2, 2) = -1;
    firstStep(orient, "xform").setMat4(flip);
    // The chain is "_orient", then "_local", then the camera; the walk links the returned top node
    // under the prim's container.
    camera.parentTo(local);
    local.parentTo(orient);

    // A merge leaves the scene's own render camera alone. Otherwise a path matches with or without
    // the root id in front: with root "r", both "/cam" and "cam" match "r/cam". When several
    // cameras match, the one read last stays.
    if (!context.mergeRead) {
        for (const hl::String& path : context.cameraPaths) {
            if (in.nodePath == path || in.nodePath == context.rootId + path ||
                in.nodePath == context.rootId + "/" + path)
                context.scene.settings(true)["camera"].setNode(camera);
        }
    }
    // Both lists grow together, so the same index gives a camera and its container.
    context.cameras.push_back(camera);
    context.cameraXforms.push_back(in.container);
    return orient;
}

}  // namespace hl::korvel_sdk::importers
