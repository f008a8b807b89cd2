// Command lines that a script or a new user gets slightly wrong: each ends with a line that names
// the mistake and an exit code that tells it from success, or does what the same line would do
// in the program's other modes.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/korvel_cli/cli_process.h"

namespace {

using korvel_cli_test::CliRun;
using korvel_cli_test::countOf;
using korvel_cli_test::freshDir;
using korvel_cli_test::runCli;
using korvel_cli_test::writeFile;

const std::string kScene = KORVEL_TEST_DATA_DIR "/scene/quick_spheres.ksa";
const std::string kOtherScene = KORVEL_TEST_DATA_DIR "/scene/material_spheres.ksa";

// A render of a few seconds at most: 32 x 32 pixels, 4 samples per pixel, two threads.
std::vector<std::string> quick(std::vector<std::string> args, const std::string& more = "") {
    args.push_back("-res:32x32");
    args.push_back("-pf:settings.threads = 2; beauty.samplesLimit = 0.004f;" + more);
    return args;
}

struct Slip {
    const char* what;
    std::vector<std::string> args;
    int code;
    std::string told;       // a line of the run (standard output or error)
    std::string made = "";  // a file the run writes
    std::string notTold = "";
};

TEST(CliCommandLine, MistakesAreNamedAndEndWithTheirExitCode) {
    const std::string dir = freshDir("command_line");
    // The scenes are copied: a render whose -o is lost writes beside its scene, and a failing
    // run must not write into the source tree.
    const std::string kScene = dir + "/quick_spheres.ksa";
    const std::string kOtherScene = dir + "/material_spheres.ksa";
    std::filesystem::copy_file(::kScene, kScene);
    std::filesystem::copy_file(::kOtherScene, kOtherScene);
    std::filesystem::copy_file(KORVEL_TEST_DATA_DIR "/scene/quick_library.ksa",
                               dir + "/quick_library.ksa");
    const std::string image = dir + "/image.png";
    // A ksi file of the scene, for the merge.
    const std::string ksi = dir + "/legacy.ksi";
    const CliRun legacy = runCli(quick({"-i:" + kScene, "-o:" + dir + "/legacy.png"},
                                       " beauty.solver = \"corin\"; beauty.targetLevel = 2;"));
    ASSERT_EQ(legacy.code, 0) << legacy.out << legacy.err;
    ASSERT_TRUE(std::filesystem::is_regular_file(ksi)) << legacy.out;
    // A fragment file that re-declares the scene's beauty pass.
    const std::string fragment = dir + "/samples.ksa";
    writeFile(fragment, "beautyPass beauty:\n  .samplesLimit = 0.004f;\n");
    std::filesystem::create_directories(dir + "/pages");

    const std::string rendering = "Start rendering";
    const std::vector<Slip> cases = {
        // Plain arguments, options without their value, and options that need another.
        {"a space for the colon",
         {"-i", kScene},
         2,
         "Unexpected argument '" + kScene + "': an option's value follows ':' (-i:" + kScene + ").",
         "",
         rendering},
        {"an option without its value",
         {"-i:" + kScene, "-o"},
         2,
         "-o needs a value: -o:<value>.",
         "",
         rendering},
        {"an empty value", {"-i:" + kScene, "-res:"}, 2, "-res needs a value: -res:<value>."},
        {"a stray argument after the input",
         {kScene, "extra"},
         2,
         "Unexpected argument 'extra'",
         "",
         rendering},
        {"two inputs",
         {"-i:" + kScene, "-i:" + kOtherScene},
         2,
         "-i is given 2 times (" + kScene + ", " + kOtherScene + "): only one input can be given.",
         "",
         rendering},
        {"a turntable angle without a turntable", quick({"-i:" + kScene, "-o:" + image, "-tta:90"}),
         0, "-tta has no effect without -rtt.", image},
        // -pf of a whole scene, and of a file that declares the scene's own nodes.
        {"a whole scene as a fragment",
         quick({"-i:" + kScene, "-o:" + dir + "/mixed.png", "-pf:" + kOtherScene}), 1,
         "-pf: " + kOtherScene +
             " holds a whole scene (its global node 'global'): add a file's contents with -imp, "
             "or give -pf a fragment that changes this scene's nodes.",
         "", rendering},
        {"a fragment that declares a node of the scene",
         quick({"-i:" + kScene, "-o:" + dir + "/declared.png", "-pf:" + fragment}), 0,
         "-pf: " + fragment +
             " declares nodes that the scene already has (beauty): it changes them.",
         dir + "/declared.png"},
        // A folder that exists but takes no file fails before the render, not after it.
        {"an output folder that cannot be written", quick({"-i:" + kScene, "-o:/proc/x.png"}), 1,
         "Cannot write into the output folder: /proc", "", rendering},
        // One ksi file named twice counts once, and the run says so.
        {"a ksi file named twice",
         {"-m", "-o:" + dir + "/merged.ksi", ksi, ksi},
         0,
         "KSI file named more than once: " + ksi + "; its samples are merged once.",
         dir + "/merged.ksi"},
        // -hg takes a trailing "/" (or an existing folder) as the folder of its page.
        {"a help page into a folder",
         {"-hg", "-o:" + dir + "/pages/"},
         0,
         "",
         dir + "/pages/nodehelp.html",
         "Failed"},
        {"a help page into a new folder",
         {"-hg", "-o:" + dir + "/new/"},
         0,
         "",
         dir + "/new/nodehelp.html",
         "Failed"},
        {"a stray argument after -v", {"-v", "stray"}, 2, "Unexpected argument 'stray'"},
        // A switch given a value would run without it.
        {"a turntable given its angle",
         {"-i:" + kScene, "-o:" + image, "-rtt:45"},
         2,
         "-rtt takes no value: '-rtt:45' (a turntable's angle is -tta:45).",
         "",
         rendering},
        {"a name with a folder",
         {"-i:" + kScene, "-od:" + dir + "/named", "-on:sub/name"},
         2,
         "-on takes a file name without a folder: 'sub/name'; give the folder with -od or -o.",
         "",
         rendering},
        // Dots alone are no file name: the image would be the hidden "..png" or "...png".
        {"a name of one dot",
         quick({"-i:" + kScene, "-on:."}),
         2,
         "-on takes a file name, not '.': a name of dots alone names no file.",
         "",
         rendering},
        {"a name of two dots",
         quick({"-i:" + kScene, "-on:.."}),
         2,
         "-on takes a file name, not '..': a name of dots alone names no file.",
         "",
         rendering},
        {"the input given plainly and with -i",
         {kScene, "-i:" + kScene},
         2,
         "-i is given 2 times (" + kScene + ", " + kScene + "): only one input can be given.",
         "",
         rendering},
        {"an input given plainly beside another -i",
         {kScene, "-i:" + kOtherScene},
         2,
         "-i is given 2 times (" + kScene + ", " + kOtherScene + "): only one input can be given.",
         "",
         "Unexpected argument"},
        // An empty -ln lists every node; an empty -qa asks nothing.
        {"-ln without types", {"-i:" + kScene, "-ln"}, 0, "diffuseBall", "", "needs a value"},
        {"-ln: without types", {"-i:" + kScene, "-ln:"}, 0, "camXform", "", "needs a value"},
        {"-qa: without a query", {"-i:" + kScene, "-qa:"}, 0, "", "", "needs a value"},
        // Of two -qa only the last is answered, and the run says so.
        {"two -qa",
         {"-i:" + kScene, "-qa:cam.resolution", "-qa:dome.multiplier"},
         0,
         "-qa is given 2 times: only the last, 'dome.multiplier', is answered (several queries "
         "go in one -qa, separated by ';').\n0.25f",
         "",
         "vec2(96 64)"},
        // A mistyped library path is named, not replaced by the built-in library in silence.
        {"a help page of a missing library",
         {"-hg", "-i:" + dir + "/missing.knd", "-o:" + dir + "/pages/"},
         0,
         "-hg: the input '" + dir + "/missing.knd' does not exist; it counts as no input.",
         dir + "/pages/nodehelp.html"},
        {"a help page of a folder without -o",
         {"-hg", "-i:" + dir + "/pages"},
         3,
         "Neither .knd input file nor .html output file specified. (the input '" + dir +
             "/pages' is a folder, not a .knd file, and no -o names the page.)"},
        // A merge into a folder, as a render into one.
        {"a merge into a new folder",
         {"-m", "-o:" + dir + "/into/", ksi},
         0,
         "KSIs merged to " + dir + "/into/into.ksi",
         dir + "/into/into.ksi"},
        // An output format written without its dot is refused before anything is rendered.
        {"an output extension without its dot",
         quick({"-i:" + kScene, "-o:" + dir + "/ext/x.png"},
               " beauty.outputExt = \"exr\"; beauty.solver = \"corin\"; beauty.targetLevel = 2;"),
         1,
         "Unknown output format 'exr' in beauty:outputExt; accepted are .png, .jpg, .bmp, .tga, "
         ".tif, .iff, .dpx, .exr, .hdr.",
         "",
         rendering},
        // The refusal is the one line about an unknown format.
        {"an unknown output format beside -o",
         quick({"-i:" + kScene, "-o:" + dir + "/ext/y.png"},
               " beauty.outputExt = \"exr\"; beauty.solver = \"corin\"; beauty.targetLevel = 2;"),
         1,
         "Unknown output format 'exr' in beauty:outputExt",
         "",
         "is not used; the beauty pass writes"},
        // A -pf value that names no file is read as text, and the run says why first.
        {"a fragment file that does not exist",
         quick({"-i:" + kScene, "-o:" + dir + "/pf.png", "-pf:" + dir + "/missing.ksa"}),
         0,
         "-pf: no file '" + dir + "/missing.ksa' exists; the value is parsed as ksa text.",
         dir + "/pf.png"},
        // A name that starts with a dot still has its extension after the last dot.
        {"a name with a leading dot", quick({"-i:" + kScene, "-o:" + dir + "/out/.x.png"}), 0,
         "Done.", dir + "/out/.x.png", "output ext is empty"},
        {"a name with two leading dots", quick({"-i:" + kScene, "-o:" + dir + "/out/..x.png"}), 0,
         "Done.", dir + "/out/..x.png", "output ext is empty"},
    };
    for (const Slip& c : cases) {
        SCOPED_TRACE(c.what);
        const CliRun run = runCli(c.args);
        const std::string all = run.out + run.err;
        EXPECT_EQ(run.code, c.code) << all;
        if (!c.told.empty()) {
            EXPECT_NE(all.find(c.told), std::string::npos) << all;
        }
        if (!c.notTold.empty()) {
            EXPECT_EQ(all.find(c.notTold), std::string::npos) << all;
        }
        if (!c.made.empty()) {
            EXPECT_TRUE(std::filesystem::is_regular_file(c.made)) << all;
        }
    }
    // Every switch, whatever its mode, refuses a value before it runs.
    for (const std::string given : {"-v:x", "-h=x", "-mi:", "-tp:x", "-psi:x", "-hg:x", "-fh:x",
                                    "-m:x", "-bm:x", "-vo:x", "-fo:x", "-fm:x", "-sc:x", "-gl:x",
                                    "-vk:x", "-vi:x", "--machineInfo=1"}) {
        SCOPED_TRACE(given);
        const std::string name = given.substr(0, given.find_first_of(":="));
        const CliRun run = runCli({"-i:" + kScene, given});
        EXPECT_EQ(run.code, 2) << run.out << run.err;
        EXPECT_EQ(countOf(run.out + run.err, name + " takes no value: '" + given + "'."), 1u)
            << run.out << run.err;
        EXPECT_EQ(run.out.find(rendering), std::string::npos) << run.out;
    }
    EXPECT_FALSE(std::filesystem::exists(dir + "/named"));
    EXPECT_FALSE(std::filesystem::exists(dir + "/..png"));
    EXPECT_FALSE(std::filesystem::exists(dir + "/...png"));
    EXPECT_FALSE(std::filesystem::exists(dir + "/mixed.png"));
    // The refused render made its -o folder, as a render does first, but wrote nothing there.
    EXPECT_TRUE(std::filesystem::is_empty(dir + "/ext"));
    EXPECT_FALSE(std::filesystem::exists(dir + "/into.ksi"));
}

// An empty command line or a request for help still prints the usage and succeeds, also with
// the mistakes above beside the request.
TEST(CliCommandLine, HelpWinsOverTheChecks) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{}, {"-h", "stray"}, {"-h", "-o"}}) {
        const CliRun run = runCli(args);
        EXPECT_EQ(run.code, 0) << run.out << run.err;
        EXPECT_NE(run.out.find("USAGE"), std::string::npos) << run.out;
    }
}

}  // namespace
