#pragma once

#include <cmath>

#include "host_fixture.h"
#include "rara/MDagPath.h"

/// A host test that builds scenes: DAG nodes by class and name, and paths by full name.
class SceneTest : public HostTest {
protected:
    static MObject dag(const char* type, const char* name, const MObject& parent = MObject()) {
        MStatus status;
        MObject node = rara_host::createDagNode(type, name, parent, &status);
        EXPECT_EQ(status, MS::kSuccess) << type << " " << name;
        return node;
    }
    static MObject node(const char* type, const char* name) {
        MStatus status;
        MObject n = rara_host::createNode(type, name, &status);
        EXPECT_EQ(status, MS::kSuccess) << type << " " << name;
        return n;
    }
    /// The point (x, y, z, 1) times the matrix.
    static std::vector<double> apply(const MMatrix& m, double x, double y, double z) {
        std::vector<double> out(3);
        for (int c = 0; c < 3; ++c) out[c] = x * m[0][c] + y * m[1][c] + z * m[2][c] + m[3][c];
        return out;
    }
    static void expectNear(const std::vector<double>& a, const std::vector<double>& b) {
        ASSERT_EQ(a.size(), b.size());
        for (size_t i = 0; i < a.size(); ++i) EXPECT_NEAR(a[i], b[i], 1e-9) << "component " << i;
    }
};
