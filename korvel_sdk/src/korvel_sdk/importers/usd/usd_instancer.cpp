// USD point instancers: one matrix per instance on an instancer node whose children are the
// translated prototypes; every instance shows every prototype.

#include <algorithm>
#include <vector>

#include "hl/bufref.h"
#include "hl/log.h"
#include "korvel_sdk/importers/import_builders.h"
#include "korvel_sdk/input.h"
#include "korvel_sdk/usd/instancer.h"
#include "usd_context.h"
#include "usd_diagnostics.h"

namespace hl::korvel_sdk::importers {

namespace {

bool holds(const std::vector<const usd::PrimData*>& list, const usd::PrimData* prim) {
    return std::find(list.begin(), list.end(), prim) != list.end();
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
    usd::instanceTransforms(in.prim, transforms);

    const usd::Relationship prototypes = in.prim.relationship("prototypes");
    const std::vector<usd::SdfPath> targets = prototypes.targets();
    if (!prototypes.isValid() || targets.empty()) return Node();

    Node instancer = findOrCreateNode("instancer", in.name, in.displayName, &existed);
    std::vector<hl::math::Mat4f> instances(transforms.size());
    for (size_t i = 0; i < transforms.size(); ++i)
        for (int k = 0; k < 16; ++k) instances[i][k] = float(transforms[i][k]);
    firstStep(instancer, "instances")
        .setBuffer(hl::BufRef{instances.empty() ? nullptr : instances.data(), hl::DataType::Mat4f,
                              instances.size(), 0, 0, false});

    Input children = instancer.input("children");
    instancerPath.push_back(in.prim.data());
    for (const usd::SdfPath& target : targets) {
        const usd::Prim prototype = stage ? stage->primAtPath(target) : usd::Prim();
        const PrimNodes nodes = readPrim(in.inheritedMaterial, Node(), prototype);
        children.appendElement().setNode(nodes.first);
    }
    instancerPath.pop_back();
    instancersRead.emplace(in.prim.data(), instancer);
    return instancer;
}

}  // namespace hl::korvel_sdk::importers
