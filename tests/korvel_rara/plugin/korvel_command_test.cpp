#include "korvelcmd/korvel_command.h"

#include <string>
#include <vector>

#include "host_fixture.h"
#include "korvelcmd/korvel_command_flags.h"
#include "rara/MFnPlugin.h"

namespace {

using hl::korvel_rara::KorvelCommandFlags;

class KorvelCommandTest : public HostTest {
protected:
    static KorvelCommandFlags parse(const std::vector<std::string>& words, MStatus& status) {
        KorvelCommandFlags flags;
        status = hl::korvel_rara::parseKorvelFlags(hl::korvel_rara::korvelCommandSyntax(),
                                                   MArgList(words), flags);
        return flags;
    }
};

TEST_F(KorvelCommandTest, SyntaxHoldsTheTwentyTwoFlagsInOrder) {
    const MSyntax syntax = hl::korvel_rara::korvelCommandSyntax();
    ASSERT_EQ(syntax.flags().size(), 22u);
    EXPECT_EQ(syntax.flags().front().longName, "-renderInGui");
    EXPECT_EQ(syntax.flags()[12].longName, "-camera");
    EXPECT_EQ(syntax.flags()[12].type, MSyntax::kString);
    EXPECT_EQ(syntax.flags()[15].type, MSyntax::kLong);
    EXPECT_EQ(syntax.flags()[17].type, MSyntax::kDouble);
    EXPECT_EQ(syntax.flags().back().longName, "-htmlHelp");

    rara_host::failNext("MSyntax::addFlag", 1);
    EXPECT_TRUE(hl::korvel_rara::korvelCommandSyntax().flags().empty());
    EXPECT_EQ(calls("MStatus::pAPIerror").size(), 1u);
}

TEST_F(KorvelCommandTest, EveryParseStartsFromTheDefaults) {
    MStatus status;
    KorvelCommandFlags flags = parse(
        {"-r", "-c", "persp", "-w", "320", "-lft", "10.6", "-rgt", "-4", "-srv", "all"}, status);
    ASSERT_EQ(status, MS::kSuccess);
    EXPECT_TRUE(flags.render);
    EXPECT_EQ(flags.camera, MString("persp"));
    EXPECT_EQ(flags.saveToRenderView, MString("all"));
    EXPECT_EQ(flags.width, 320u);
    EXPECT_EQ(flags.height, 0u);
    EXPECT_EQ(flags.left, 11u);  // edges are doubles, rounded
    EXPECT_EQ(flags.right, 0u);  // and never negative

    flags = parse({"-is"}, status);
    EXPECT_TRUE(flags.iprStart);
    EXPECT_FALSE(flags.render);
    EXPECT_EQ(flags.camera.length(), 0u);
    EXPECT_EQ(flags.width, 0u);
    EXPECT_EQ(flags.left, 0u);

    parse({"-w", "wide"}, status);
    EXPECT_EQ(status, MS::kInvalidParameter);
}

TEST_F(KorvelCommandTest, BatchSceneNamesDropTheVersionSuffix) {
    const struct {
        const char* shortName;
        bool batch;
        const char* name;
    } cases[] = {{"shot_010_v2.ma", true, "shot_010"},
                 {"shot_010_v2.ma", false, "shot_010_v2"},
                 {"shot.ma", true, "shot"},
                 {"", true, "untitled"},
                 {"a__b.ma", true, "a"}};
    for (const auto& c : cases) {
        rara_host::answer("file -q -sn -shn", rara_host::CommandAnswer::ofString(c.shortName));
        EXPECT_EQ(std::string(hl::korvel_rara::renderSceneName(c.batch).buf()), c.name)
            << c.shortName << " " << c.batch;
    }
}

TEST_F(KorvelCommandTest, RenderingIsRefusedWithoutTheRenderer) {
    MFnPlugin plugin(rara_host::pluginObject("/plugins"));
    ASSERT_EQ(hl::korvel_rara::KorvelCommand::registerCommand(plugin), MS::kSuccess);
    EXPECT_EQ(rara_host::runCommand("korvel", {"-render", "-camera", "persp"}).status,
              MS::kFailure);
    EXPECT_EQ(rara_host::runCommand("korvel", {}).status, MS::kSuccess);
    EXPECT_EQ(rara_host::runCommand("korvel", {"-nosuch"}).status, MS::kInvalidParameter);
    EXPECT_EQ(hl::korvel_rara::KorvelCommand::deregisterCommand(plugin), MS::kSuccess);
    EXPECT_NE(hl::korvel_rara::KorvelCommand::deregisterCommand(plugin), MS::kSuccess);
    EXPECT_EQ(calls("MStatus::perror").size(), 1u);
}

}  // namespace
