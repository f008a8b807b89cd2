// The USD dome light as the scene's environment: an image dome when its texture resolves, else a
// colour dome, turned by the prim's world transform and the stage's up axis.

#include "hl/log.h"
#include "korvel_sdk/input.h"
#include "korvel_sdk/usd/xform_cache.h"
#include "usd_asset_paths.h"
#include "usd_context.h"
#include "usd_diagnostics.h"
#include "usd_lights.h"
#include "usd_readers.h"

namespace hl::korvel_sdk::importers {

namespace {

// The cosine of 90 degrees as double arithmetic gives it, slightly off zero.
constexpr double kCos90 = 6.123233995736766e-17;

// Fills the matrix in index order; callers pass all 16 values.
Mat4 rows(std::initializer_list<double> values) {
    Mat4 m;
    int i = 0;
    for (double v : values) m[i++] = v;
    return m;
}

}  // namespace

// With row vectors the leftmost factor acts first: the quarter turn rz, then the prim's world
// transform, then rx, which takes +Y to +Z on a Y-up stage. Stages flagged as Blender's leave out
// that last turn and put an axis permutation in front instead. With an identity world on a Z-up
// stage the result is rz alone.
Mat3 domeOrientation(const Mat4& world, bool yUp, bool blenderGenerated) {
    const Mat4 rx = rows({1, 0, 0, 0, 0, kCos90, 1, 0, 0, -1, kCos90, 0, 0, 0, 0, 1});
    const Mat4 rz = rows({0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
    const Mat4 by = rows({0, 0, 1, 0, 0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1});
    const Mat4 bz = rows({0, 1, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0, 1});
    Mat4 a = yUp && !blenderGenerated ? rx : Mat4::identity();
    a = world * a;
    a = rz * a;
    if (blenderGenerated) a = yUp ? by * rx * a : bz * a;
    // Just the 3x3 part is kept, so the light's position has no effect.
    Mat3 out;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) out(r, c) = a(r, c);
    return out;
}

Node readUsdDomeLight(UsdImportContext& context, const PrimRead& in, bool& existed) {
    existed = false;
    if (usdDebugEnabled())
        hl::logCustomTs("read dome light %s (name: %s, usdpath: %s)", in.displayName.buf(),
                        in.name.buf(), in.nodePath.buf());
    const UsdLightAttributes record = readLightAttributes(in.prim);
    // A missing attribute gives an empty asset path, and an empty text selects the colour dome
    // below.
    const hl::String texture =
        assetPathText(context, attrOr(in.prim.attribute("inputs:texture:file"), usd::AssetPath()));

    usd::XformCache localCache;
    usd::XformCache& cache = context.xformCache ? *context.xformCache : localCache;
    // Local first, then parent to world: the row-vector order.
    const Mat4 world = cache.localTransformation(in.prim) * cache.parentToWorldTransform(in.prim);

    // Intensities of 100 or more come down by hundreds into [1, 100); any finite float does
    // within 20 steps (a non-finite one was refused when the attributes were read).
    float multiplier = record.intensity;
    // For example 50000 becomes 500 and then 5, while 99 stays as it is.
    for (int i = 0; i < 64 && multiplier >= 100.0f; ++i) multiplier *= 0.01f;

    Node dome;
    if (!texture.isEmpty()) {
        dome = context.findOrCreateNode("imageDome", in.name, in.displayName, &existed);
        dome["multiplier"].setReal(multiplier);
        dome["xform"].setMat3(domeOrientation(world, context.isYUp(), context.blenderGenerated));
        dome.setPath(texture);
    } else {
        dome = context.findOrCreateNode("colorDome", in.name, in.displayName, &existed);
        dome["multiplier"].setReal(multiplier);
        // Zenith and horizon get the same colour, so this dome needs no orientation.
        dome["zenith"].setRgba(record.color);
        dome["horizon"].setRgba(record.color);
        if (record.enableColorTemperature) {
            // One temperature node feeds both inputs, which keeps them equal; the "_t" suffix
            // keeps its name apart from the dome's.
            Node t = context.findOrCreateNode("temperature", in.name + "_t", in.displayName);
            t["value"].setReal(record.colorTemperature);
            dome["zenith"].connect(t.output("outColor"));
            dome["horizon"].connect(t.output("outColor"));
        }
    }
    // A merge keeps the scene's environment; otherwise the dome light read last becomes it.
    if (!context.mergeRead) context.scene.settings(true)["environment"].setNode(dome);
    return dome;
}

}  // namespace hl::korvel_sdk::importers
