#pragma once

#include <cmath>
#include <string>

#include "korvel/core/materials/fresnel.h"
#include "korvel/core/runtime/random_manager.h"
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
    /// A scattering medium that absorbs nothing: white, of albedo 1.
    hl::korvel_sdk::Node whiteMedium(double anisotropy) {
        hl::korvel_sdk::Node s = make("scattering");
        setRgb(s, "color", 1, 1, 1);
        setReal(s, "albedo", 1);
        setReal(s, "anisotropy", anisotropy);
        return s;
    }
    /// That medium between two interfaces of index `ior` and the given roughness (percent): a
    /// "sheet", or a smooth clear "dielectric" under a layer.
    hl::korvel_sdk::Node whiteMediumStack(const char* type, double ior, double roughness,
                                          double anisotropy) {
        const bool sheet = std::string(type) == "sheet";
        hl::korvel_sdk::Node layer;
        hl::korvel_sdk::Node n = sheet ? make("sheet") : coated("dielectric", roughness, &layer);
        if (sheet) layer = n;
        setReal(layer, "roughness", roughness);
        setReal(layer, "ior", ior);
        if (!sheet) {
            setReal(n, "ior", ior);
            setReal(n, "roughness", 0);
        }
        EXPECT_TRUE(layer.input("scattering").setNode(whiteMedium(anisotropy)));
        return n;
    }
    /// A brute-force walk of a white isotropic scattering sheet with smooth faces of index
    /// `ior` lit at cosine z: the light enters through the near face (1 - F), the medium
    /// scatters it on every crossing, and each face it meets passes it (1 - F) or turns it back
    /// to scatter again. The reflected and transmitted shares (the mirror apart) of `walks`.
    static void whiteSheetWalk(double& reflected, double& transmitted, double ior, double z,
                               hl::korvel::RandomManager& rng, int walks = 100000) {
        const auto face = [&](double c) {
            return double(hl::korvel::fresnelDielectric(float(c), 1.0f, float(ior)));
        };
        reflected = transmitted = 0;
        for (int i = 0; i < walks; ++i) {
            for (;;) {
                const double d = 1 - 2 * rng.sample1D();  // isotropic scatter
                if (rng.sample1D() < face(std::fabs(d))) continue;
                (d > 0 ? reflected : transmitted) += (1 - face(z)) / walks;
                break;
            }
        }
    }
};

}  // namespace korvel_test
