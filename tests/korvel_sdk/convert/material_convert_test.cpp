/*
 * Checks the moves between a pbr node, a set of texture maps on disk and the principled and uber
 * materials, in both directions. A test writes map files into a folder, builds nodes in the
 * fixture's scene, runs convertNode or applyTo, and reads the wiring back as "node.output" strings
 * through feed. Maps are found by file name next to the colour map, so the files must exist before
 * the conversion or the resolve call. Where undo is tested, it is enabled after the set-up, so the
 * undo list holds just the operation under test.
 */
#include <filesystem>

#include "convert_fixture.h"
#include "korvel_sdk/pbr_texture_set.h"
#include "texture_files.h"

namespace korvel_test {
namespace {

namespace fs = std::filesystem;

/// A scene with the built-in types and a folder of texture maps.
class MaterialConvertTest : public ConvertTest {
public:
    // The same second argument serves for every map, because these tests tell maps apart by file
    // name and not by content.
    std::string add(const std::string& name) { return maps.add(name, 7); }
    // The colour map goes in through setPath with its full path, while the "file" input later
    // reads back as the bare stem, such as "wood_color".
    cimpl::Node* pbrNode(const char* name, const std::string& file, double specularity) {
        cimpl::Node* pbr = make("pbr", name);
        pbr->setPath(hl::String(file.c_str()));
        in(pbr, "specularity")->setReal(specularity);
        return pbr;
    }
    // gtest builds a new fixture object per test, so the maps of one test cannot join the set of
    // another.
    TextureFolder maps;
};

TEST_F(MaterialConvertTest, PbrToPrincipledBuildsTheNetworkInOneUndoStep) {
    const std::string color = add("wood_color.png");
    add("wood_normal.png");
    add("wood_roughness.png");
    add("wood_metallic.png");
    add("wood_specular.png");
    cimpl::Node* pbr = pbrNode("wood1", color, 0.5);
    // Both settings start on the pbr node and must end on the separate normal map node, where they
    // are read below as flipGreen and strength.
    in(pbr, "normalFlipGreen")->setBool(false);
    in(pbr, "normalStrength")->setReal(0.8);
    const uint64_t before = scene->nodeCount();
    scene->enableUndo();

    // The result is named after the target type and not after "wood1"; the helper nodes use that
    // new name as their prefix.
    cimpl::Node* p = scene->convertNode(pbr, hl::String("principled"));
    ASSERT_NE(p, nullptr);
    EXPECT_STREQ(p->name().buf(), "principled");
    EXPECT_EQ(feed(p, "base.color"), "principled_colorTex.outColor");
    EXPECT_EQ(feed(p, "subsurface.color"), "principled_colorTex.outColor");
    EXPECT_EQ(feed(p, "base.metallic"), "principled_metallicTex.outAverage");
    EXPECT_EQ(feed(p, "base.metallicRoughness"), "principled_roughnessTex.outAverage");
    // The metallic map is read by two nodes: a plain one for base.metallic and one with invert set
    // for specular.weight, so the weight falls as the metallic value rises.
    EXPECT_EQ(feed(p, "specular.weight"), "principled_metallicInvTex.outAverage");
    EXPECT_EQ(feed(p, "specular.roughness"), "principled_roughnessTex.outAverage");
    EXPECT_EQ(feed(p, "normal"), "principled_normalTex.outNormal");
    EXPECT_EQ(feed(p, "base.weight"), "");  // no ao map
    EXPECT_EQ(feed(p, "opacity"), "");
    EXPECT_DOUBLE_EQ(real(p, "base.weight"), 1.0);
    // Numbers derived from specularity 0.5, kept behind the roughness connections. The ior is 1 +
    // 0.5 = 1.5; the specular roughness of 22.5 drops to 0 once specularity reaches 1, as the next
    // test shows.
    EXPECT_DOUBLE_EQ(real(p, "base.metallicRoughness"), 75.0);
    EXPECT_DOUBLE_EQ(real(p, "specular.roughness"), 22.5);
    EXPECT_DOUBLE_EQ(real(p, "specular.ior"), 1.5);
    cimpl::Node* normalTex = find("principled_normalTex");
    ASSERT_NE(normalTex, nullptr);
    EXPECT_FALSE(flag(normalTex, "flipGreen"));
    EXPECT_DOUBLE_EQ(real(normalTex, "strength"), 0.8);
    EXPECT_TRUE(flag(find("principled_metallicInvTex"), "invert"));
    EXPECT_FALSE(flag(find("principled_metallicTex"), "invert"));
    // The specular map's node is made but feeds nothing while a metallic map exists.
    ASSERT_NE(find("principled_specularTex"), nullptr);
    EXPECT_EQ(out(find("principled_specularTex"), "outAverage")->inputCount(), 0u);
    EXPECT_EQ(str(find("principled_colorTex"), "file"), "wood_color");

    ASSERT_EQ(scene->undoList().size(), 1u);
    ASSERT_TRUE(scene->undo(1));
    // Equal totals mean that the new material and its texture nodes are gone and the replaced pbr
    // node is back.
    EXPECT_EQ(scene->nodeCount(), before);
    EXPECT_EQ(find("principled_colorTex"), nullptr);
    EXPECT_NE(find("wood1"), nullptr);
}

TEST_F(MaterialConvertTest, SpecularityAboveOneIsClampedBeforeRoughness) {
    const std::string color = add("stone_color.png");
    add("stone_ao.png");
    cimpl::Node* pbr = pbrNode("stone", color, 2.0);
    cimpl::Node* u = scene->convertNode(pbr, hl::String("uber"));
    ASSERT_NE(u, nullptr);
    EXPECT_DOUBLE_EQ(real(u, "specular.roughness"), 0.0);
    // Specularity 2.0 counts as 1.0, so the ior is 1 + 1 = 2; unclamped, the same sum would give
    // 3.
    EXPECT_DOUBLE_EQ(real(u, "specular.ior"), 2.0);
    EXPECT_EQ(feed(u, "base.weight"), "uber_aoTex.outAverage");
    // A map missing from the folder leaves its input unconnected instead of wired to an empty
    // texture node.
    EXPECT_EQ(feed(u, "base.anisotropy"), "");
    EXPECT_EQ(feed(u, "normal"), "");
}

TEST_F(MaterialConvertTest, PrincipledBackToPbrCarriesNormalColourFileAndSpecularLevel) {
    const std::string color = add("brick_color.png");
    cimpl::Node* p = make("principled", "p");
    cimpl::Node* nm = make("normalMap", "nm");
    cimpl::Node* tex = make("fileTexture", "tex");
    cimpl::Node* tf = make("texform", "tf");
    in(nm, "flipGreen")->setBool(false);
    in(nm, "strength")->setReal(0.3);
    tex->setPath(hl::String(color.c_str()));
    // The uv source hangs on the texture node, one step behind the material, and has to be moved
    // to the pbr node's own uvCoord.
    ASSERT_TRUE(in(tex, "uvCoord")->connect(out(tf, "outUV")));
    ASSERT_TRUE(in(p, "normal")->connect(out(nm, "outNormal")));
    ASSERT_TRUE(in(p, "base.color")->connect(out(tex, "outColor")));
    in(p, "specular.ior")->setReal(1.7);
    cimpl::Node* pbr = scene->convertNode(p, hl::String("pbr"));
    ASSERT_NE(pbr, nullptr);
    EXPECT_FALSE(flag(pbr, "normalFlipGreen"));
    EXPECT_DOUBLE_EQ(real(pbr, "normalStrength"), 0.3);
    // The reverse of the ior sum: 1.7 - 1 = 0.7, with a small tolerance for rounding.
    EXPECT_NEAR(real(pbr, "specularity"), 0.7, 1e-12);
    EXPECT_EQ(str(pbr, "file"), "brick_color");
    EXPECT_EQ(feed(pbr, "uvCoord"), "tf.outUV");
    EXPECT_EQ(feed(pbr, "normal"), "");
}

TEST_F(MaterialConvertTest, ApplyToBuildsTheGraphAndOneUndoRemovesIt) {
    const std::string color = add("mat_color.png");
    add("mat_normalgl.png");
    add("mat_roughness.png");
    cimpl::Node* mat = make("uber", "mat");
    hl::korvel_sdk::PbrTextureSet set;
    // applyTo works from what resolve found, so this call comes first. The three maps are colour,
    // normal and roughness.
    ASSERT_EQ(set.resolve(hl::String(color.c_str())), 3u);
    const uint64_t before = scene->nodeCount();
    scene->enableUndo();
    ASSERT_TRUE(set.applyTo(hl::korvel_sdk::Node(mat)));
    // Three texture nodes plus one matTexform, which all three share for their uv.
    EXPECT_EQ(scene->nodeCount(), before + 4);
    for (const char* name : {"mat_colorTex", "mat_roughnessTex", "mat_normalTex"})
        EXPECT_EQ(feed(find(name), "uvCoord"), "matTexform.outUV") << name;
    EXPECT_FALSE(flag(find("mat_normalTex"), "flipGreen"));  // an OpenGL-named map
    EXPECT_EQ(feed(mat, "base.color"), "mat_colorTex.outColor");
    EXPECT_EQ(feed(mat, "base.metallicRoughness"), "mat_roughnessTex.outAverage");
    EXPECT_EQ(feed(mat, "specular.roughness"), "mat_roughnessTex.outAverage");
    EXPECT_EQ(feed(mat, "subsurface.color"), "mat_colorTex.outColor");
    EXPECT_EQ(feed(mat, "normal"), "mat_normalTex.outNormal");
    EXPECT_EQ(feed(mat, "opacity"), "");
    EXPECT_EQ(feed(mat, "specular.weight"), "");
    EXPECT_DOUBLE_EQ(real(mat, "specular.ior"), 1.5);
    // There is no pbr node here to supply a specularity, and the value is 50 instead of the 22.5
    // seen above.
    EXPECT_DOUBLE_EQ(real(mat, "specular.roughness"), 50.0);
    ASSERT_EQ(scene->undoList().size(), 1u);
    EXPECT_STREQ(scene->undoList()[0].buf(), "Undo PBR assignment");

    // Applied again, the same four nodes are found and rewired.
    ASSERT_TRUE(set.applyTo(hl::korvel_sdk::Node(mat)));
    EXPECT_EQ(scene->nodeCount(), before + 4);
    // Two steps for the two applyTo calls. The material itself was made before undo was enabled,
    // so it stays and merely loses its connections.
    ASSERT_TRUE(scene->undo(2));
    EXPECT_EQ(scene->nodeCount(), before);
    EXPECT_EQ(feed(mat, "base.color"), "");
    EXPECT_EQ(find("matTexform"), nullptr);
}

TEST_F(MaterialConvertTest, ApplyToPbrWritesOverridesAndRefusesOtherTypes) {
    const std::string color = add("rock_color.png");
    add("rock_normaldx.png");
    cimpl::Node* pbr = make("pbr", "rockMat");
    hl::korvel_sdk::PbrTextureSet set;
    ASSERT_EQ(set.resolve(hl::String(color.c_str())), 2u);
    ASSERT_TRUE(set.applyTo(hl::korvel_sdk::Node(pbr), true));
    // A pbr node gets no texture network: the map names are written into its overrides, with their
    // extension, while "file" drops it.
    EXPECT_EQ(str(pbr, "overrides.color"), "rock_color.png");
    EXPECT_EQ(str(pbr, "overrides.normal"), "rock_normaldx.png");
    EXPECT_EQ(str(pbr, "overrides.ao"), "");
    EXPECT_TRUE(flag(pbr, "normalFlipGreen"));
    EXPECT_EQ(str(pbr, "file"), "rock_color");

    cimpl::Node* glass = make("glass", "g");
    EXPECT_FALSE(set.applyTo(hl::korvel_sdk::Node(glass)));
    // An empty set is refused by a principled node but accepted by a pbr node, where it clears the
    // overrides written before.
    hl::korvel_sdk::PbrTextureSet empty;
    EXPECT_FALSE(empty.applyTo(hl::korvel_sdk::Node(make("principled", "pr"))));
    EXPECT_TRUE(empty.applyTo(hl::korvel_sdk::Node(pbr)));
    EXPECT_EQ(str(pbr, "overrides.color"), "");
    EXPECT_TRUE(flag(pbr, "normalFlipGreen"));
}

TEST_F(MaterialConvertTest, NodeOverridesReplaceFoundMaps) {
    const std::string color = add("oak_color.png");
    add("oak_normal.png");
    add("custom_rough.png");
    cimpl::Node* pbr = make("pbr", "oak");
    // A bare file name is enough: the override is looked up and counted although its stem differs
    // from "oak".
    in(pbr, "overrides.roughness")->setString(hl::String("custom_rough.png"));
    in(pbr, "overrides.ao")->setString(hl::String("missing_ao.png"));
    hl::korvel_sdk::PbrTextureSet set;
    // color, normal and the roughness override count; the missing ao file does not.
    EXPECT_EQ(set.resolve(hl::String(color.c_str()), hl::korvel_sdk::Node(pbr)), 3u);
    EXPECT_EQ(fs::path(set.roughness().buf()).filename(), "custom_rough.png");
    // The missing file keeps its slot, so hasAO is true and four paths are listed, although
    // resolve counted three.
    EXPECT_EQ(fs::path(set.ao().buf()).filename(), "missing_ao.png");
    EXPECT_TRUE(set.hasAO());
    EXPECT_EQ(set.resolvedPaths().size(), 4u);
    // Without the node its overrides no longer apply, and the results of the earlier call are
    // replaced: colour and normal remain.
    EXPECT_EQ(set.resolve(hl::String(color.c_str())), 2u);
    EXPECT_FALSE(set.hasRoughness());
}

}  // namespace
}  // namespace korvel_test
