// USD point instancers: one matrix per instance on an instancer node whose children are the
// translated prototypes. An instancer node shows every child at every instance, so an instancer
// of several prototypes becomes one instancer node per prototype, each with its own instances.

#include <algorithm>
#include <vector>

#include "hl/bufref.h"
#include "hl/log.h"
#include "korvel_sdk/importers/import_builders.h"
#include "korvel_sdk/input.h"
#include "korvel_sdk/usd/instancer.h"
#include "usd_context.h"
#include "usd_diagnostics.h"
#include "usd_helpers.h"

namespace hl::korvel_sdk::importers {

namespace {

bool holds(const std::vector<const usd::PrimData*>& list, const usd::PrimData* prim) {
    return std::find(list.begin(), list.end(), prim) != list.end();
}

// The instances of prototype `wanted` (all of them when it is negative) as the node's one buffer.
void setInstances(const Node& instancer, const std::vector<Mat4>& transforms,
                  const std::vector<int32_t>& prototypeOf, int32_t wanted) {
    std::vector<hl::math::Mat4f> instances;
    instances.reserve(transforms.size());
    for (size_t i = 0; i < transforms.size(); ++i) {
        if (wanted >= 0 && prototypeOf[i] != wanted) continue;
        hl::math::Mat4f& m = instances.emplace_back();
        for (int k = 0; k < 16; ++k) m[k] = float(transforms[i][k]);
    }
    firstStep(instancer, "instances")
        .setBuffer(hl::BufRef{instances.empty() ? nullptr : instances.data(), hl::DataType::Mat4f,
                              instances.size(), 0, 0, false});
}

}  // namespace

Node UsdImportContext::readPointInstancer(const PrimRead& in, bool& existed) {
    existed = false;
    // An instancer reached again through its own prototypes would be read without end.
    const auto entered = std::find(instancerPath.begin(), instancerPath.end(), in.prim.data());
    if (entered != instancerPath.end()) {
        if (!holds(instancerCycles, in.prim.data())) {
            hl::String chain;
            for (auto it = entered; it != instancerPath.end(); ++it) {
                chain += (*it)->path.text().c_str();
                chain += " -> ";
                instancerCycles.push_back(*it);
            }
            chain += in.prim.path().text().c_str();
            hl::logWarning(
                "USD: Point instancer prototypes form a cycle (%s); the prototype that closes it "
                "is skipped.",
                chain.buf());
        }
        return Node();
    }
    if (const auto done = instancersRead.find(in.prim.data()); done != instancersRead.end()) {
        existed = true;
        return done->second;
    }
    if (usdDebugEnabled())
        hl::logCustomTs("read instancer %s (name: %s, usdpath: %s)", in.displayName.buf(),
                        in.name.buf(), in.nodePath.buf());
    // Prototype transforms included, masked instances left out; a failure leaves no instances.
    std::vector<Mat4> transforms;
    std::vector<int32_t> prototypeOf;
    usd::instanceTransforms(in.prim, transforms, &prototypeOf);

    const usd::Relationship prototypes = in.prim.relationship("prototypes");
    const std::vector<usd::SdfPath> targets = prototypes.targets();
    if (!prototypes.isValid() || targets.empty()) return Node();

    // One prototype: the instancer itself. Several: an xform in the instancer's place holding
    // an instancer per prototype, so that each instance shows only the prototype it names.
    const bool single = targets.size() == 1;
    const Node result =
        findOrCreateNode(single ? "instancer" : "xform", in.name, in.displayName, &existed);
    instancerPath.push_back(in.prim.data());
    for (size_t k = 0; k < targets.size(); ++k) {
        const usd::Prim prototype = stage ? stage->primAtPath(targets[k]) : usd::Prim();
        Node instancer = result;
        if (!single) {
            bool reused = false;
            const hl::String label = prototype.isValid()
                                         ? in.displayName + " " + primDisplayName(prototype)
                                         : in.displayName;
            instancer = findOrCreateNode(
                "instancer", hl::String::format("%s_proto%zu", in.name.buf(), k), label, &reused);
            if (!reused) result.input("children").appendElement().setNode(instancer);
        }
        setInstances(instancer, transforms, prototypeOf, single ? -1 : int32_t(k));
        const PrimNodes nodes = readPrim(in.inheritedMaterial, Node(), prototype);
        instancer.input("children").appendElement().setNode(nodes.first);
    }
    instancerPath.pop_back();
    instancersRead.emplace(in.prim.data(), result);
    return result;
}

}  // namespace hl::korvel_sdk::importers
