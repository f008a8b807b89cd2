// The hidden network of each quick-material kind, and the gem presets. Every write is one of
// four: set (a connection stays), set and disconnect, set and connect like a quick input, or a
// mirror of a quick input (its own value and its connection).
#include <atomic>
#include <cmath>
#include <mutex>

#include "korvel_sdk/output.h"
#include "quick_material.h"

namespace hl::korvel_nodes {

namespace {

using S = hl::String;

// Raised inside the initializer of gemTable's static, so it counts builds and not calls. It is
// atomic so that gemTableBuilds can read it while another thread builds the table.
std::atomic<uint64_t> g_gemTableBuilds{0};

template <class T>
void setDisconnected(Input in, T value) {
    in = value;
    // Assigning leaves a connection in place, and hidden nodes are found again by later Preps, so
    // an old connection would go on driving the input without this.
    in.disconnect();
}

/// Set to value, then driven by whatever drives like (disconnected when nothing does).
template <class T>
void setConnectedLike(Input in, T value, const Input& like) {
    in = value;
    // Once connected, the output drives the input as it is. Any scaling the caller put into value
    // counts only while like is unconnected.
    in.connect(like.output());
}

/// The blend's first two elements; a stored scene's further elements stay as they are.
Input blendElements(Node& blend) {
    Input materials = blend["materials"];
    // Callers index elements 0 and 1 straight away, so both must exist first.
    growArray(materials, 2);
    return materials;
}

// Mixes a subsurface element, weighted by translucence, with an opaque base at weight 100. A
// translucence of 0.3 gives weights 30 and 100. The top node is a blendMaterial, so handOver later
// passes opacity and normal to the two elements instead of the blend.
Node plasticOrCeramic(const QuickNetworkInputs& q, bool ceramic) {
    Node blend = q.hidden("", "blendMaterial");
    // Comes before the kind's own writes, so that where both touch an input the value chosen below
    // stands. The other kinds keep the same order.
    copyMatchingInputs(q.node, blend);
    Node sss = q.hidden("_sss", "subsurface");
    Node base = q.hidden("_base", ceramic ? "conductor" : "orenNayar");
    Node coat = q.hidden("_layer", "layer");
    // Not limited, unlike q.transl: a translucence of 2 gives a plastic scale of 20 while the
    // first weight stops at 100.
    const double translRead = q.translucence.asReal(true, nullptr);

    blend["mixing"] = "unordered";
    Input materials = blendElements(blend);
    Input first = materials.input(uint64_t(0));
    Input second = materials.input(uint64_t(1));
    first.input("material") = sss;
    setDisconnected(first.input("opacity"), q.transl * 100);
    second.input("material") = base;
    setDisconnected(second.input("opacity"), 100.0);
    // Specularity 0 to 1 spans 1.2 to 1.45 for plastic and 1.2 to 1.5 for ceramic; 0.5 gives 1.325
    // and 1.35.
    setDisconnected(coat["ior"], q.spec * (ceramic ? 0.3 : 0.25) + 1.2);
    setConnectedLike(coat["roughness"], q.rough * 0.5, q.roughness);
    base["layer"] = coat;
    mirrorInput(base["reflectance"], q.color);
    if (ceramic)
        setDisconnected(base["roughness"], 90.0);
    else
        setDisconnected(base["gd"], 50.0);
    // The same layer node covers both elements, so a change to its ior or roughness shows on both.
    sss["layer"] = coat;
    mirrorInput(sss["color"], q.color);
    mirrorInput(sss["radius"], q.color);
    // The scale takes translucence as read; only the weights and anisotropy use the limited one.
    setDisconnected(sss["scale"], translRead * (ceramic ? 0.5 : 10.0));
    // For plastic this runs from 1 at no translucence to -1 at full, with 0.25 giving 0.5. The
    // limited q.transl keeps it within [-1, 1].
    setDisconnected(sss["anisotropy"], ceramic ? -0.5 : 1 - 2 * q.transl);
    return blend;
}

Node metal(const QuickNetworkInputs& q) {
    Node conductor = q.hidden("", "conductor");
    copyMatchingInputs(q.node, conductor);
    conductor["layer"].set(q.topcoat);
    mirrorInput(conductor["reflectance"], q.color);
    // Mirrors the quick input itself, so the [0, 100] limit held in q.rough does not apply here.
    mirrorInput(conductor["roughness"], q.roughness);
    mirrorInput(conductor["anisotropy"], q.node["metalAnisotropy"]);
    mirrorInput(conductor["rotation"], q.node["metalRotation"]);
    return conductor;
}

Node glass(const QuickNetworkInputs& q) {
    Node dielectric = q.hidden("", "dielectric");
    copyMatchingInputs(q.node, dielectric);
    const Input depth = q.node["glassDepth"];
    // Depth passes unscaled and may stay connected, whereas liquid multiplies its depth and keeps
    // only the value.
    setConnectedLike(dielectric["depth"], depth.asReal(false), depth);
    mirrorInput(dielectric["transmittance"], q.color);
    mirrorInput(dielectric["ior"], q.node["glassIor"]);
    mirrorInput(dielectric["roughness"], q.roughness);
    return dielectric;
}

Node gem(const QuickNetworkInputs& q) {
    Node dielectric = q.hidden("", "dielectric");
    copyMatchingInputs(q.node, dielectric);
    setDisconnected(dielectric["roughness"], 0.0);
    setDisconnected(dielectric["depth"], 0.2);
    setDisconnected(dielectric["dispersion"], true);
    setDisconnected(dielectric["abbe"], 40.0);
    setDisconnected(dielectric["autoBoolean"], true);
    // Table keys are lower case, so "Ruby" finds "ruby". A name not in the table falls through to
    // the node's own gemIor and colour.
    const S g = q.node["gemType"].asString(false).toLower(true);
    const QuickMaterialTable& table = gemTable();
    if (table.contains(g)) {
        const QuickMaterialType* row = quickMaterialType(table, g);
        // Every gem type shares this dielectric. Changing from diamond to ruby must cut the link
        // to the complexIor node, or the old ior would keep driving it.
        setDisconnected(dielectric["ior"], row->ior);
        setDisconnected(dielectric["transmittance"], row->transmittance);
        // Two gems take their ior from measured tables.
        const bool sapphire = g == "sapphire";
        if (g == "diamond" || sapphire) {
            Node complex = q.hidden("_ior", "complexIor");
            complex["type"] = g;
            // Written for both gems because they share the "_ior" node; a diamond after a sapphire
            // has to reset it to false.
            complex["ignoreK"] = sapphire;
            // Must follow the setDisconnected on ior above, which would otherwise cut this
            // connection again.
            dielectric["ior"].connect(complex.findOutput(S("outAverage")));
        }
        return dielectric;
    }
    mirrorInput(dielectric["ior"], q.node["gemIor"]);
    mirrorInput(dielectric["transmittance"], q.color);
    return dielectric;
}

/// The colour as a faint tint: its saturation scaled, its value lifted towards white.
Rgba tint(const Input& color, double saturation, double valueScale) {
    hl::math::HsvT<double> hsv = rgbToHsv(color.asRgba(false));
    hsv.s *= saturation;
    // A value in [0, 1] lands in [1 - valueScale, 1]: with 0.1, a value of 0.5 becomes 0.95 and
    // black becomes 0.9.
    hsv.v = hsv.v * valueScale + (1 - valueScale);
    return hsvToRgba(hsv);
}

Node archGlass(const QuickNetworkInputs& q) {
    const Input filmWeight = q.node["archGlassFilmWeight"];
    const Input ior = q.node["archGlassIor"];
    const double w = filmWeight.asReal(false);
    // Without a film the sheet alone is the top node; otherwise a blend puts a conductor coating
    // before it. Both branches use the same "_sheet" node, so changing the weight does not create
    // a second one.
    if (std::abs(w) < 1e-12) {
        Node sheet = q.hidden("_sheet", "sheet");
        copyMatchingInputs(q.node, sheet);
        setDisconnected(sheet["transmittance"], tint(q.color, 0.3, 0.1));
        mirrorInput(sheet["ior"], ior);
        setDisconnected(sheet["roughness"], 0.0);
        return sheet;
    }
    Node blend = q.hidden("_blend", "blendMaterial");
    copyMatchingInputs(q.node, blend);
    Node sheet = q.hidden("_sheet", "sheet");
    Node coating = q.hidden("_coating", "conductor");
    blend["mixing"] = "unordered";
    Input materials = blendElements(blend);
    Input first = materials.input(uint64_t(0));
    first.input("material") = coating;
    materials.input(uint64_t(1)).input("material") = sheet;
    // A film weight of 1 gives an opacity of 75, and 0.4 gives 30.
    setConnectedLike(first.input("opacity"), w * 75, filmWeight);
    setDisconnected(coating["roughness"], 0.0);
    mirrorInput(coating["reflectance"], q.node["archGlassFilmColor"]);
    setDisconnected(sheet["transmittance"], tint(q.color, 0.2, 0.05));
    mirrorInput(sheet["ior"], ior);
    return blend;
}

Node liquid(const QuickNetworkInputs& q) {
    Node dielectric = q.hidden("", "dielectric");
    copyMatchingInputs(q.node, dielectric);
    // Decimetres to the dielectric's centimetres.
    setDisconnected(dielectric["depth"], q.node["liquidDepth"].asReal(false) * 10);
    mirrorInput(dielectric["transmittance"], q.color);
    mirrorInput(dielectric["ior"], q.node["liquidIor"]);
    setDisconnected(dielectric["roughness"], 0.0);
    return dielectric;
}

Node emitter(const QuickNetworkInputs& q) {
    Node light = q.hidden("", "emitter");
    copyMatchingInputs(q.node, light);
    mirrorInput(light["color"], q.color);
    Input unit = light["unit"];
    unit.set(q.node["emitterUnit"]);
    // Comes after the set, so that unit keeps a plain value whatever the set brought along.
    unit.disconnect();
    mirrorInput(light["energy"], q.node["emitterEnergy"]);
    return light;
}

Node leaf(const QuickNetworkInputs& q) {
    Node sheet = q.hidden("", "sheet");
    copyMatchingInputs(q.node, sheet);
    Node scattering = q.hidden("_scattering", "scattering");
    Node cm = q.hidden("_cm", "rgbXform");
    sheet["scattering"] = scattering;
    // The value as the previous Prep left it; the connection below is what renders.
    const Output cmColor = cm.output("outColor");
    // Read before the three mirrors below change the inputs of cm.
    const Rgba c = cmColor.asRgba();
    mirrorInput(cm["map"], q.color);
    mirrorInput(cm["hue"], q.node["leafHue"]);
    mirrorInput(cm["saturation"], q.node["leafSaturation"]);
    // Specularity 0 to 1 maps to 1.05 to 1.5, so 0.5 gives 1.275.
    setDisconnected(sheet["ior"], q.spec * 0.45 + 1.05);
    setConnectedLike(sheet["roughness"], q.roughness.asReal(true, nullptr), q.roughness);
    // A fixed grey; the leaf's colour enters through cm and the scattering node instead.
    setDisconnected(sheet["transmittance"], Rgba{0.8, 0.8, 0.8, 1});
    Input color = scattering["color"];
    color = c;
    color.connect(cmColor);
    scattering["albedo"] = 1.0;
    // Translucence 0, 0.5 and 1 give -0.15, 0 and 0.15. The unlimited value is used, so 2 gives
    // 0.45.
    setDisconnected(scattering["anisotropy"], q.translucence.asReal(true, nullptr) * 0.3 - 0.15);
    return sheet;
}

Node diffuse(const QuickNetworkInputs& q) {
    Node surface = q.hidden("", "orenNayar");
    copyMatchingInputs(q.node, surface);
    surface["layer"].set(q.topcoat);
    mirrorInput(surface["reflectance"], q.color);
    return surface;
}

}  // namespace

Node buildQuickNetwork(const QuickNetworkInputs& q) {
    const S& k = q.kind;
    if (k == "plastic") return plasticOrCeramic(q, false);
    if (k == "ceramic") return plasticOrCeramic(q, true);
    if (k == "metal") return metal(q);
    if (k == "glass") return glass(q);
    if (k == "gem") return gem(q);
    if (k == "archGlass") return archGlass(q);
    if (k == "liquid") return liquid(q);
    if (k == "emitter") return emitter(q);
    if (k == "leaf") return leaf(q);
    // Any kind not matched above also becomes diffuse, though its hidden nodes are still named
    // after the kind as given.
    return diffuse(q);
}

// Built on the first call; the language makes concurrent first callers wait for that one build.
// The reference stays valid for later calls, so gem can hold a row without copying it.
const QuickMaterialTable& gemTable() {
    static const QuickMaterialTable table = [] {
        struct Row {
            const char* name;
            QuickMaterialType preset;
        };
        static constexpr Row kRows[] = {
            {"amber", {1.546, {1, 0.2086, 0, 1}}},
            {"amethyst", {1.544, {0.305, 0.1878, 0.4678, 1}}},
            {"aquamarine", {1.577, {0.1329, 0.6105, 0.402, 1}}},
            {"diamond", {2.42, {1, 1, 1, 1}}},
            {"emerald", {1.576, {0.0802, 0.5776, 0.1878, 1}}},
            {"ruby", {1.76, {0.7454, 0.0056, 0.1144, 1}}},
            {"sapphire", {1.76, {0.0048, 0.0844, 0.491, 1}}},
        };
        QuickMaterialTable built;
        for (const Row& row : kRows) built.set(S(row.name), row.preset);
        g_gemTableBuilds.fetch_add(1);
        return built;
    }();
    return table;
}

// 0 until gemTable is first called, and 1 after that.
uint64_t gemTableBuilds() { return g_gemTableBuilds.load(); }

}  // namespace hl::korvel_nodes
