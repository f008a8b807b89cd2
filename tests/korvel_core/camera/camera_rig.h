/*
 * Builds a small scene with known numbers for camera tests to share. A derived fixture calls
 * setUpRig with its lens type from SetUp; a test then edits the inputs or calls place, and hands
 * path to its camera's update to see the result.
 */
#pragma once

#include <gtest/gtest.h>

#include "korvel_sdk/input.h"
#include "korvel_sdk/path.h"
#include "korvel_sdk/scene.h"

namespace korvel_core_test {

using hl::korvel_sdk::Input;
using hl::korvel_sdk::Mat4;
using hl::korvel_sdk::Node;
using hl::korvel_sdk::Vec2;

/// An xform holding a camera with a lens of the given type and a sensor: 320 x 240 pixels,
/// 36 x 24 mm, the camera at (1, 2, 3) looking along +Y with +Z up.
class CameraRig : public testing::Test {
protected:
    void setUpRig(const char* lensType) {
        ASSERT_TRUE(scene.loadDefs("load-core-nodes-only"));
        top = scene.createNode("xform", "top");
        camera = scene.createNode("camera", "cam");
        lens = scene.createNode(lensType, "lens");
        sensorNode = scene.createNode("sensor", "sensor");
        ASSERT_TRUE(camera.parentTo(top));
        ASSERT_TRUE(camera.input("lens").setNode(lens));
        ASSERT_TRUE(camera.input("sensor").setNode(sensorNode));
        ASSERT_TRUE(camera.input("resolution").setVec2(Vec2{320, 240}));
        ASSERT_TRUE(sensorNode.input("size").setVec2(Vec2{36, 24}));
        Input steps = lens.input("steps");
        // An existing first step is reused, so the values below land in element 0 either way.
        step = steps.inputCount() ? steps.input(uint64_t(0)) : steps.appendElement();
        ASSERT_TRUE(step.input("focalLen").setReal(50));
        ASSERT_TRUE(step.input("focusDist").setReal(5));
        ASSERT_TRUE(step.input("fStop").setReal(2));
        Input topSteps = top.input("steps");
        xform = (topSteps.inputCount() ? topSteps.input(uint64_t(0)) : topSteps.appendElement())
                    .input("xform");
        // The Y row points down, so the default view has +Z up; the third row is the view
        // direction.
        place({1, 0, 0}, {0, 0, -1}, {0, 1, 0});
        // The camera must already be parented to top, or there would be no path from top to find.
        path = top.firstPathTo(camera);
        ASSERT_EQ(path.leaf(), camera);
    }
    /// Sets the camera's axes rows (X, Y, view axis) at position (1, 2, 3).
    void place(std::initializer_list<double> x, std::initializer_list<double> y,
               std::initializer_list<double> z) {
        Mat4 m = Mat4::identity();
        // Each list needs three values; the fourth column keeps the identity's 0.
        const std::initializer_list<double>* rows[3] = {&x, &y, &z};
        for (int r = 0; r < 3; ++r) {
            int c = 0;
            for (double v : *rows[r]) m(r, c++) = v;
        }
        // The position goes in the last row, the layout for row vectors.
        m(3, 0) = 1;
        m(3, 1) = 2;
        m(3, 2) = 3;
        ASSERT_TRUE(xform.setMat4(m));
    }

    hl::korvel_sdk::Scene scene;
    Node top, camera, lens, sensorNode;
    Input step, xform;
    hl::korvel_sdk::Path path;
};

}  // namespace korvel_core_test
