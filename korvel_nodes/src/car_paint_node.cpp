// carPaint: a coated coloured conductor, optionally with coated metal flakes beside it in an
// unordered blend; a candy tint in both coats and an orange-peel and scratch bump on the paint.
// The optional texture nodes are made only when their feature is on and stay in the scene after;
// turning a feature off disconnects them from the network.
#include <cmath>
#include <initializer_list>

#include "korvel_sdk/output.h"
#include "smart_node.h"

using namespace hl::korvel_nodes;

namespace {

// Reads the node's controls once, then rewires a small network of hidden nodes from them and preps
// it. Several inputs are first copied from the user-facing input and then set to a scaled value; a
// plain set leaves a connection standing, so that copy-then-set order matters. A feature that is
// off yields an empty Node, whose outputs, when connected, clear the earlier wiring. Prepping the
// blend and its dependencies comes last, once the values and links are in place.
constexpr double kFeatureEpsilon = 1e-12;

// Uses the magnitude, so a negative setting also counts as on.
bool nonZero(double v) { return std::abs(v) >= kFeatureEpsilon; }

// Evaluates a connected input once, with no shading context, so the result is one constant for the
// whole prep.
double through(const Input& input) { return input.asReal(true, nullptr); }

/// A rotation of 45 degrees about z, rows being the images of the axes.
Mat4 quarterTurnHalf() {
    // Sine and cosine of 45 degrees, 1/√2; the x axis lands on (0.707, 0.707, 0) and z keeps its
    // identity row.
    constexpr double k = 0.7071067811865476;
    Mat4 m = Mat4::identity();
    m(0, 0) = k;
    m(0, 1) = k;
    m(1, 0) = -k;
    m(1, 1) = k;
    return m;
}

}  // namespace

