/*
 * Sets up texform, colorBlend, colorRamp and rgbXform nodes in one scene and hands out evaluation
 * contexts for them. The constructor creates and wires the nodes, then prepares them; context()
 * afterwards binds a node's named output and the shared UV pair to a new context. That context is
 * given the address of the member uv, so the graphs object must stay in place while its contexts
 * are in use.
 */
#pragma once

// Small graphs of the texture and colour nodes whose Evals run at every shading point, shared by
// the allocation test and the evaluation benchmark. Every node is prepared; each member context
// asks for the node's output at one shading point.
#include "korvel_sdk/eval_ctx.h"
#include "korvel_sdk/input.h"
#include "korvel_sdk/node.h"
#include "korvel_sdk/output.h"
#include "korvel_sdk/scene.h"

extern "C" bool texformEval(hl::korvel_sdk::EvalCtx* ctx, void* out);
extern "C" bool colorBlendEval(hl::korvel_sdk::EvalCtx* ctx, void* out);
extern "C" bool colorRampEval(hl::korvel_sdk::EvalCtx* ctx, void* out);
extern "C" bool rgbXformEval(hl::korvel_sdk::EvalCtx* ctx, void* out);

namespace korvel_test {

struct TextureNodeGraphs {
    hl::korvel_sdk::Scene scene;
    hl::korvel_sdk::Node texform, mirrored, blend, ramp, xform, xformConnected, hue;
    hl::math::VecT<2, float> uv{1.3f, 2.7f};

    TextureNodeGraphs() {
        using namespace hl::korvel_sdk;
        scene.loadDefs("");
        texform = scene.createNode("texform", "texform");
        texform.input("repeat").setVec2({3, 2});
        texform.input("rotate").setReal(30);
        mirrored = scene.createNode("texform", "mirrored");
        mirrored.input("mirrorU").setBool(true);
        mirrored.input("mirrorV").setBool(true);
        mirrored.input("stagger").setBool(true);
        mirrored.input("repeat").setVec2({4, 4});

        blend = scene.createNode("colorBlend", "blend");
        Input colors = blend.input("colors");
        const char* modes[] = {"overlay", "softLight", "multiply", "normal"};
        for (int k = 0; k < 4; ++k) {
            // Element 0 is taken as already present, so only the other three are appended. The
            // cast selects the index overload, since a bare 0 is also a null pointer constant.
            Input e = k == 0 ? colors.input(uint64_t(0)) : colors.appendElement();
            e.input("color").setRgba({0.2 * k, 0.5, 1 - 0.2 * k, 1});
            e.input("opacity").setReal(0.8);
            e.input("blendMode").setString(modes[k]);
        }

        ramp = scene.createNode("colorRamp", "ramp");
        Input stops = ramp.input("stops");
        for (int k = 0; k < 8; ++k) {
            Input e = k == 0 ? stops.input(uint64_t(0)) : stops.appendElement();
            e.input("color").setRgba({k / 7.0, 1 - k / 7.0, 0.5, 1});
            e.input("position").setReal((7 - k) / 7.0);  // given in reverse order
        }
        // Stops 2 and 3 sit at 5/7 (0.714) and 4/7 (0.571), so 0.61 falls between two stops rather
        // than on one.
        ramp.input("value").setReal(0.61);

        xform = scene.createNode("rgbXform", "xform");
        xform.input("map").setRgba({0.6, 0.3, 0.2, 1});
        xform.input("saturation").setReal(0.4);
        xform.input("hue").setReal(0.2);
        xformConnected = scene.createNode("rgbXform", "xformConnected");
        xformConnected.input("map").setRgba({0.6, 0.3, 0.2, 1});
        hue = scene.createNode("number", "hue");
        hue.input("value").setReal(0.25);
        // One source drives both hue and contrast, so these values arrive through connections,
        // whereas xform has its constants set directly.
        xformConnected.input("hue").connect(hue.output("outValue"));
        xformConnected.input("contrast").connect(hue.output("outValue"));

        // hue comes before xformConnected, which takes its output. The loop variable is a copy,
        // which is enough because a Node acts as a handle to the scene's node.
        for (Node n : {texform, mirrored, blend, ramp, hue, xform, xformConnected}) n.nodePrep();
    }

    /// A shading point with one UV set asking for `output` of `node`.
    hl::korvel_sdk::EvalCtx context(const hl::korvel_sdk::Node& node, const char* output) {
        hl::korvel_sdk::EvalCtx ctx;
        ctx.setUVs(&uv);
        ctx.setNumUVs(1);
        ctx.setOutput(node.output(output).impl());
        return ctx;
    }
};

}  // namespace korvel_test
