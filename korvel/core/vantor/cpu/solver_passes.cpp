#include "hl/log.h"
#include "korvel/core/vantor/cpu/render_passes.h"
#include "korvel/core/vantor/cpu/solver.h"
#include "korvel_sdk/scene.h"

namespace hl::korvel::vantor::cpu {

namespace {

// The first matching type wins, so a type derived from several gets the earliest.
Passes::Pass* newPassFor(const korvel_sdk::Node& node) {
    if (node.isTypeOf("zPass")) return new Passes::Z;
    if (node.isTypeOf("normalPass")) return new Passes::Normal;
    if (node.isTypeOf("tangentPass")) return new Passes::Tangent;
    if (node.isTypeOf("materialPass")) return new Passes::Material;
    if (node.isTypeOf("objectPass")) return new Passes::Object;
    if (node.isTypeOf("albedoPass")) return new Passes::Albedo;
    if (node.isTypeOf("alphaPass")) return new Passes::Alpha;
    if (node.isTypeOf("uvPass")) return new Passes::UV;
    if (node.isTypeOf("shadowPass")) return new Passes::Shadow;
    return nullptr;
}

}  // namespace

void Solver::destroyPasses() {
    // Every pass is in exactly one of the two feeding lists.
    for (Passes::Pass* p : samplePasses) delete p;
    for (Passes::Pass* p : shadowPasses) delete p;
    passes.release();
    samplePasses.release();
    shadowPasses.release();
}

void Solver::createPasses(korvel_sdk::Scene& scene, uint2 resolution) {
    destroyPasses();
    for (const korvel_sdk::Node& node : scene.allPasses()) {
        Passes::Pass* pass = newPassFor(node);
        if (!pass) continue;
        const bool shadow = dynamic_cast<Passes::Shadow*>(pass) != nullptr;
        Vector<Passes::Pass*>& feeding = shadow ? shadowPasses : samplePasses;
        if (!feeding.push_back(pass)) {
            hl::logError("Out of memory listing the render passes.");
            delete pass;
            continue;
        }
        if (!passes.push_back(pass)) {
            hl::logError("Out of memory listing the render passes.");
            feeding.size -= 1;
            delete pass;
            continue;
        }
        // A buffer that cannot be had leaves the pass without pixels: it draws black.
        if (!pass->setUp(node, scene.outputPath(node), resolution)) {
            hl::logError("Out of memory allocating the render pass '%s'.", node.name().buf());
        }
    }
}

}  // namespace hl::korvel::vantor::cpu
