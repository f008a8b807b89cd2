#pragma once

// The plug-in's real node types registered in the stand-in host, with plug setters and readers
// for the computes' inputs and outputs.

#include <string>

#include "host_fixture.h"
#include "node_info.h"
#include "rara/MDataBlock.h"
#include "rara/MFnDependencyNode.h"
#include "rara/MFnPlugin.h"

namespace compute_test {

using namespace hl::korvel_rara::nodes;

class ComputeTest : public HostTest {
protected:
    /// A node of the plug-in type, registering the type on first use.
    MObject make(const char* type, const char* name) {
        // An unknown type yields the shared empty record rather than an error, so the name must be
        // one the registry holds.
        const NodeInfo& r = nodeInfo(nodeInfos(), type);
        if (!rara_host::hasNodeType(r.typeName)) {
            MFnPlugin fn(rara_host::pluginObject("/plugins"), "Korvel", "1", "Any");
            // EXPECT rather than ASSERT, because make() returns a value and a fatal assertion
            // works only in a function returning void.
            EXPECT_TRUE(fn.registerNode(r.typeName, r.typeId, r.creator, r.initialize,
                                        static_cast<MPxNode::Type>(r.nodeType), &r.classification))
                << type;
        }
        return rara_host::createNode(r.typeName, name);
    }

    static void set(const MObject& node, const char* name, float v) {
        // A failing ASSERT leaves only this setter; the calling test runs on.
        ASSERT_TRUE(plug(node, name).setValue(v)) << name;
    }
    static void setBool(const MObject& node, const char* name, bool v) {
        ASSERT_TRUE(plug(node, name).setValue(v)) << name;
    }
    static void setText(const MObject& node, const char* name, const char* v) {
        ASSERT_TRUE(plug(node, name).setValue(MString(v))) << name;
    }
    static void set2(const MObject& node, const char* name, float x, float y) {
        const MPlug p = plug(node, name);
        ASSERT_TRUE(p.child(0).setValue(x)) << name;
        ASSERT_TRUE(p.child(1).setValue(y)) << name;
    }
    static void set3(const MObject& node, const char* name, MFloatVector c) {
        const MPlug p = plug(node, name);
        for (unsigned k = 0; k < 3; ++k) ASSERT_TRUE(p.child(k).setValue(c[k])) << name;
    }
    static MFloatVector read3(const MObject& node, const char* name) {
        const MPlug p = plug(node, name);
        return MFloatVector(p.child(0).asFloat(), p.child(1).asFloat(), p.child(2).asFloat());
    }
    static void expectNear3(const MFloatVector& got, const MFloatVector& want,
                            const std::string& what, float tolerance = 1e-5f) {
        // The tolerance is absolute and per component. The default 1e-5 is far below one 8-bit
        // step, 1/255 or about 0.0039, so a value one step off fails.
        EXPECT_NEAR(got.x, want.x, tolerance) << what;
        EXPECT_NEAR(got.y, want.y, tolerance) << what;
        EXPECT_NEAR(got.z, want.z, tolerance) << what;
    }
    /// The node's compute asked directly for the plug.
    static MStatus computeFor(const MObject& node, const char* name) {
        const MPlug p = plug(node, name);
        MDataBlock block(p.nodeEntity());
        return rara_host::userNode(node)->compute(p, block);
    }
    /// The stored value of an output, without evaluation.
    static MDataHandle stored(const MObject& node, const char* name) {
        const MPlug p = plug(node, name);
        MDataBlock block(p.nodeEntity());
        return block.outputValue(p);
    }
};

}  // namespace compute_test
