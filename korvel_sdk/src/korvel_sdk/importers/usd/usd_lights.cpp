// USD disk, rect, distant and sphere lights: colour, intensity and temperature onto the engine's
// light nodes, shared multipliers and hidden render flags, and the half turn about X that takes
// USD's emission along -Z to the engine's.

#include "usd_lights.h"

#include <cmath>
#include <initializer_list>

#include "hl/log.h"
#include "korvel_sdk/importers/import_builders.h"
#include "korvel_sdk/input.h"
#include "usd_context.h"
#include "usd_diagnostics.h"
#include "usd_fragments.h"
#include "usd_helpers.h"
#include "usd_readers.h"

namespace hl::korvel_sdk::importers {

namespace {

constexpr double kPi = 3.141592653589793;

// Stages written by Blender carry intensities a factor of pi below the engine's.
double intensityFactor(const UsdImportContext& context) {
    // An intensity of 10 becomes about 31.4 on a Blender stage and stays 10 on others. Area,
    // sphere, spot and point lights go through this factor; distant lights do not.
    return context.blenderGenerated ? kPi : 1.0;
}

void debugLine(const char* kind, const PrimRead& in) {
    if (usdDebugEnabled())
        hl::logCustomTs("read %s %s (name: %s, usdpath: %s)", kind, in.displayName.buf(),
                        in.name.buf(), in.nodePath.buf());
}

// Callers list the types whose fields they read from the result. hideLight reads renderFlags and
// emitterMaterial reads emitter, so a caller that hands the result to either must ask for that
// type here.
PrimKsaNodes fragmentOf(UsdImportContext& context, const usd::Prim& prim,
                        std::initializer_list<const char*> types) {
    hl::StringVector list;
    for (const char* t : types) list.push_back(t);
    return context.readKsaNodes(prim, list);
}

// A temperature node driving the colour inputs, when the light asks for one; its output, else
// an empty one.
Output temperatureNode(UsdImportContext& context, const PrimRead& in,
                       const UsdLightAttributes& light, std::initializer_list<Input> colors) {
    // Returns before any node is made, so the colour inputs keep the constant the caller has
    // already set on them.
    if (!light.enableColorTemperature) return Output();
    Node t = context.findOrCreateNode("temperature", in.name + "_t", in.displayName);
    t["value"].setReal(light.colorTemperature);
    const Output out = t.output("outColor");
    for (Input color : colors) color.connect(out);
    return out;
}

// Half a turn about the light's X axis, before its own transform.
void flipLight(const Node& container) {
    if (!container) return;
    Input xform = firstStep(container, "xform");
    Mat4 m = xform.asMat4();
    // Negating rows 1 and 2 multiplies by diag(1, -1, -1, 1) on the side that acts first, so the
    // turn happens in the light's own space. Row 3, the translation, is untouched and the light
    // stays where it is. A second call would undo the first, so each path through a reader must
    // flip a container at most once.
    for (int row = 1; row <= 2; ++row)
        for (int col = 0; col < 4; ++col) m(row, col) = -m(row, col);
    xform.setMat4(m);
}

// Flags from the prim's scene text win over the shared ones. Callers build the shared node as an
// argument, so it exists in the scene even when the text's flags are the ones used.
void hideLight(const Node& container, const PrimKsaNodes& ksa, const Node& shared) {
    if (container) container.input("renderFlags").setNode(firstValidNode(ksa.renderFlags, shared));
}

// The emitter on the container of an area or sphere light; none is made when the text gives
// one or the light already inherits an emitter. Returns the emitter made here, else empty.
Node emitterMaterial(UsdImportContext& context, const PrimRead& in, const PrimKsaNodes& ksa,
                     const UsdLightAttributes& record) {
    Node made;
    // With an inherited emitter and none in the text, nothing is made and the container's material
    // input is left unset here, so the inherited one stays in force.
    if (!ksa.emitter && !in.inheritedMaterial.isTypeOf(hl::String("emitter"))) {
        made = context.findOrCreateNode("emitter", in.name + "_mat", in.displayName);
        usd::Vec3f c{{1, 1, 1}};
        tryGetAttr(in.prim.attribute("inputs:color"), c);
        made["color"].setRgba({c[0], c[1], c[2], 1.0});
        // A non-finite intensity was refused when the light's attributes were read.
        float energy = attrOr(in.prim.attribute("inputs:intensity"), 1000.0f);
        if (!std::isfinite(energy)) energy = 1000.0f;
        // The intensity is read again because the fallback here is 1000, not the 1 of
        // readLightAttributes; only the exposure comes from the record, whose intensity already
        // has it multiplied in. With no authored intensity and an exposure of 1, the energy is
        // 1000 * 2 = 2000 watts, or about 6283 on a Blender stage.
        made["energy"].setReal(energy * std::exp2(record.exposure) * intensityFactor(context));
        made["unit"].setString("watts");
    }
    const Node emitter = firstValidNode(ksa.emitter, made);
    if (emitter && in.container) in.container.input("material").setNode(emitter);
    // Only a node made here is returned, not one from the text, so callers wire a colour
    // temperature into their own emitter and leave the text's emitter as written.
    return made;
}

// The slot is a reference into the context, so filling it here is what makes later lights of the
// same import reuse the node.
Node sharedNode(UsdImportContext& context, Node& slot, const char* type, const char* name) {
    if (!slot) slot = context.findOrCreateNode(type, name, "");
    return slot;
}

// Colour, intensity and multiplier, which every light node takes the same way.
void setLight(Node light, const UsdLightAttributes& record, double intensity, Output multiplier) {
    light["color"].setRgba(record.color);
    light["intensity"].setReal(intensity);
    light["multiplier"].connect(multiplier);
}

Node readAreaLight(UsdImportContext& context, const PrimRead& in, bool& existed, bool disk) {
    // Cleared first because a light taken from scene text never reaches findOrCreateNode, which is
    // handed this flag.
    existed = false;
    debugLine(disk ? "disk light" : "rect light", in);
    const PrimKsaNodes ksa = fragmentOf(
        context, in.prim, {"areaLight", "emitter", "texture", "emitterProjector", "renderFlags"});
    // A light from the prim's scene text is returned as it stands: none of the USD light
    // attributes are read or applied over it.
    if (ksa.areaLight) {
        if (ksa.renderFlags) {
            flipLight(in.container);
            if (in.container) in.container.input("renderFlags").setNode(ksa.renderFlags);
            if (ksa.emitter && ksa.texture && ksa.emitterProjector && in.container)
                in.container.input("material").setNode(ksa.emitter);
        }
        return ksa.areaLight;
    }

    const UsdLightAttributes record = readLightAttributes(in.prim);
    Node light = context.findOrCreateNode("areaLight", in.name, in.displayName, &existed);
    setLight(light, record, record.intensity * intensityFactor(context),
             lightsMultiplierOutput(context));
    light["shape"].setString(disk ? "disk" : "rectangle");
    if (disk) {
        // USD gives a disk's radius while the engine's light takes full extents, so a radius of
        // 0.25 becomes a size of 0.5 both ways.
        const double size = 2.0 * attrOr(in.prim.attribute("inputs:radius"), 1.0f);
        light["sizeX"].setReal(size);
        light["sizeY"].setReal(size);
    } else {
        light["sizeX"].setReal(attrOr(in.prim.attribute("inputs:width"), 1.0f));
        light["sizeY"].setReal(attrOr(in.prim.attribute("inputs:height"), 1.0f));
    }
    temperatureNode(context, in, record, {light.input("color")});
    // The temperature has to be wired to the light before this step, since the emitter takes its
    // colour from whatever drives the light's colour input. Without a temperature there is no such
    // output, and the emitter keeps the constant from inputs:color.
    if (Node emitter = emitterMaterial(context, in, ksa, record)) {
        const Output drive = light.input("color").output();
        if (drive) emitter.input("color").connect(drive);
    }
    flipLight(in.container);
    hideLight(in.container, ksa, hiddenLightFlagsNode(context));
    return light;
}

}  // namespace

UsdLightAttributes readLightAttributes(const usd::Prim& prim) {
    UsdLightAttributes r;
    if (!prim.hasAPI("LightAPI")) return r;
    r.intensity = attrOr(prim.attribute("inputs:intensity"), 1.0f);
    // The check comes before the exposure is multiplied in, so the warning shows the authored
    // value and an infinity or NaN does not spread to the product.
    if (!std::isfinite(r.intensity)) {
        hl::logWarning("USD: Light %s has an intensity of %g; the default 1 is used.",
                       prim.path().text().c_str(), double(r.intensity));
        r.intensity = 1.0f;
    }
    r.exposure = attrOr(prim.attribute("inputs:exposure"), 0.0f);
    if (!std::isfinite(r.exposure)) {
        hl::logWarning("USD: Light %s has an exposure of %g; 0 is used.",
                       prim.path().text().c_str(), double(r.exposure));
        r.exposure = 0.0f;
    }
    // An intensity of 500 with an exposure of 1 gives 1000, and an exposure of -1 gives 250.
    // Callers must not apply the exposure to this field again.
    r.intensity *= std::exp2(r.exposure);
    const Rgba c = colorAttrOr(prim.attribute("inputs:color"), Rgba{1, 1, 1, 1});
    // Alpha is fixed at 1, whatever the colour attribute held.
    r.color = {c.r, c.g, c.b, 1.0};
    r.enableColorTemperature = attrOr(prim.attribute("inputs:enableColorTemperature"), false);
    r.colorTemperature = attrOr(prim.attribute("inputs:colorTemperature"), 6500.0f);
    return r;
}

UsdShapingAttributes readShapingAttributes(const usd::Prim& prim) {
    UsdShapingAttributes r;
    if (!prim.hasAPI("ShapingAPI")) return r;
    r.hasShapingApi = true;
    // An unauthored angle reads as 0 once the API is applied, not as the struct's 90, and
    // readUsdSphereLight turns a zero cone into a point light.
    r.coneAngle = attrOr(prim.attribute("inputs:shaping:cone:angle"), 0.0f);
    r.coneSoftness = attrOr(prim.attribute("inputs:shaping:cone:softness"), 0.0f);
    return r;
}

Output lightsMultiplierOutput(UsdImportContext& context) {
    // The cached output doubles as the "already made" mark, so value and max are written once per
    // import and every later light connects to the same number.
    if (!context.lightsMultiplier) {
        Node n = context.findOrCreateNode("number", "lightsMultiplier", "");
        // Follows the stage's scale: 0.01 metres per unit gives 1 with a maximum of 1000, and 1
        // metre per unit gives 100 with a maximum of 100000. A Blender stage ignores the scale and
        // takes the fixed pair below.
        double value = 100.0 * context.metersPerUnit, max = 1000.0 * value;
        if (context.blenderGenerated) {
            value = 200.0;
            max = 200000.0;
        }
        n["value"].setReal(value);
        n["max"].setReal(max);
        context.lightsMultiplier = n.output("outValue");
    }
    return context.lightsMultiplier;
}

Output directionalLightsMultiplierOutput(UsdImportContext& context) {
    if (!context.directionalLightsMultiplier) {
        Node n = context.findOrCreateNode("number", "directionalLightsMultiplier", "");
        // A separate number from the one for the other lights, so distant lights can be scaled
        // alone; it depends neither on the stage's scale nor on Blender.
        n["value"].setReal(0.5);
        n["max"].setReal(500.0);
        context.directionalLightsMultiplier = n.output("outValue");
    }
    return context.directionalLightsMultiplier;
}

Node hiddenLightFlagsNode(UsdImportContext& context) {
    // Must be taken before sharedNode, which fills the slot; asked afterwards it would be false
    // every time and the flags would never be cleared.
    const bool made = !context.hiddenLightFlags;
    Node n = sharedNode(context, context.hiddenLightFlags, "renderFlags", "hiddenLightFlags");
    if (made)
        for (const char* flag :
             {"visibleToCamera", "visibleInReflection", "visibleInRefraction", "visibleToIndirect"})
            n[flag].setBool(false);
    return n;
}

Node hiddenSphereLightFlagsNode(UsdImportContext& context) {
    const bool made = !context.hiddenSphereLightFlags;
    Node n = sharedNode(context, context.hiddenSphereLightFlags, "renderFlags",
                        "hiddenSphereLightFlags");
    if (made)
        for (const char* flag : {"visibleToCamera", "visibleInReflection", "visibleInRefraction"})
            n[flag].setBool(false);
    return n;
}

Node readUsdDiskLight(UsdImportContext& context, const PrimRead& in, bool& existed) {
    return readAreaLight(context, in, existed, true);
}

Node readUsdRectLight(UsdImportContext& context, const PrimRead& in, bool& existed) {
    return readAreaLight(context, in, existed, false);
}

Node readUsdDistantLight(UsdImportContext& context, const PrimRead& in, bool& existed) {
    existed = false;
    debugLine("distant light", in);
    const PrimKsaNodes ksa = fragmentOf(context, in.prim, {"directionalLight", "renderFlags"});
    Node light = ksa.directionalLight;
    if (!light) {
        const UsdLightAttributes record = readLightAttributes(in.prim);
        light = context.findOrCreateNode("directionalLight", in.name, in.displayName, &existed);
        // Intensities of 100 or more come down by tens into [10, 100); any finite float does
        // within 40 steps.
        float intensity = record.intensity;
        // For example 5000 goes to 500 and then 50, while 99 is left as it is.
        for (int i = 0; i < 64 && intensity >= 100.0f; ++i) intensity *= 0.1f;
        setLight(light, record, intensity, directionalLightsMultiplierOutput(context));
        light["size"].setReal(attrOr(in.prim.attribute("inputs:angle"), 0.53f));
        temperatureNode(context, in, record, {light.input("color")});
    }
    // The flip and the flags act on the container, so they apply to a light from scene text as
    // well as to one made above.
    flipLight(in.container);
    hideLight(in.container, ksa, hiddenLightFlagsNode(context));
    return light;
}

Node readUsdSphereLight(UsdImportContext& context, const PrimRead& in, bool& existed) {
    existed = false;
    debugLine("sphere light", in);
    const UsdLightAttributes record = readLightAttributes(in.prim);
    const UsdShapingAttributes shaping = readShapingAttributes(in.prim);
    const bool treatAsPoint = attrOr(in.prim.attribute("treatAsPoint"), false);

    // Three outcomes follow: a sphere with an emitter when the light is neither a point nor
    // shaped, a spot light when the cone is usable, and a point light for the rest. treatAsPoint
    // only rules out the first, so a shaped light with it set can still become a spot.
    if (!treatAsPoint && !shaping.hasShapingApi) {
        // Seen and lit as a glowing sphere.
        Node sphere = context.findOrCreateNode("sphere", in.name, in.displayName, &existed);
        sphere["radius"].setReal(attrOr(in.prim.attribute("inputs:radius"), 0.5f));
        const PrimKsaNodes ksa = fragmentOf(context, in.prim, {"emitter", "renderFlags"});
        // There is no light node here, so the temperature drives the emitter's colour directly.
        // The container is not flipped, as a sphere emits alike in all directions.
        if (Node emitter = emitterMaterial(context, in, ksa, record))
            temperatureNode(context, in, record, {emitter.input("color")});
        hideLight(in.container, ksa, hiddenSphereLightFlagsNode(context));
        return sphere;
    }

    const double intensity = record.intensity * intensityFactor(context);
    const float cone = shaping.coneAngle;
    // A cone of 0 or of exactly 180 degrees is no cone to aim, so such a light falls through to
    // the point light.
    if (shaping.hasShapingApi && std::fabs(cone) >= 1e-5f && cone != 180.0f) {
        const PrimKsaNodes ksa = fragmentOf(context, in.prim, {"spotLight", "renderFlags"});
        Node light = ksa.spotLight;
        if (!light) {
            light = context.findOrCreateNode("spotLight", in.name, in.displayName, &existed);
            setLight(light, record, intensity, lightsMultiplierOutput(context));
            light["radius"].setReal(0.0);
            // USD measures the cone from its axis and the engine takes the full opening, so an
            // angle of 30 becomes an aperture of 60.
            light["aperture"].setReal(2.0 * cone);
            light["penumbra"].setReal(-15.0 * shaping.coneSoftness);
            temperatureNode(context, in, record, {light.input("color")});
        }
        flipLight(in.container);
        hideLight(in.container, ksa, hiddenLightFlagsNode(context));
        return light;
    }

    const PrimKsaNodes ksa = fragmentOf(context, in.prim, {"pointLight", "renderFlags"});
    Node light = ksa.pointLight;
    if (!light) {
        light = context.findOrCreateNode("pointLight", in.name, in.displayName, &existed);
        setLight(light, record, intensity, lightsMultiplierOutput(context));
        temperatureNode(context, in, record, {light.input("color")});
    }
    // No flip, since a point light has no direction to turn.
    hideLight(in.container, ksa, hiddenLightFlagsNode(context));
    return light;
}

}  // namespace hl::korvel_sdk::importers
