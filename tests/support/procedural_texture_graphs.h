/*
 * Builds a table of texture cases, each pairing an Eval entry point with a node and the output to
 * ask it for. The constructor does the whole setup in order: load definitions, create nodes, set
 * inputs, record the cases, then prepare their nodes. A caller picks a case, gets a context for
 * sample k from point() and passes it to the case's eval. Cases depend on the scene and on the
 * label store, so the graphs object must outlive their use.
 */
#pragma once

// One prepared node of each procedural texture type and mode, shared by the allocation and
// determinism tests and the evaluation benchmark, and the shading points they evaluate at.
#include <cmath>
#include <deque>
#include <string>
#include <vector>

#include "korvel_sdk/eval_ctx.h"
#include "korvel_sdk/input.h"
#include "korvel_sdk/interfaces/i_output.h"
#include "korvel_sdk/node.h"
#include "korvel_sdk/output.h"
#include "korvel_sdk/scene.h"

extern "C" bool checkerEval(hl::korvel_sdk::EvalCtx* ctx, void* out);
extern "C" bool gridEval(hl::korvel_sdk::EvalCtx* ctx, void* out);
extern "C" bool triplanarEval(hl::korvel_sdk::EvalCtx* ctx, void* out);
extern "C" bool noiseEval(hl::korvel_sdk::EvalCtx* ctx, void* out);
extern "C" bool voronoiEval(hl::korvel_sdk::EvalCtx* ctx, void* out);
extern "C" bool flakesEval(hl::korvel_sdk::EvalCtx* ctx, void* out);
extern "C" bool scratchesEval(hl::korvel_sdk::EvalCtx* ctx, void* out);

namespace korvel_test {

struct ProceduralTextureGraphs {
    using EvalFn = bool (*)(hl::korvel_sdk::EvalCtx*, void*);
    struct Case {
        const char* what;
        // Writes through an untyped pointer, so the caller's storage must fit the output asked
        // for: the cases mix outColor, outValue, outNormal and outAlpha.
        EvalFn eval;
        hl::korvel_sdk::Node node;
        const char* output;
        const hl::korvel_sdk::interfaces::IOutput* asked;  ///< the output, looked up once
    };

    // Declared before cases, so it is destroyed after them and the nodes they hold go first.
    hl::korvel_sdk::Scene scene;
    std::vector<Case> cases;

    ProceduralTextureGraphs() {
        using namespace hl::korvel_sdk;
        scene.loadDefs("");
        add("checker", checkerEval, make("checker", {}), "outColor");
        add("grid", gridEval, make("grid", {}), "outColor");
        Node tri = make("triplanar", {{"projection", "cubic"}});
        hl::korvel_sdk::Node inner = make("checker", {});
        // No case holds this node, so the loop at the end does not reach it and it has to be
        // prepared here.
        inner.nodePrep();
        tri.input("xAxis").connect(inner.output("outColor"));
        add("triplanar", triplanarEval, tri, "outColor");
        // octaves stays unset, so the 3 in the label relies on the node type's default.
        Node n3 = make("noise", {});
        add("noise, 3 octaves", noiseEval, n3, "outValue");
        Node n10 = make("noise", {});
        n10.input("octaves").setUInt(10);
        add("noise, 10 octaves", noiseEval, n10, "outValue");
        for (const char* dim : {"2D", "3D"}) {
            for (const char* mode : {"closest", "edge", "voronoise", "watercolor"}) {
                Node v = make("voronoi", {{"dimension", dim}, {"mode", mode}});
                v.input("smoothness").setReal(0.5);
                add(names.emplace_back(std::string("voronoi ") + dim + " " + mode).c_str(),
                    voronoiEval, v, "outValue");
            }
        }
        Node chromatic = make("voronoi", {{"mode", "voronoise"}});
        chromatic.input("chromatic").setBool(true);
        add("voronoi 3D voronoise, chromatic normal", voronoiEval, chromatic, "outNormal");
        add("flakes, cell noise", flakesEval, make("flakes", {}), "outNormal");
        add("flakes, von Mises-Fisher", flakesEval,
            make("flakes", {{"distribution", "vonMisesFisher"}}), "outNormal");
        Node scr = make("scratches", {});
        add("scratches, normal", scratchesEval, scr, "outNormal");
        add("scratches, mask", scratchesEval, scr, "outAlpha");
        // Runs once all inputs and connections are set. scr was added twice, so it gets one
        // nodePrep call for each of its two cases.
        for (Case& c : cases) c.node.nodePrep();
    }

    /// Shading point k of a sweep: a position, a UV set and a tilted frame, asking for the
    /// case's output. uv must outlive the context.
    static hl::korvel_sdk::EvalCtx point(const Case& c, int k, hl::math::VecT<2, float>* uv) {
        hl::korvel_sdk::EvalCtx ctx;
        // Small steps keep neighbouring samples close: k = 10000 gives t = 1, hence a position of
        // about (0.17, 0.34, 0.25) and the UV (0.71, 0.41).
        const float t = float(k) * 1e-4f;
        ctx.localPositionValue = {0.37f * t - 0.2f, 0.11f + 0.23f * t, 0.3f * std::sin(t)};
        *uv = {0.3f + 0.41f * t, 0.7f - 0.29f * t};
        ctx.setUVs(uv);
        ctx.setNumUVs(1);
        const double s = std::sin(0.5 * t), co = std::cos(0.5 * t);
        hl::korvel_sdk::Mat3 f = hl::korvel_sdk::Mat3::identity();
        // The angle is t / 2: k = 0 leaves the identity and k = 10000 turns by 0.5 rad. Since co *
        // co + s * s = 1, the frame stays orthonormal.
        f[0] = co, f[2] = -s, f[6] = s, f[8] = co;  // turned about the bitangent
        ctx.setTangentFrame(f);
        ctx.setOutput(c.asked);
        return ctx;
    }

private:
    struct Setting {
        const char* input;
        const char* text;
    };
    hl::korvel_sdk::Node make(const char* type, std::initializer_list<Setting> settings) {
        hl::korvel_sdk::Node n = scene.createNode(type, "");
        for (const Setting& s : settings) n.input(s.input).setString(s.text);
        return n;
    }
    void add(const char* what, EvalFn eval, const hl::korvel_sdk::Node& node, const char* output) {
        cases.push_back({what, eval, node, output, node.output(output).impl()});
    }
    // A deque leaves existing strings in place when emplace_back grows it; a vector could move
    // them and leave earlier c_str() pointers dangling.
    std::deque<std::string> names;  // the cases keep pointers into it
};

}  // namespace korvel_test
