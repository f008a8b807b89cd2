#pragma once

#include "material_fixture.h"

namespace korvel_test {

/// Material nodes of the layered kinds and their layers, built input by input.
class LayeredFixture : public MaterialFixture {
protected:
    hl::korvel_sdk::Node make(const char* type) {
        hl::korvel_sdk::Node n = scene().createNode(type, "");
        EXPECT_FALSE(n.isNull()) << type;
        return n;
    }
    // A distinct value first, so that any value arrives exactly.
    static void setReal(hl::korvel_sdk::Node n, const char* name, double v) {
        ASSERT_TRUE(n.input(name).setReal(v + 123));
        ASSERT_TRUE(n.input(name).setReal(v)) << name;
    }
    static void setRgb(hl::korvel_sdk::Node n, const char* name, double r, double g, double b) {
        ASSERT_TRUE(n.input(name).setRgba({-7, -7, -7, 1}));
        ASSERT_TRUE(n.input(name).setRgba({r, g, b, 1})) << name;
    }
    /// A node of `type` under a new layer of the given roughness (percent).
    hl::korvel_sdk::Node coated(const char* type, double coatRoughness = 0,
                                hl::korvel_sdk::Node* layerOut = nullptr) {
        hl::korvel_sdk::Node n = make(type);
        hl::korvel_sdk::Node layer = make("layer");
        setReal(layer, "roughness", coatRoughness);
        EXPECT_TRUE(n.input("layer").setNode(layer));
        if (layerOut) *layerOut = layer;
        return n;
    }
};

}  // namespace korvel_test