bool carPaintPrep(interfaces::INode* node, void* userData) {
    OutNodeInfo* record = beginSmartPrep<OutNodeInfo>(node, userData);
    if (!record) return false;
    const SmartNetwork net(node);
    const Input color = net.input("color");
    const Input candy = net.input("candy");
    const Input metallic = net.input("metallic");
    const Input roughness = net.input("roughness");
    const Input flakes = net.input("flakes");
    const Input peel = net.input("orangePeel");
    const Input scratches = net.input("scratches");

    const double coatRoughness = through(roughness) * 100;
    // Metallic 0 gives 80, 0.5 gives 50 and 1 gives 20.
    const double paintRoughness = (1 - metallic.asReal(false)) * 60 + 20;
    const double candyValue = through(candy);
    const bool candyOn = nonZero(candyValue);
    const double scratchSize = through(scratches.input("size"));
    const double scratchWidth = through(scratches.input("width"));
    double scratchDepth = through(scratches.input("depth"));
    // One zero among the three is enough to switch scratches off.
    const bool scratchesOn = nonZero(scratchSize) && nonZero(scratchWidth) && nonZero(scratchDepth);
    const double flakeStrength = through(flakes.input("strength")) * 100;
    const double flakeSize = through(flakes.input("size")) * 0.5;
    const double flakeDensity = through(flakes.input("density"));
    const double flakeDeviation = through(flakes.input("deviation"));
    const bool flakesOn = nonZero(flakeStrength) && nonZero(flakeSize) && nonZero(flakeDensity) &&
                          nonZero(flakeDeviation);
    const double peelSize = through(peel.input("size")) * 0.05;
    double peelStrength = through(peel.input("strength")) * 0.25;
    const double peelSmoothness = through(peel.input("smoothness"));
    const double peelRandomness = through(peel.input("randomness"));
    const bool peelOn = nonZero(peelSize) && nonZero(peelStrength);

    Node blend = net.hidden("__blend__", "blendMaterial");
    Node flakesMat = net.hidden("__flakesMat__", "conductor");
    Node paintMat = net.hidden("__paintMat__", "conductor");
    Node flakesLayer = net.hidden("__flakesLayer__", "layer");
    Node paintLayer = net.hidden("__paintLayer__", "layer");
    // An off feature holds an empty Node from here on, so inputs of these nodes are written only
    // under the matching flag.
    Node flakesTex = flakesOn ? net.hidden("__flakes__", "flakes") : Node();
    Node peelTex = peelOn ? net.hidden("__orangePeelTex__", "voronoi") : Node();
    Node peelBump = peelOn ? net.hidden("__orangePeelBump__", "bumpMap") : Node();
    Node scratchTex = scratchesOn ? net.hidden("__scratches__", "scratches") : Node();

    copyMatchingInputs(net.node(), blend);

    // The blend is rebuilt each time: the paint, then the flakes when they are on.
    blend["mixing"] = "unordered";
    Input materials = blend["materials"];
    // Drops the slots of an earlier prep; otherwise each prep would add another flakes slot. The
    // list ends with one slot, or two with flakes on.
    materials.clearInputs();
    growArray(materials, 1);
    Input paintSlot = materials.input(uint64_t(0));
    paintSlot.input("material") = paintMat;
    paintSlot.input("opacity") = 100.0;

    Input paintCoatRoughness = paintLayer["roughness"];
    copyInputValue(paintCoatRoughness, roughness);
    // Set after the copy, or the unscaled value would remain: 0.3 becomes 30.
    paintCoatRoughness = coatRoughness;
    Input flakesCoatRoughness = flakesLayer["roughness"];
    // A set alone would leave an old connection driving the roughness, and the flakes' coat is
    // meant to stay at 0.
    flakesCoatRoughness.disconnect();
    flakesCoatRoughness = 0.0;
    paintLayer["ior"] = 1.35;
    flakesLayer["ior"] = 1.35;

    if (flakesOn) {
        Input flakesSlot = materials.appendElement();
        flakesSlot.input("material") = flakesMat;
        Input opacity = flakesSlot.input("opacity");
        copyInputValue(opacity, flakes.input("strength"));
        // Same percent scale as the paint's 100: a strength of 0.4 gives 40.
        opacity = flakeStrength;
    }

    copyInputValue(paintMat["reflectance"], color);
    copyInputValue(flakesMat["reflectance"], color);
    Input paintMetalRoughness = paintMat["roughness"];
    copyInputValue(paintMetalRoughness, metallic);
    paintMetalRoughness = paintRoughness;
    flakesMat["layer"] = flakesLayer;
    flakesMat["roughness"] = 25.0;
    paintMat["layer"] = paintLayer;

    // Runs with flakes off too: the empty Node's outputs then clear the links an earlier prep
    // made.
    flakesMat["normal"] |= flakesTex.output("outNormal");
    flakesMat["opacity"] |= flakesTex.output("outAlpha");

    Input paintNormal = paintMat["normal"];
    if (peelOn) {
        paintNormal |= peelBump.output("outNormal");
        peelBump["map"] |= peelTex.output("outValue");
        // The paint has one normal input, so scratches are chained beneath the peel bump; with
        // scratches off this clears the link.
        peelBump["normal"] |= scratchTex.output("outNormal");
        if (scratchesOn) {
            // Changes the locals before they are written to the nodes further down. A strength
            // input of 1 is 0.25 by now and becomes 0.4375 with scratches, 0.3125 without.
            peelStrength *= 1.75;
            scratchDepth *= 1.5;
        } else {
            peelStrength *= 1.25;
        }
    } else {
        // Bypasses the bump; with both features off the empty output leaves the paint without a
        // normal link.
        paintNormal |= scratchTex.output("outNormal");
    }

    if (candyOn) {
        Node candyRgb = net.hidden("__candyRgb__", "rgbXform");
        Node candyVal = net.hidden("__candyVal__", "scalarOp");
        copyInputValue(candyRgb["map"], color);
        Input exponentBase = candyVal["valueA"];
        copyInputValue(exponentBase, candy);
        candyRgb["brightness"] |= candyVal.output("outValue");
        exponentBase = 0.6;
        // With candy unconnected, brightness is 0.6 raised to the candy value: 1 gives 0.6 and 2
        // gives 0.36, a darker tint.
        candyVal["valueB"] = candyValue;
        candyVal["operation"] = "power";
        const Output tint = candyRgb.output("outColor");
        paintLayer["transmittance"] |= tint;
        flakesLayer["transmittance"] |= tint;
    } else {
        for (Node coat : {paintLayer, flakesLayer}) {
            Input transmittance = coat["transmittance"];
            transmittance = Rgba{1, 1, 1, 1};
            // Without this the candy tint of an earlier prep would still drive the coat; the white
            // set above then means no tint.
            transmittance.disconnect();
        }
    }

    if (flakesOn) {
        for (const char* name : {"size", "density", "deviation"})
            copyInputValue(flakesTex[name], flakes.input(name));
        flakesTex["size"] = flakeSize;
        flakesTex["density"] = flakeDensity;
        flakesTex["variation"] = 0.5;
        flakesTex["deviation"] = flakeDeviation;
        flakesTex["space"] = "world";
    }

    if (peelOn) {
        copyInputValue(peelBump["strength"], peel.input("strength"));
        copyInputValue(peelTex["scale"], peel.input("size"));
        copyInputValue(peelTex["jitter"], peel.input("randomness"));
        copyInputValue(peelTex["smoothness"], peel.input("smoothness"));
        copyInputValue(peelTex["deviation"], peel.input("strength"));
        peelBump["strength"] = peelStrength;
        peelTex["mode"] = "voronoise";
        peelTex["chromatic"] = false;
        peelTex["scale"] = peelSize;
        peelTex["jitter"] = peelRandomness;
        peelTex["smoothness"] = peelSmoothness;
        peelTex["dimension"] = "3D";
        peelTex["space"] = "uniform";
        peelTex["xform"] = quarterTurnHalf();
        peelTex["min"] = -100.0;
        peelTex["max"] = 100.0;
        peelTex["invert"] = true;
    }

    if (scratchesOn) {
        copyInputValue(scratchTex["scale"], scratches.input("size"));
        copyInputValue(scratchTex["width"], scratches.input("width"));
        copyInputValue(scratchTex["depth"], scratches.input("depth"));
        scratchTex["scale"] = scratchSize;
        scratchTex["width"] = scratchWidth;
        // Already multiplied by 1.5 if the orange peel is on.
        scratchTex["depth"] = scratchDepth;
    }

    record->outNodeName = blend.name();
    blend.nodePrep();
    for (Node dependency : blend.dependencies(false, false)) dependency.nodePrep();
    return true;
}
