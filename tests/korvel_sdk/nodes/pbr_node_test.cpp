// The pbr material node through the SDK: its outputs, the resolve when its path is edited, the
// texture maps its Prep makes and the material network built on them. The texture sets are
// folders of tiny PNGs written here.
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "../convert/texture_files.h"
#include "node_test_util.h"

namespace korvel_test {
namespace {

namespace fs = std::filesystem;

// The colour outColor gives both before and after a Prep, and the borderColor an untouched
// fileTexture still holds. It is compared exactly, which works because 0.5 has an exact binary
// form.
const ks::Rgba kGrey{0.5, 0.5, 0.5, 1};

/// A folder holding one texture set: "<stem>_<map>.png" per map named.
struct SetFolder {
    TextureFolder folder;
    std::string stem;
    // The shade is raised before it is passed on, so the first map gets 30, the second 40 and the
    // sixth 80: each file of a set has its own value. It is an unsigned char, so a set of more
    // than 23 maps would wrap past 255.
    SetFolder(const std::string& setStem, const std::vector<std::string>& maps) : stem(setStem) {
        unsigned char shade = 20;
        for (const std::string& m : maps) folder.add(stem + "_" + m + ".png", shade += 10);
    }
    std::string dir() const { return folder.root.string(); }
    // Follows the constructor's naming pattern but does not check that the map was listed, so a
    // map left out gives the path of a file that was never written.
    std::string file(const std::string& map) const { return folder.path(stem + "_" + map + ".png"); }
};

// A Prep builds hidden nodes named after the pbr node plus a suffix, such as p_blendMat for p, and
// the helpers here find them by that name. Tests that make several pbr nodes in one scene
// therefore give each its own name.
class PbrNode : public NodeLibTest {
protected:
    /// A pbr node pointed at map of the set (no path when set is null).
    ks::Node pbr(const char* name, const SetFolder* set = nullptr, const char* map = "color") {
        // The file input takes the name without its extension, which has an input of its own: map
        // color of the set brick becomes brick_color and .png. Edits of this kind already fill the
        // overrides before any Prep, as the path edit test shows.
        ks::Node n = make("pbr", name);
        if (set) {
            EXPECT_TRUE(n["dir"].setString(set->dir().c_str()));
            EXPECT_TRUE(n["file"].setString((set->stem + "_" + map).c_str()));
            EXPECT_TRUE(n["ext"].setString(".png"));
        }
        return n;
    }
    // The outNode output answers with the name of the blend material as text, and the node is
    // looked up from it. A failed Prep is recorded without ending the test, so the node returned
    // may be null.
    ks::Node prep(ks::Node& n) {
        EXPECT_TRUE(n.nodePrep());
        return scene.findNode(n.output("outNode").asString());
    }
    ks::Node hidden(const ks::Node& n, const char* suffix) {
        return scene.findNode(n.name() + suffix);
    }
    /// The names of the nodes whose name begins with n's and that are of a texture type.
    std::set<std::string> textures(const ks::Node& n) {
        std::set<std::string> names;
        const ks::NodeVector all = scene.nodes(hl::String(), false);
        // The underscore belongs to the prefix, so for a node p the name plain_colorTex does not
        // match. The cut below leaves that underscore on: p_colorTex is returned as _colorTex, the
        // form hidden() takes, and the sets of two pbr nodes can be compared directly.
        const std::string prefix = std::string(n.name().buf()) + "_";
        for (uint64_t k = 0; k < all.size(); ++k) {
            const std::string name = all[k].name().buf();
            // Searching backwards from position 0 can match at the start of the name alone, which
            // makes this a test for the prefix.
            if (name.rfind(prefix, 0) == 0 && all[k].isTypeOf(hl::String("texture")))
                names.insert(name.substr(prefix.size() - 1));
        }
        return names;
    }
    uint64_t nodeCount() { return scene.nodes(hl::String(), false).size(); }
    static std::string str(const ks::Node& n, const char* output) {
        return n.output(output).asString().buf();
    }
    // Compares the identity of the output objects, so an equal value from another node does not
    // pass. The null test comes before from.output(), so a hidden node that was not made gives
    // false.
    static bool drives(const ks::Input& in, const ks::Node& from, const char* output) {
        return in.connected() && !from.isNull() && in.output().impl() == from.output(output).impl();
    }
    // The elements have fixed roles: 0 holds the conductor, 1 the subsurface material and 2 the
    // plastic. A role that does not apply leaves its slot empty with opacity 0 and does not shift
    // the others.
    static ks::Input element(const ks::Node& blend, uint64_t k, const char* member) {
        return blend["materials"].input(k).input(member);
    }
    // A failed append returns from this function through the ASSERT, which also keeps the loop
    // from running forever. The calling test goes on, because a fatal assertion leaves just the
    // function it stands in.
    static void growToFive(const ks::Node& blend) {
        ks::Input colors = blend["colors"];
        while (colors.inputCount() < 5) ASSERT_FALSE(colors.appendElement().isNull());
    }
    static std::string fileName(const hl::String& path) {
        return fs::path(path.buf()).filename().string();
    }
};

TEST_F(PbrNode, OutputsBeforeAndAfterPrep) {
    const SetFolder set("brick", {"color", "roughness", "metallic", "normal", "ao", "emission"});
    ks::Node n = pbr("p", &set);
    ks::EvalCtx ctx;
    ctx.setData(n.data());
    // The text starts as "x" so that an empty result proves the evaluation wrote it; a call that
    // returned true without touching the value would leave "x" behind.
    hl::String text("x");
    EXPECT_TRUE(eval(&pbrEval, n, "outColorPath", &text, &ctx));
    EXPECT_TRUE(text.isEmpty()) << "no set before the first Prep";
    text = "x";
    EXPECT_TRUE(eval(&pbrEval, n, "outSummary", &text, &ctx));
    EXPECT_TRUE(text.isEmpty());
    ks::Rgba c;
    EXPECT_TRUE(eval(&pbrEval, n, "outColor", &c, &ctx));
    EXPECT_EQ(c, kGrey);
    // A null destination is refused with false. The cast gives the bare null pointer a type from
    // which eval can take its value type.
    EXPECT_FALSE(eval(&pbrEval, n, "outColor", static_cast<ks::Rgba*>(nullptr), &ctx));

    ks::Node blend = prep(n);
    ASSERT_FALSE(blend.isNull());
    EXPECT_EQ(std::string(blend.name().buf()), "p_blendMat");
    // The colour output stays grey even though the set has a colour map: the result of the Prep is
    // reached through outNode, not through this value.
    EXPECT_EQ(n.output("outColor").asRgba(), kGrey);
    EXPECT_EQ(str(n, "outDir"), set.dir());
    EXPECT_EQ(str(n, "outFile"), "brick_color");
    EXPECT_EQ(str(n, "outExt"), ".png");
    // The path outputs join the three inputs again: the folder, brick_color and .png give the full
    // path of the colour file.
    EXPECT_EQ(str(n, "outPath"), set.file("color"));
    EXPECT_EQ(fileName(n.output("outEmissionPath").asString()), "brick_emission.png");
    EXPECT_EQ(fileName(n.output("outAoPath").asString()), "brick_ao.png");
    EXPECT_TRUE(n.output("outSpecularPath").asString().isEmpty());
    const std::string summary = str(n, "outSummary");
    EXPECT_NE(summary.find("emission:\t"), std::string::npos) << summary;
    // The emission map is reported, never made into a texture.
    EXPECT_EQ(textures(n), (std::set<std::string>{"_colorTex", "_roughnessTex", "_metallicTex",
                                                  "_normalTex", "_aoTex", "_blendColorAO"}));

    // A second Prep finds every node again.
    const uint64_t count = nodeCount();
    prep(n);
    EXPECT_EQ(nodeCount(), count);
}

TEST_F(PbrNode, FreeWithoutPrepAndFileFollowsItsConnection) {
    void* none = nullptr;
    // Freeing must accept a null node with an empty slot, and below also a node that was
    // initialised but never prepared. In that second case the slot has to come back null.
    EXPECT_TRUE(pbrFree(nullptr, &none));
    ks::Node fresh = make("pbr", "fresh");
    void* slot = nullptr;
    ASSERT_TRUE(pbrInit(fresh.impl(), &slot));
    EXPECT_TRUE(pbrFree(fresh.impl(), &slot));
    EXPECT_EQ(slot, nullptr);

    const SetFolder set("wall", {"color", "roughness"});
    ks::Node n = pbr("p", &set);
    ks::Node name = make("string", "name");
    ASSERT_TRUE(name["value"].setString("wall_roughness"));
    // The connection wins over the text wall_color that pbr() typed into the same input, so
    // outFile and outPath follow the string node.
    ASSERT_TRUE(n["file"].connect(name.output("outValue")));
    prep(n);
    EXPECT_EQ(str(n, "outFile"), "wall_roughness");
    EXPECT_EQ(str(n, "outPath"), set.file("roughness"));
    // Read at each request, not at the Prep.
    ASSERT_TRUE(name["value"].setString("wall_color"));
    // The string node alone is prepared again. The pbr node keeps its earlier Prep, so the changed
    // name can come from nowhere but a read of the connection at the request.
    ASSERT_TRUE(name.nodePrep());
    EXPECT_EQ(str(n, "outFile"), "wall_color");
    EXPECT_EQ(str(n, "outPath"), set.file("color"));
}

TEST_F(PbrNode, PathEditsFillTheOverridesInOneUndoStep) {
    const SetFolder set("tile", {"color", "roughness", "normal"});
    scene.enableUndo();
    ks::Node n = make("pbr", "p");
    ASSERT_TRUE(n["dir"].setString(set.dir().c_str()));
    ASSERT_TRUE(n["ext"].setString(".png"));
    // Switched off first so that the resolve's own write shows: the check below finds it on again
    // after the file is edited.
    ASSERT_TRUE(n["normalFlipGreen"].setBool(false));
    // The file is set last, when folder and extension are already in place, so this edit finds a
    // complete path and fills the overrides with bare file names.
    ASSERT_TRUE(n["file"].setString("tile_color"));
    const ks::Input overrides = n["overrides"];
    EXPECT_STREQ(overrides.input("color").asString(false).buf(), "tile_color.png");
    EXPECT_STREQ(overrides.input("normal").asString(false).buf(), "tile_normal.png");
    EXPECT_TRUE(overrides.input("metallic").asString(false).isEmpty());
    EXPECT_TRUE(n["normalFlipGreen"].asBool(false)) << "a name without a convention flips";

    // An override edited by hand resolves nothing.
    ASSERT_TRUE(overrides.input("roughness").setString(""));
    ASSERT_TRUE(overrides.input("color").setString("other.png"));
    EXPECT_TRUE(overrides.input("roughness").asString(false).isEmpty());

    // One undo step takes back the file and everything its resolve wrote.
    const SetFolder other("slate", {"color", "metallic"});
    ASSERT_TRUE(n["dir"].setString(other.dir().c_str()));
    // Cleared so that the names found after the next edit come from that edit's resolve and are
    // not left over from the tile set.
    for (uint64_t k = 0; k < overrides.inputCount(); ++k)
        ASSERT_TRUE(overrides.input(k).setString(""));
    ASSERT_TRUE(n["file"].setString("slate_color"));
    // Reads the live inputs at each call: the overrides in input order, then the flip flag as a
    // text, so that one vector comparison covers what a resolve may write.
    auto snapshot = [&] {
        std::vector<std::string> values;
        for (uint64_t k = 0; k < overrides.inputCount(); ++k)
            values.push_back(overrides.input(k).asString(false).buf());
        values.push_back(n["normalFlipGreen"].asBool(false) ? "flip" : "");
        return values;
    };
    const std::vector<std::string> before = snapshot();
    EXPECT_STREQ(overrides.input("metallic").asString(false).buf(), "slate_metallic.png");
    const uint64_t steps = scene.undoList().size();
    ASSERT_TRUE(overrides.input("metallic").setString(""));
    ASSERT_TRUE(n["dir"].setString(set.dir().c_str()));
    ASSERT_TRUE(n["file"].setString("tile_roughness"));
    // Three edits add three steps although the file edit also writes overrides: those writes share
    // the step of the edit that caused them. Undoing three steps must therefore restore both the
    // file name and the whole snapshot.
    EXPECT_EQ(scene.undoList().size(), steps + 3);
    EXPECT_NE(snapshot(), before);
    EXPECT_STREQ(overrides.input("roughness").asString(false).buf(), "tile_roughness.png");
    ASSERT_TRUE(scene.undo(3));
    EXPECT_STREQ(n["file"].asString(false).buf(), "slate_color");
    EXPECT_EQ(snapshot(), before);

    // Null input, or one of no node.
    EXPECT_FALSE(pbrChanged(nullptr, nullptr));
}

TEST_F(PbrNode, WhereEachMapComesFrom) {
    const SetFolder set("rock", {"color", "roughness", "normal", "metallic", "bump"});
    {
        SCOPED_TRACE("no path, no overrides");
        ks::Node n = pbr("empty");
        prep(n);
        EXPECT_TRUE(textures(n).empty());
        for (const char* s : {"_plasticMat", "_specularLayer", "_blendMat"})
            EXPECT_FALSE(hidden(n, s).isNull()) << s;
        EXPECT_TRUE(hidden(n, "_metallicMat").isNull());
        // The four are the pbr node itself, the plastic, the specular layer and the blend; without
        // maps no conductor is made. The count covers the whole scene, so this block has to run
        // before the later ones add their nodes.
        EXPECT_EQ(nodeCount(), 4u);
    }
    {
        SCOPED_TRACE("a full path in overrides.color alone");
        ks::Node n = pbr("full");
        // The node has no folder set, so the colour path has to work by itself. Its neighbours in
        // that folder are not picked up: one texture is made.
        ASSERT_TRUE(n["overrides"].input("color").setString(set.file("color").c_str()));
        prep(n);
        EXPECT_EQ(textures(n), std::set<std::string>{"_colorTex"});
        EXPECT_EQ(std::string(hidden(n, "_colorTex").asPath().buf()), set.file("color"));
    }
    {
        SCOPED_TRACE("user textures in place of maps");
        ks::Node n = pbr("user", &set);
        ks::Node colorTex = make("fileTexture", "myColor");
        ks::Node roughTex = make("fileTexture", "myRough");
        ks::Node metalTex = make("fileTexture", "myMetal");
        ks::Node path = make("inputImagePath", "metalPath");
        ks::Node notTexture = make("string", "normalName");
        ASSERT_TRUE(notTexture["value"].setString("rock_normal.png"));
        ks::Input o = n["overrides"];
        // The kind of node behind a connection decides what happens. A fileTexture takes the place
        // of the map's texture, so none is made for colour or roughness, while an image path or a
        // plain string merely supplies the name and a hidden texture is still made.
        ASSERT_TRUE(o.input("color").connect(colorTex.output("outPath")));
        ASSERT_TRUE(o.input("roughness").connect(roughTex.output("outPath")));
        ASSERT_TRUE(o.input("metallic").connect(path.output("outPath")));
        ASSERT_TRUE(o.input("normal").connect(notTexture.output("outValue")));
        ASSERT_TRUE(path["dir"].setString(set.dir().c_str()));
        ASSERT_TRUE(path["file"].setString("rock_metallic"));
        ASSERT_TRUE(n["borderColor"].setRgba({0.1, 0.2, 0.3, 0.4}));
        ASSERT_TRUE(n["variation"].setReal(0.25));
        // Emptying an override does not drop the map: rock_bump.png is still in the folder, and
        // _bumpTex is expected below.
        ASSERT_TRUE(o.input("bump").setString(""));
        ks::Node blend = prep(n);
        // Neither a colour nor a roughness texture of the pbr node's own.
        EXPECT_EQ(textures(n), (std::set<std::string>{"_metallicTex", "_normalTex", "_bumpTex"}));
        // The Prep writes the pbr node's border colour and variation into the user's own colour
        // texture. The roughness texture keeps its grey border, so that setting is not spread over
        // both connected textures.
        EXPECT_EQ(colorTex["borderColor"].asRgba(false), (ks::Rgba{0.1, 0.2, 0.3, 0.4}));
        EXPECT_EQ(colorTex["variation"].asReal(false), 0.25);
        EXPECT_EQ(roughTex["borderColor"].asRgba(false), kGrey);
        ks::Node plastic = hidden(n, "_plasticMat");
        EXPECT_TRUE(drives(plastic["reflectance"], colorTex, "outColor"));
        EXPECT_TRUE(drives(hidden(n, "_specularLayer")["roughness"], roughTex, "outAverage"));
        EXPECT_EQ(fileName(n.output("outNormalPath").asString()), "rock_normal.png");

        EXPECT_FALSE(blend.isNull());
    }
}

TEST_F(PbrNode, NormalSourcesAndMapSettings) {
    struct Row {
        const char* name;
        std::vector<std::string> maps;
        const char* source;  // the hidden node whose outNormal the materials read, or ""
    };
    // The rows give the precedence: a normal map is chosen over a bump map, and a bump or
    // displacement map serves when it stands alone.
    const Row rows[] = {
        {"both", {"color", "normal", "bump"}, "_normalTex"},
        {"bumpOnly", {"color", "bump"}, "_bumpTex"},
        {"dispOnly", {"color", "displacement"}, "_displacementTex"},
        {"none", {"color", "roughness"}, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const SetFolder set(std::string("s") + row.name, row.maps);
        ks::Node n = pbr(row.name, &set);
        ks::Node driver = make("normalMap", (std::string(row.name) + "_userNormal").c_str());
        ASSERT_TRUE(n["normal"].connect(driver.output("outNormal")));
        ASSERT_TRUE(n["interpolation"].setString("bicubic"));
        ks::Node blend = prep(n);
        ks::Node plastic = hidden(n, "_plasticMat");
        EXPECT_FALSE(blend["normal"].connected()) << "the blend's own normal stays free";
        // Without such a map the material's normal stays free, even though the pbr node's own
        // normal input is connected to the driver.
        if (!*row.source) {
            EXPECT_FALSE(plastic["normal"].connected());
            continue;
        }
        ks::Node source = hidden(n, row.source);
        ASSERT_FALSE(source.isNull());
        EXPECT_TRUE(drives(plastic["normal"], source, "outNormal"));
        EXPECT_STREQ(source["interpolation"].asString(false).buf(), "bicubic");
        EXPECT_FALSE(source["strictAlpha"].asBool(false));
        const bool normalMap = std::string(row.source) == "_normalTex";
        // A normal map works at strength 1, while a bump or displacement map that is the source
        // works at 0.5. A bump map beside a normal map is not the source and is checked at 0.25
        // further down.
        EXPECT_EQ(source["strength"].asReal(false), normalMap ? 1.0 : 0.5);
        const bool takesNormal = std::string(row.source) != "_displacementTex";
        // The user's normal is passed into a normal or bump texture but not into a displacement
        // texture, so drives() has to be false for that row.
        EXPECT_EQ(drives(source["normal"], driver, "outNormal"), takesNormal);
        if (normalMap) {
            // The bump texture beside the normal map keeps its own strength and normal.
            ks::Node bump = hidden(n, "_bumpTex");
            EXPECT_EQ(bump["strength"].asReal(false), 0.25);
            EXPECT_FALSE(bump["normal"].connected());
            EXPECT_TRUE(source["flipGreen"].asBool(false));
        }
    }
}

TEST_F(PbrNode, RgbXformAndAoBlends) {
    const SetFolder set("moss", {"color", "ao", "specular", "glossiness"});
    ks::Node n = pbr("p", &set);
    ks::Node user = make("rgbXform", "userXform");
    ks::Node hue = make("color", "hueSource");
    ASSERT_TRUE(user["hue"].connect(hue.output("outR")));
    ASSERT_TRUE(user["saturation"].setReal(0.5));
    ASSERT_TRUE(n["rgbXform"].setNode(user));
    // Made in advance under the very name the Prep will look for, so the Prep takes this node over
    // and must leave the three additional elements in place.
    ks::Node colorAo = make("colorBlend", "p_blendColorAO");
    growToFive(colorAo);
    prep(n);
    ks::Node xform = hidden(n, "_rgbXform");
    ASSERT_FALSE(xform.isNull());
    // The hidden node takes over the user's settings: hue is connected to the same source,
    // saturation is copied as a value, and the map comes from the set's colour texture.
    EXPECT_TRUE(drives(xform["hue"], hue, "outR"));
    EXPECT_EQ(xform["saturation"].asReal(false), 0.5);
    EXPECT_TRUE(drives(xform["map"], hidden(n, "_colorTex"), "outColor"));
    EXPECT_EQ(colorAo["colors"].inputCount(), 5u) << "elements beyond two are kept";
    // Element 0 holds the ao map, set to multiply, and element 1 the picture it acts on. For
    // colour that is the rgbXform result; the specular blend below reads its texture directly,
    // without the transform.
    const ks::Input e0 = colorAo["colors"].input(uint64_t(0));
    EXPECT_STREQ(e0.input("blendMode").asString(false).buf(), "multiply");
    EXPECT_TRUE(drives(e0.input("color"), hidden(n, "_aoTex"), "outColor"));
    EXPECT_TRUE(drives(colorAo["colors"].input(uint64_t(1)).input("color"), xform, "outColor"));
    ks::Node specAo = hidden(n, "_blendSpecularAO");
    ASSERT_FALSE(specAo.isNull());
    EXPECT_EQ(specAo["colors"].inputCount(), 2u);
    EXPECT_TRUE(drives(specAo["colors"].input(uint64_t(1)).input("color"),
                       hidden(n, "_specularTex"), "outColor"));
    // The two materials part here: the plastic reflects the blended colour, the conductor the
    // blended specular map.
    EXPECT_TRUE(drives(hidden(n, "_plasticMat")["reflectance"], colorAo, "outColor"));
    EXPECT_TRUE(drives(hidden(n, "_metallicMat")["reflectance"], specAo, "outColor"));
}

TEST_F(PbrNode, WorkflowsWeightTheConductor) {
    struct Row {
        const char* name;
        std::vector<std::string> maps;
        bool conductor;        // "_metallicMat" made
        const char* weight;    // the texture weighting element 0, or "" for an empty slot
        const char* layerOpacity;  // the texture driving the layer's surfaceOpacity, or ""
        const char* layerOpacityOutput;
        const char* roughness;     // the texture driving the layer's roughness, or ""
        const char* roughnessOutput;
        const char* reflectance;   // the node driving the conductor's reflectance, or ""
    };
    // Metallic with roughness and specular with glossiness are complete workflows. Without a
    // metallic map the conductor is made but its slot stays empty, and metallic mixed with
    // glossiness makes no conductor at all. A glossiness map is read through outAverageInv, the
    // inverse of what a roughness map gives.
    const Row rows[] = {
        {"mr", {"color", "roughness", "metallic"}, true, "_metallicTex", "_metallicTex",
         "outAlphaInv", "_roughnessTex", "outAverage", "_colorTex"},
        {"noMetal", {"color", "roughness"}, true, "", "", "", "_roughnessTex", "outAverage",
         "_colorTex"},
        {"sg", {"color", "specular", "glossiness"}, true, "_specularTex", "_specularTex",
         "outAlpha", "_glossinessTex", "outAverageInv", "_specularTex"},
        {"metalGloss", {"color", "metallic", "glossiness"}, false, "", "", "", "", "", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const SetFolder set(std::string("w") + row.name, row.maps);
        ks::Node n = pbr(row.name, &set);
        ks::Node blend = prep(n);
        ks::Node layer = hidden(n, "_specularLayer");
        ks::Node metal = hidden(n, "_metallicMat");
        // Fatal on a mismatch, because the checks below read inputs of the conductor in the rows
        // that expect one.
        ASSERT_EQ(!metal.isNull(), row.conductor);
        ks::Input e0 = element(blend, 0, "opacity");
        if (*row.weight) {
            EXPECT_EQ(element(blend, 0, "material").asNode(false).impl(), metal.impl());
            EXPECT_TRUE(drives(e0, hidden(n, row.weight), "outAlpha"));
        } else {
            EXPECT_TRUE(element(blend, 0, "material").asNode(false).isNull());
            EXPECT_EQ(e0.asReal(false), 0.0);
            EXPECT_FALSE(e0.connected());
        }
        if (*row.layerOpacity) {
            EXPECT_TRUE(drives(layer["surfaceOpacity"], hidden(n, row.layerOpacity),
                               row.layerOpacityOutput));
        } else {
            EXPECT_FALSE(layer["surfaceOpacity"].connected());
        }
        if (*row.roughness) {
            EXPECT_EQ(layer["surfaceOpacity"].asReal(false), 100.0);
            EXPECT_TRUE(drives(layer["roughness"], hidden(n, row.roughness), row.roughnessOutput));
            EXPECT_TRUE(drives(metal["roughness"], hidden(n, row.roughness), row.roughnessOutput));
        } else {
            EXPECT_FALSE(layer["roughness"].connected());
            // Without a usable roughness map the layer follows the specularity. Its opacity is 25
            // + 75s and its roughness 45 - 45s, so 62.5 and 22.5 both belong to s = 0.5, as does
            // the ior of 1.5 checked below.
            EXPECT_EQ(layer["surfaceOpacity"].asReal(false), 62.5);
            EXPECT_EQ(layer["roughness"].asReal(false), 22.5);
        }
        if (*row.reflectance) {
            EXPECT_TRUE(drives(metal["reflectance"], hidden(n, row.reflectance), "outColor"));
        }
        EXPECT_TRUE(drives(hidden(n, "_plasticMat")["reflectance"], hidden(n, "_colorTex"),
                           "outColor"));
        EXPECT_EQ(layer["ior"].asReal(false), 1.5);
        EXPECT_EQ(metal.isNull() ? 75.0 : metal["roughness"].asReal(false), 75.0);
    }
}

TEST_F(PbrNode, SpecularityShapesTheLayer) {
    struct Row {
        double specularity;
        bool connected;
        double opacity, roughness, ior;
    };
    // Opacity and roughness run on in a straight line past 1: a specularity of 2 gives 25 + 150 =
    // 175 and 45 - 90 = -45. The ior is 1 + s but stops at 2.
    const Row rows[] = {{0, false, 25, 45, 1}, {1, false, 100, 0, 2}, {2, true, 175, -45, 2}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.specularity);
        const std::string name = "spec" + std::to_string(int(row.specularity));
        ks::Node n = pbr(name.c_str());
        if (row.connected) {
            ks::Node v = make("number", (name + "_value").c_str());
            // The maximum is raised before the value is set, so that 2 lies within the number
            // node's range.
            ASSERT_TRUE(v["max"].setReal(10));
            ASSERT_TRUE(v["value"].setReal(row.specularity));
            ASSERT_TRUE(n["specularity"].connect(v.output("outValue")));
        } else {
            ASSERT_TRUE(n["specularity"].setReal(row.specularity));
        }
        prep(n);
        ks::Node layer = hidden(n, "_specularLayer");
        EXPECT_DOUBLE_EQ(layer["surfaceOpacity"].asReal(false), row.opacity);
        EXPECT_DOUBLE_EQ(layer["roughness"].asReal(false), row.roughness);
        EXPECT_DOUBLE_EQ(layer["ior"].asReal(false), row.ior);
        EXPECT_STREQ(layer["mediumOpacity"].asString(false).buf(), "inherit");
        EXPECT_FALSE(layer["multiScattering"].asBool(false));
    }
}

TEST_F(PbrNode, BlendElementsAndOpacity) {
    const SetFolder withScatter("sss", {"color", "scattering", "opacity"});
    ks::Node n = pbr("p", &withScatter);
    ks::Node blend = prep(n);
    ks::Node sss = hidden(n, "_subsurfaceMat");
    ASSERT_FALSE(sss.isNull());
    EXPECT_EQ(element(blend, 1, "material").asNode(false).impl(), sss.impl());
    EXPECT_TRUE(drives(element(blend, 1, "opacity"), hidden(n, "_scatteringTex"), "outAlpha"));
    EXPECT_EQ(sss["radius"].asRgba(false), (ks::Rgba{1, 1, 1, 1}));
    EXPECT_EQ(sss["scale"].asReal(false), 0.1);
    EXPECT_EQ(sss["anisotropy"].asReal(false), 0.0);
    // The subsurface material carries the same specular layer node as the one found by name, so a
    // change to that layer reaches it without a copy.
    EXPECT_EQ(sss["layer"].asNode(false).impl(), hidden(n, "_specularLayer").impl());
    EXPECT_EQ(element(blend, 2, "material").asNode(false).impl(), hidden(n, "_plasticMat").impl());
    EXPECT_EQ(element(blend, 2, "opacity").asReal(false), 100.0);
    EXPECT_STREQ(blend["mixing"].asString(false).buf(), "ordered");
    // An opacity map drives the blend's opacity unless the pbr node's own is connected.
    ks::Node opacityTex = hidden(n, "_opacityTex");
    EXPECT_TRUE(drives(blend["opacity"], opacityTex, "outAlpha"));
    EXPECT_FALSE(opacityTex["strictAlpha"].asBool(false));
    ks::Node userOpacity = make("number", "userOpacity");
    ASSERT_TRUE(n["opacity"].connect(userOpacity.output("outValue")));
    // An edit that adds elements: the Prep trims them back to three.
    ASSERT_FALSE(blend["materials"].appendElement().isNull());
    ASSERT_FALSE(blend["materials"].appendElement().isNull());
    // The blend handle from the first Prep is still used afterwards, which works because the Prep
    // finds its node by name and does not replace it. The opacity now has to move from the texture
    // to the user's number.
    prep(n);
    EXPECT_EQ(blend["materials"].inputCount(), 3u);
    EXPECT_TRUE(drives(blend["opacity"], userOpacity, "outValue"));

    ks::Node plain = pbr("plain");
    ASSERT_TRUE(plain["opacity"].setReal(40));
    ks::Node plainBlend = prep(plain);
    // Without a scattering map the slot stays in place, empty and with opacity 0, so the plastic
    // keeps index 2 and the count stays three.
    EXPECT_TRUE(element(plainBlend, 1, "material").asNode(false).isNull());
    EXPECT_EQ(element(plainBlend, 1, "opacity").asReal(false), 0.0);
    EXPECT_FALSE(plainBlend["opacity"].connected());
    EXPECT_EQ(plainBlend["opacity"].asReal(false), 40.0);
    EXPECT_EQ(plainBlend["materials"].inputCount(), 3u);
    EXPECT_TRUE(hidden(plain, "_subsurfaceMat").isNull());
}

TEST_F(PbrNode, ZippedSetMatchesItsFolder) {
    const SetFolder set("crate", {"color", "roughness", "metallic", "normal", "ao", "emission"});
    std::vector<std::pair<std::string, std::string>> entries;
    for (const char* m : {"color", "roughness", "metallic", "normal", "ao", "emission"}) {
        const std::string file = std::string("crate_") + m + ".png";
        entries.push_back({file, readFile(set.folder.root / file)});
    }
    // The archive lies in a folder of its own with no loose PNG beside it, so the maps found must
    // come out of the zip.
    TextureFolder zipDir;
    writeStoredZip(zipDir.root / "crate.zip", entries);

    ks::Node folder = pbr("fromFolder", &set);
    ks::Node zipped = make("pbr", "fromZip");
    ASSERT_TRUE(zipped["dir"].setString(zipDir.root.string().c_str()));
    // The file names the archive, not a map: crate with .zip, where the folder version names
    // crate_color with .png.
    ASSERT_TRUE(zipped["file"].setString("crate"));
    ASSERT_TRUE(zipped["ext"].setString(".zip"));
    prep(folder);
    prep(zipped);
    const hl::String first = hidden(zipped, "_colorTex").asPath();
    EXPECT_EQ(fileName(first), "crate_color.png");
    // Taken after the first Prep, so the second must neither add nodes nor give the colour texture
    // another path.
    const uint64_t count = nodeCount();
    prep(zipped);
    EXPECT_EQ(nodeCount(), count);
    EXPECT_STREQ(hidden(zipped, "_colorTex").asPath().buf(), first.buf()) << "one extraction";
    // Same textures, same wiring.
    std::set<std::string> a = textures(folder), b = textures(zipped);
    EXPECT_EQ(a, b);
    EXPECT_TRUE(drives(element(hidden(zipped, "_blendMat"), 0, "opacity"),
                       hidden(zipped, "_metallicTex"), "outAlpha"));
    EXPECT_EQ(fileName(zipped.output("outEmissionPath").asString()), "crate_emission.png");
}

}  // namespace
}  // namespace korvel_test
