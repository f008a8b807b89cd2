#include "korvel/core/scene/uv_channels.h"

#include <gtest/gtest.h>

#include <string>

#include "../runtime/log_capture.h"
#include "sdk_scene_util.h"

namespace {

using namespace hl::korvel;
using korvel_test::AttrType;
using korvel_test::Input;
using korvel_test::Node;

class UvChannels : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(sdk.loadDefs(""));
        ASSERT_TRUE(sdk.parseDefs(R"({
            "uvTestTexture": {"inputs": {"uvCoord": {"type": "vec2"}},
                              "outputs": {"out": {"type": "rgba"}}},
            "uvTestBlend": {"inputs": {"xAxis": {"type": "rgba"}},
                            "outputs": {"out": {"type": "rgba"}}}})"));
        uvs = sdk.createNode("defaultUVs", "defaultUVs");
        ASSERT_FALSE(uvs.isNull());
    }
    Node texture(const char* name, const char* uvOutput) {
        Node t = sdk.createNode("uvTestTexture", name);
        if (uvOutput) {
            EXPECT_TRUE(t["uvCoord"].connect(uvs.output(uvOutput)));
        }
        return t;
    }
    // A transform asking for `channel` on `tex`, over one mesh listing `names`.
    Node xformWithMesh(const char* name, const char* channel, const Node& tex,
                       std::initializer_list<std::string> names) {
        Node xf = sdk.createNode("xform", name);
        Input requests = xf.createArray("channels", AttrType::Object);
        Input e = requests.appendElement();
        e.createInput("channel", AttrType::String).setString(channel);
        e.createInput("texture", AttrType::Node).setNode(tex);
        Node mesh = sdk.createNode("mesh", (std::string(name) + "_mesh").c_str());
        Input list = mesh.hasInput("channels") ? mesh["channels"]
                                               : mesh.createArray("channels", AttrType::String);
        for (const std::string& n : names) list.appendElement().setString(n.c_str());
        EXPECT_TRUE(mesh.parentTo(xf));
        return xf;
    }
    hl::korvel_sdk::Scene sdk;
    Node uvs;
};

TEST_F(UvChannels, Resolution) {
    int64_t channel = 99;
    const Node fixed = texture("fixed", "uv3");
    EXPECT_EQ(resolveUVChannels(fixed, channel), fixed);
    EXPECT_EQ(channel, 3);

    const Node loose = texture("loose", nullptr);
    EXPECT_TRUE(resolveUVChannels(loose, channel).isNull());
    EXPECT_EQ(channel, -1);

    const Node named = sdk.createNode("namedUV", "");
    const Node fed = sdk.createNode("uvTestTexture", "fed");
    ASSERT_TRUE(fed["uvCoord"].connect(named.output("uv")));
    EXPECT_EQ(resolveUVChannels(fed, channel), fed);
    EXPECT_EQ(channel, -2);
    EXPECT_EQ(namedUvChannel(fed, sdk.createNode("xform", "nowhere")), -1);

    // Without "uvCoord" the search follows "xAxis" to the texture that has one.
    const Node blend = sdk.createNode("uvTestBlend", "blend");
    ASSERT_TRUE(blend["xAxis"].connect(fixed.output("out")));
    EXPECT_EQ(findUvCoordHolder(blend), fixed);
    EXPECT_EQ(resolveUVChannels(blend, channel), fixed);
    EXPECT_EQ(channel, 3);
}

TEST_F(UvChannels, DetailExampleMakesOneNamedUvNode) {
    const Node tex = texture("tex", "uv0");
    const Node first = xformWithMesh("first", "detail", tex, {"detail", "a", "b"});
    const Node second = xformWithMesh("second", "detail", tex, {"a", "b", "detail"});
    const Node unrelated = xformWithMesh("third", "detail", texture("loose", nullptr), {"detail"});
    std::vector<UvChannelRequest> requests;
    EXPECT_EQ(collectUvChannelRequests(unrelated, requests), 0u);  // untraceable: ignored

    assignUvChannels(sdk, sdk.nodes(hl::String("xform"), true));
    const auto named = sdk.nodes(hl::String("namedUV"), false);
    ASSERT_EQ(named.size(), 1u);
    EXPECT_EQ(tex["uvCoord"].output().node(), named[0]);
    ASSERT_NE(named[0].data(), nullptr);
    EXPECT_EQ(namedUvChannel(tex, first), 0);
    EXPECT_EQ(namedUvChannel(tex, second), 2);
    EXPECT_EQ(namedUvChannel(named[0], second), 2);
    EXPECT_EQ(namedUvChannel(tex, unrelated), -1);
}

TEST_F(UvChannels, MoreThanSixteenNamesWarnAndClamp) {
    const Node tex = texture("tex", "uv0");
    std::initializer_list<std::string> names = {"c0",  "c1",  "c2",  "c3",  "c4",  "c5",  "c6",
                                                "c7",  "c8",  "c9",  "c10", "c11", "c12", "c13",
                                                "c14", "c15", "c16", "c17", "c18", "c19"};
    const Node late = xformWithMesh("late", "c17", tex, names);
    korvel_test::LogCapture log;
    assignUvChannels(sdk, sdk.nodes(hl::String("xform"), true));
    ASSERT_EQ(log.messages().size(), 1u);
    EXPECT_EQ(log.messages()[0].text,
              "Too many UV channels on 'late_mesh', clamping to maximum of 16.");
    EXPECT_EQ(sdk.nodes(hl::String("namedUV"), false).size(), 0u);  // name 18 never matches
    EXPECT_EQ(tex["uvCoord"].output().node(), uvs);
}

TEST_F(UvChannels, NoDefaultUvsDoesNothing) {
    const Node tex = texture("tex", "uv0");
    xformWithMesh("xf", "detail", tex, {"x", "detail"});
    sdk.removeNode(uvs);
    assignUvChannels(sdk, sdk.nodes(hl::String("xform"), true));
    EXPECT_EQ(sdk.nodes(hl::String("namedUV"), false).size(), 0u);
}

}  // namespace
