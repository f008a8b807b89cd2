#pragma once

#include <gtest/gtest.h>

#include <string>

#include "rara/MFnDependencyNode.h"
#include "rara/host_control.h"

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
