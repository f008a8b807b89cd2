/*
 * Runs korvel_cli with arguments that end it before any render, and compares its exit code and
 * output with what is expected. The expected version and license texts come from the SDK itself,
 * so they follow it without edits here. Help and version succeed with code 0, while refusals give
 * 1 and a message that names the cause.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hl/version.h"
#include "korvel_sdk/engine.h"
#include "tests/korvel_cli/cli_process.h"

namespace {

using korvel_cli_test::CliRun;
using korvel_cli_test::freshDir;
using korvel_cli_test::runCli;
using korvel_cli_test::writeFile;

TEST(CliEntry, NoArgumentsAndHelpPrintTheUsage) {
    // The first element spells out its type because the loop deduces the list's element type from
    // it; bare braces alone would not compile. The upper-case spelling checks that the option's
    // case does not matter.
    for (const std::vector<std::string>& args : {std::vector<std::string>{}, {"-h"}, {"--HELP"}}) {
        const CliRun run = runCli(args);
        EXPECT_EQ(run.code, 0);
        EXPECT_NE(
            run.out.find("Korvel CLI " + std::string(hl::korvelSdkVersion().toString(true).buf())),
            std::string::npos);
        EXPECT_NE(run.out.find("korvel_cli [-i:path] [-o:path] [-v|-h|-i|-o|-mi|-tp"),
                  std::string::npos)
            << run.out;
        // The help lists the option table, not the parser's built-in rows only.
        EXPECT_NE(run.out.find("usdzTempDir"), std::string::npos);
    }
}

TEST(CliEntry, VersionAloneWinsOverEverythingElse) {
    const std::string version = hl::korvelSdkVersion().toString(true).buf();
    // The last case holds an unknown argument and a missing input, each of which is refused with
    // code 1 when given alone, as the refusal cases below show for such arguments; the version
    // still wins.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"-v"}, {"--version", "-h"}, {"-zz", "-v", "-i:missing.ksx"}}) {
        const CliRun run = runCli(args);
        EXPECT_EQ(run.code, 0);
        EXPECT_EQ(run.out, version);  // no line end
        EXPECT_EQ(run.err, "");
    }
}

TEST(CliEntry, NoticesArePrintedUnchanged) {
    const std::string notices = hl::korvel_sdk::Engine::thirdPartyLicenseInfo().buf();
    const CliRun run = runCli({"-tp"});
    // Either outcome is valid, depending on whether the SDK returns any license text: without it
    // the command must fail with exactly this error, with it the text must come out byte for byte.
    if (notices.empty()) {
        EXPECT_EQ(run.code, 1);
        EXPECT_EQ(run.err, " [ERROR] Failed to retrieve embedded license text.\n");
    } else {
        EXPECT_EQ(run.code, 0);
        EXPECT_EQ(run.out, notices);
    }
}

// One command line and the refusal expected of it. The cases fill the fields by position, so their
// order here matters.
struct Refusal {
    std::vector<std::string> args;
    std::vector<std::string> env;
    int code;
    std::string message;  // on standard error, or in the log on standard output
};

TEST(CliEntry, RefusalsEndWithTheirExitCode) {
    const std::string dir = freshDir("entry");
    const std::string scene = dir + "/scene.ksa";
    writeFile(scene, "# korvel scene\n");
    const std::vector<Refusal> cases = {
        {{"-zz"}, {}, 1, "Unknown argument: -zz"},
        {{"--korvel-em"}, {}, 1, "Unknown argument: --korvel-em"},
        {{"-i:" + dir + "/missing.ksx"}, {}, 1, "Input file not found: " + dir + "/missing.ksx"},
        // The extension is checked before the file's existence.
        {{"-i:" + dir + "/missing.txt"},
         {},
         1,
         "We don't know what to do with the input file: " + dir + "/missing.txt"},
        // Model formats that are read only as imports are refused the same way.
        {{"-i:" + dir + "/model.ply"},
         {},
         1,
         "We don't know what to do with the input file: " + dir + "/model.ply"},
        // A query answers from a scene, and a hash hashes a file: without -i they fail.
        {{"-ln:camera"}, {}, 1, "--listNodes needs a scene: -i is missing."},
        {{"-qa:cam.resolution"}, {}, 1, "--queryAttr needs a scene: -i is missing."},
        {{"-fh"}, {}, 1, "Cannot hash: no input file given, -i is missing."},
    };
    for (const Refusal& c : cases) {
        const CliRun run = runCli(c.args, c.env);
        // The first argument labels a failure, so every case needs at least one.
        EXPECT_EQ(run.code, c.code) << c.args[0];
        // Both streams are searched as one text, so a case need not say where its message appears.
        EXPECT_NE((run.err + run.out).find(c.message), std::string::npos) << c.args[0] << "\n"
                                                                          << run.out << run.err;
    }
}

}  // namespace
