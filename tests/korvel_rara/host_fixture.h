#pragma once

#include <gtest/gtest.h>

#include <string>

#include "rara/MFnDependencyNode.h"
#include "rara/host_control.h"

/// A unit box about the origin, its faces wound outwards.
inline rara_host::MeshArrays unitBoxMesh() {
    rara_host::MeshArrays m;
    for (int i = 0; i < 8; ++i)
        for (int axis = 0; axis < 3; ++axis) m.points.push_back(((i >> axis) & 1) ? 0.5f : -0.5f);
    m.counts = {4, 4, 4, 4, 4, 4};
    m.vertexIds = {0, 2, 3, 1, 4, 5, 7, 6, 0, 1, 5, 4, 2, 6, 7, 3, 0, 4, 6, 2, 1, 3, 7, 5};
    return m;
}

/// Every test starts from an empty host on its own thread and fails on a thread violation.
class HostTest : public ::testing::Test {
protected:
    void SetUp() override { rara_host::reset(); }
    void TearDown() override {
        for (const std::string& v : rara_host::violations()) ADD_FAILURE() << v;
    }

    static MPlug plug(const MObject& node, const char* attribute) {
        return MFnDependencyNode(node).findPlug(attribute, true);
    }
    static MStatus connect(const MPlug& a, const MPlug& b) {
        MDGModifier mod;
        const MStatus queued = mod.connect(a, b);
        return queued ? mod.doIt() : queued;
    }

    /// The journal entries of one call, in order.
    static std::vector<rara_host::JournalEntry> calls(const std::string& call) {
        std::vector<rara_host::JournalEntry> out;
        for (auto& e : rara_host::journal())
            if (e.call == call) out.push_back(e);
        return out;
    }
};
