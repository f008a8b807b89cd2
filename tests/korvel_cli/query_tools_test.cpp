/*
 * Runs korvel_cli with its query and help options and compares exit codes and printed text with
 * answers worked out in this process through the SDK. Typically writeBallScene saves a small ksa
 * file, runCli queries it, and readScene loads the same file so that names, paths and values come
 * from the SDK instead of being spelled out. The log shares standard output with the answers, so
 * linesOf strips its lines before a comparison. The help tests take their expected pages from
 * Scene::htmlHelp and their type lists from the scene's definitions. Tests that need files work in
 * a folder from freshDir.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "hl/string_vector.h"
#include "korvel_sdk/input.h"
#include "korvel_sdk/node.h"
#include "korvel_sdk/path.h"
#include "korvel_sdk/scene.h"
#include "tests/korvel_cli/cli_process.h"

namespace {

using hl::korvel_sdk::Node;
using hl::korvel_sdk::Scene;
using korvel_cli_test::CliRun;
using korvel_cli_test::freshDir;
using korvel_cli_test::runCli;
using korvel_cli_test::slurp;
using korvel_cli_test::writeFile;

// Copies by length, so a zero byte inside the text does not cut it short.
std::string str(const hl::String& s) { return std::string(s.buf(), s.len()); }

// The lines of standard output without the log's own (which shares the stream).
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    // A closing line break adds no extra entry, but a lone "\n" gives one empty line and empty
    // output gives none. The listing test relies on this to tell an empty answer from no answer.
    for (std::string line; std::getline(in, line);) {
        // rfind from position 0 can match only at the start, so a line that merely contains a tag
        // further on is kept.
        if (line.rfind("[WARN]", 0) != 0 && line.rfind("[INFO]", 0) != 0) lines.push_back(line);
    }
    return lines;
}

// A ball under a transform with a material, and a camera: enough for paths and their
// attributes. Written as ksa to `path`.
void writeBallScene(const std::string& path) {
    Scene scene;
    // ASSERT leaves only this helper when it fails; the calling test goes on, with no scene file
    // written.
    ASSERT_TRUE(scene.loadDefs("load-core-nodes-only"));
    Node world = scene.world(true);
    Node glow = scene.createNode("emitter", "glow");
    Node ball = scene.createNode("sphere", "ball");
    Node ballXform = scene.createNode("xform", "ballXform");
    ASSERT_TRUE(ballXform.parentTo(world) && ball.parentTo(ballXform));
    // The material sits on the xform, not on the ball, yet the attribute query on the ball's path
    // is expected to answer "glow".
    ASSERT_TRUE(ballXform.input("material").setNode(glow));
    ASSERT_TRUE(ball.input("radius").setReal(2.5));
    hl::korvel_sdk::Input steps = ballXform.input("steps");
    // Takes element 0 if steps already has one and appends it otherwise, so the matrix lands in
    // the first element either way.
    hl::korvel_sdk::Input step =
        steps.inputCount() > 0 ? steps.input(uint64_t(0)) : steps.appendElement();
    hl::korvel_sdk::Mat4 m = hl::korvel_sdk::Mat4::identity();
    // The translation goes in row 3. All three numbers are exact in binary, so a test can compare
    // with == after the scene has been through a file.
    m(3, 0) = 1.25, m(3, 1) = -3, m(3, 2) = 0.5;
    step.input("xform") = m;
    Node camera = scene.createNode("camera", "cam");
    Node cameraXform = scene.createNode("xform", "camXform");
    ASSERT_TRUE(cameraXform.parentTo(world) && camera.parentTo(cameraXform));
    ASSERT_TRUE(camera.input("resolution").setVec2({48, 32}));
    ASSERT_TRUE(scene.settings(true).input("camera").setNode(camera));
    ASSERT_TRUE(scene.write(path.c_str()));
}

// The results of loadDefs and read are dropped, so a caller has to check what it got, as the
// listing test does by looking for "glow" and "cam".
Scene readScene(const std::string& path) {
    Scene scene;
    scene.loadDefs("");
    scene.read(path.c_str(), false, nullptr);
    return scene;
}

TEST(CliQueries, FileHashIsTheUpperCaseDigestWithoutALineEnd) {
    const std::string dir = freshDir("file_hash");
    const std::string file = dir + "/lib.knl";
    // Thirteen characters of text plus the bytes 0x00, 0x01 and 0xff make 16. Without the explicit
    // length the string would end before the zero byte, and the binary part would go untested.
    writeFile(file, std::string("node library\n\0\x01\xff", 16));
    FILE* pipe = popen(("sha256sum '" + file + "'").c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    // A SHA-256 digest is 64 hex digits; the zero-filled 65th place ends the string. The file name
    // sha256sum prints after the digest is not read.
    char digest[65] = {};
    ASSERT_EQ(std::fread(digest, 1, 64, pipe), 64u);
    pclose(pipe);
    std::string expected(digest);
    // sha256sum prints lower-case digits, while the option prints upper-case ones.
    std::transform(expected.begin(), expected.end(), expected.begin(), ::toupper);

    CliRun run = runCli({"-fh", "-i:" + file});
    EXPECT_EQ(run.code, 0) << run.err;
    // Compares the raw output, not linesOf, so a line break or a log line on standard output would
    // fail here.
    EXPECT_EQ(run.out, expected);

    // A missing file, a folder and a FIFO are no files to hash; the FIFO is never opened.
    ASSERT_EQ(mkfifo((dir + "/fifo").c_str(), 0600), 0);
    const std::pair<std::string, std::string> cases[] = {
        {dir + "/missing.knl", "Cannot hash nonexistent input file: " + dir + "/missing.knl"},
        {dir, "Cannot hash a folder: " + dir},
        {dir + "/fifo", "Cannot hash " + dir + "/fifo: it is not a regular file."},
    };
    // Opening a FIFO for reading normally blocks until a writer appears, so a run that tried it
    // would hang instead of returning 1.
    for (const auto& [name, line] : cases) {
        run = runCli({"-fh", "-i:" + name});
        EXPECT_EQ(run.code, 1) << name;
        // Both streams are joined because the test does not fix which one carries the message.
        EXPECT_NE((run.out + run.err).find(line), std::string::npos) << run.out << run.err;
    }
}

TEST(CliQueries, NodeListingPrintsTheTypesInTopologicalOrder) {
    const std::string dir = freshDir("list_nodes");
    const std::string scene = dir + "/ball.ksa";
    writeBallScene(scene);
    Scene expected = readScene(scene);
    hl::StringVector types;
    // "material" is a broader type than the node it has to find: "glow" was created as an
    // "emitter".
    types.push_back("material");
    types.push_back("camera");
    types.push_back("xform");
    std::string names;
    for (const Node& node : expected.nodes(types, true)) {
        names += (names.empty() ? "" : ",") + str(node.name());
    }
    // Makes sure the expected list holds the scene's nodes; with a scene that failed to load, an
    // empty list could match an empty answer.
    ASSERT_NE(names.find("glow"), std::string::npos);
    ASSERT_NE(names.find("cam"), std::string::npos);

    // The uneven blanks after the commas have to be ignored: the answer must equal the SDK's for
    // the three bare type names.
    CliRun run = runCli({"-ln:material,  camera, xform", "-i:" + scene});
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(linesOf(run.out), std::vector<std::string>{names});
    // linesOf cannot show whether the last line was ended, so the tail of the raw output is
    // checked: the names, then one line break, then nothing.
    EXPECT_EQ(run.out.substr(run.out.size() - names.size() - 1), names + "\n");

    run = runCli({"-ln:spotLight", "-i:" + scene});
    EXPECT_EQ(run.code, 0);
    // No match is not an error: the run returns 0 and still prints one line, which is empty.
    EXPECT_EQ(linesOf(run.out), std::vector<std::string>{""});

    const std::string broken = dir + "/broken.ksa";
    writeFile(broken, "this is { not a scene");
    run = runCli({"-ln:camera", "-i:" + broken});
    EXPECT_EQ(run.code, 1);
    EXPECT_NE(run.err.find("Failed to read input file: " + broken), std::string::npos) << run.err;
}

// A query on a ksz leaves the files beside it as they were: the scene the user worked on, named
// like the archive, and the resources under "res". The archive opens from a folder of its own,
// which is gone when the run ends.
TEST(CliQueries, KszQueryKeepsTheFilesBesideTheArchive) {
    const std::string dir = freshDir("ksz_keep");
    // A temporary folder used by this run alone, so finding it empty at the end shows that the
    // unpacked files were removed.
    const std::string temp = freshDir("ksz_keep_tmp");
    writeBallScene(dir + "/clobber.ksa");
    Scene packed = readScene(dir + "/clobber.ksa");
    ASSERT_TRUE(packed.write((dir + "/clobber.ksz").c_str()));
    // Nineteen characters, a zero byte and a 0x01 make 21, so the later comparison also covers
    // what follows a zero byte.
    const std::string userScene = std::string("KSX user's own work\0\x01", 21);
    // Written after the archive, so nothing done while packing can have altered it; from here on
    // only the CLI run could.
    writeFile(dir + "/clobber.ksx", userScene);

    // Sets three variables that commonly name the temporary folder, so the test does not depend on
    // which of them is consulted.
    CliRun run = runCli({"-i:" + dir + "/clobber.ksz", "-ln:material"},
                        {"TMPDIR=" + temp, "TEMP=" + temp, "TMP=" + temp});
    EXPECT_EQ(run.code, 0) << run.err;
    // The answer is the last line, after whatever else the run prints about opening the archive.
    EXPECT_NE(linesOf(run.out).back().find("glow"), std::string::npos) << run.out;
    EXPECT_EQ(slurp(dir + "/clobber.ksx"), userScene);
    EXPECT_NE((run.out + run.err).find("Keeping " + dir + "/clobber.ksx"), std::string::npos)
        << run.out << run.err;
    EXPECT_NE((run.out + run.err).find("opens from " + temp + "/korvel-clobber.ksz."),
              std::string::npos)
        << run.out << run.err;
    EXPECT_TRUE(std::filesystem::is_empty(temp));
}

TEST(CliQueries, AttributeQueriesAnswerInputPathsAndScenePaths) {
    const std::string dir = freshDir("query_attr");
    const std::string scene = dir + "/ball.ksa";
    writeBallScene(scene);
    Scene expected = readScene(scene);
    hl::korvel_sdk::Path ball;
    for (const hl::korvel_sdk::Path& p : expected.paths(hl::String(), false)) {
        if (p.leaf().name() == "ball") ball = p;
    }
    ASSERT_TRUE(ball);
    const std::string path = str(ball.path());
    const hl::korvel_sdk::Mat4 m = ball.transform(0, ~0ULL);
    std::string matrix = "mat4(";
    // std::to_string would turn 1.25 into "1.250000"; the library's own formatting gives the text
    // expected from the CLI.
    for (int i = 0; i < 16; ++i) matrix += (i ? " " : "") + str(hl::String::format(m[i]));
    matrix += ")";
    // Confirms that the xform's matrix reaches the ball's path, so the expected text is not just
    // that of an identity matrix.
    ASSERT_EQ(m(3, 0), 1.25);
    const std::string resolution = str(expected.parseInputPath("cam.resolution").valueToString());
    const std::string radius = str(ball.leaf().input("radius").valueToString());

    // Semicolons separate queries, and commas separate attributes of one path, whose answers are
    // joined by "|". The eight pieces give seven lines, since the empty one between ";;" prints
    // nothing. ".radius" and "RADIUS" both reach the input radius, so a leading dot and the letter
    // case do not matter.
    const std::string queries = "cam.resolution;" + path + "|hash,transform;" + path + "|.radius;" +
                                path + "|RADIUS,leaf,material,visible;" + path +
                                "|bogus;nosuch|hash;;nope.x";
    CliRun run = runCli({"-qa:" + queries, "-i:" + scene});
    // The 1 comes from "nosuch|hash" and "nope.x", whose path or input does not exist. "bogus" on
    // an existing path does not cause it, as the second run shows.
    EXPECT_EQ(run.code, 1) << run.err;
    const std::vector<std::string> expectedLines = {
        resolution,
        std::to_string(ball.hash()) + "|" + matrix,
        radius,
        radius + "|ball|glow|true",
        "<bogus not found>",
        "ERROR: attr not found: nosuch|hash",
        "ERROR: attr not found: nope.x",
    };
    EXPECT_EQ(linesOf(run.out), expectedLines) << run.out;

    // An attribute that is no input still counts as answered.
    run = runCli({"-qa:" + path + "|bogus;cam.resolution", "-i:" + scene});
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(linesOf(run.out), (std::vector<std::string>{"<bogus not found>", resolution}));
}

TEST(CliQueries, ScalarInputsListEveryNumericInputWithItsRanges) {
    const CliRun run = runCli({"-psi"});
    ASSERT_EQ(run.code, 0) << run.err;
    const std::vector<std::string> lines = linesOf(run.out);
    // One Int, one UInt, one Real and one enumerated input of the built-in definitions.
    for (const std::string& line : {
             // The first three lines carry ranges, prec and step. The enumerated input is still
             // type=Int but prints its values list in their place.
             std::string("areaLight.sides:type=Int;isEnum=false;value=4;min=0;max=10000;smin=2;"
                         "smax=12;prec=0;step=1;units=\"\";"),
             std::string("dateTime.hour:type=UInt;isEnum=false;value=16;min=0;max=23;smin=6;"
                         "smax=20;prec=0;step=1;units=\"\";"),
             std::string("aces.exposureBias:type=Real;isEnum=false;value=1;min=0;max=1000;"
                         "smin=0.25;smax=2;prec=3;step=0.1;units=\"\";"),
             std::string("albedoPass.outputDepth:type=Int;isEnum=true;value=8;"
                         "values={0=8,1=16,2=32};units=\"\";"),
         }) {
        // Compares whole lines and wants exactly one, so both a changed field and a repeated input
        // fail.
        EXPECT_EQ(std::count(lines.begin(), lines.end(), line), 1) << line;
    }

    // Internal and abstract types are left out; the rest come sorted without regard to case.
    Scene scene;
    scene.loadDefs("");
    std::vector<std::string> hidden;
    for (const Node& def : scene.defs(hl::String())) {
        // The dot closes the type name, so a hidden type does not also rule out a visible one
        // whose name merely begins the same way.
        if (def.isInternal() || def.isAbstract()) hidden.push_back(str(def.type()) + ".");
    }
    ASSERT_FALSE(hidden.empty());
    std::string previous;
    for (const std::string& line : lines) {
        for (const std::string& prefix : hidden) {
            ASSERT_NE(line.rfind(prefix, 0), 0u) << line;
        }
        std::string type = line.substr(0, line.find('.'));
        // Lower-cased before comparing because plain string order puts every upper-case letter
        // ahead of the lower-case ones.
        std::transform(type.begin(), type.end(), type.begin(), ::tolower);
        // Equal neighbours are allowed, as a type has one line per input. The order of the inputs
        // within a type is not checked.
        ASSERT_LE(previous, type) << line;
        previous = type;
    }
}

// The page lists every type that is neither abstract nor internal exactly once, those of no
// category under "misc.", in and out of developer mode; -psi lists only such types.
TEST(CliQueries, HelpPageAndScalarListingHoldTheTypesTheRuleGives) {
    Scene scene;
    ASSERT_TRUE(scene.loadDefs(""));
    std::vector<std::string> shown;
    for (const Node& def : scene.defs(hl::String())) {
        if (!def.isInternal() && !def.isAbstract()) shown.push_back(str(def.type()));
    }
    // binary_search below needs sorted input, and the comparison with the page's list needs both
    // in the same order.
    std::sort(shown.begin(), shown.end());
    ASSERT_GT(shown.size(), 100u);
    // Types that fall in none of the categories.
    for (const char* type : {"settings", "string", "liveLights"}) {
        ASSERT_TRUE(std::binary_search(shown.begin(), shown.end(), type)) << type;
    }

    const std::string dir = freshDir("help_types");
    for (const std::vector<std::string>& env :
         {std::vector<std::string>{}, std::vector<std::string>{"KORVEL_DEV=1"}}) {
        SCOPED_TRACE(env.empty() ? "standard" : "developer");
        // The environment's size, 0 or 1, goes into the name, so the second run writes nodes1.html
        // and cannot be judged by the first run's page.
        const std::string page = dir + "/nodes" + std::to_string(env.size()) + ".html";
        const CliRun run = runCli({"-hg", "-o:" + page}, env);
        ASSERT_EQ(run.code, 0) << run.out << run.err;
        const std::string text = slurp(page);
        std::vector<std::string> listed;
        const std::string entry = "<li><a href=#";
        for (size_t at = text.find(entry); at != std::string::npos; at = text.find(entry, at)) {
            // Steps past the marker, which both starts the name and moves the next search on. From
            // "<li><a href=#settings>" the text up to ">" gives "settings".
            at += entry.size();
            listed.push_back(text.substr(at, text.find('>', at) - at));
        }
        std::sort(listed.begin(), listed.end());
        // Equality of the sorted lists finds a missing type, an extra one and one listed twice.
        EXPECT_EQ(listed, shown);
        const size_t misc = text.find("<div class=korvel-toc-cat-header>Misc.</div>");
        ASSERT_NE(misc, std::string::npos);
        EXPECT_GT(text.find(entry + "settings>", misc), misc);
    }

    const CliRun psi = runCli({"-psi"});
    ASSERT_EQ(psi.code, 0);
    size_t types = 0;
    std::string previous;
    for (const std::string& line : linesOf(psi.out)) {
        const std::string type = line.substr(0, line.find('.'));
        // Lines of one type stand together in the sorted listing, so comparing with the previous
        // type counts each type once.
        if (type == previous) continue;
        previous = type;
        ++types;
        EXPECT_TRUE(std::binary_search(shown.begin(), shown.end(), type)) << line;
    }
    EXPECT_GT(types, 50u);
}

struct HelpCase {
    const char* what;
    std::vector<std::string> args;
    // In the cases below, 0 is success, 1 an input that is no .knd, 2 a .knd that cannot be
    // loaded, 3 neither input nor output, and 4 a page that cannot be written.
    int code;
    std::string written;  // the page written, empty for none
    // Empty does not mean unchecked: the loop then requires that standard output has no
    // "Overwriting existing file: " line.
    std::string message;
};

TEST(CliQueries, HelpGenerationWritesThePageOrSaysWhyNot) {
    const std::string dir = freshDir("help_gen");
    const std::string knd = dir + "/widgets.knd";
    writeFile(knd, R"({"libInfo": {"prefix": "ac", "version": "1.0.0.0", "sdkVersion": "26.4.0.0"},
        "acWidget": {"bases": ["node"], "inputs": {"size": {"type": "real"}}}})");
    // Has two faults, missing version attributes and an unknown base "zz"; the case below expects
    // the message about the attributes.
    writeFile(dir + "/broken.knd", R"({"libInfo": {"prefix": "ac"}, "acBad": {"bases": ["zz"]}})");
    writeFile(dir + "/notes.txt", "not a knd");
    writeFile(dir + "/notjson.knd", "{\"libInfo\": {\"prefix\": \"ac\"},\n \"acBad\": {,}}");
    writeFile(dir + "/noprefix.knd",
              R"({"libInfo": {"prefix": "", "version": "1.0.0.0", "sdkVersion": "26.4.0.0"}})");

    std::string builtIn, widgets;
    {
        Scene scene;
        ASSERT_TRUE(scene.loadDefs(""));
        builtIn = str(scene.htmlHelp("auto"));
        // A second scene keeps the widget definitions out of the built-in page and gives the page
        // expected for widgets.knd by itself.
        Scene fromKnd;
        ASSERT_TRUE(fromKnd.loadDefs(knd.c_str()));
        widgets = str(fromKnd.htmlHelp("auto"));
    }
    ASSERT_FALSE(builtIn.empty());

    // The rows share one folder and depend on their order: the second finds the nodes.html written
    // by the first. With only -i given, the page goes beside the input under its stem, so
    // widgets.knd gives widgets.html.
    const std::vector<HelpCase> cases = {
        {"built-in help to -o", {"-hg", "-o:" + dir + "/nodes.html"}, 0, dir + "/nodes.html", ""},
        {"again: overwritten",
         {"-hg", "-o:" + dir + "/nodes.html"},
         0,
         dir + "/nodes.html",
         "Overwriting existing file: " + dir + "/nodes.html"},
        {"knd input only", {"-hg", "-i:" + knd}, 0, dir + "/widgets.html", ""},
        {"neither", {"-hg"}, 3, "", "Neither .knd input file nor .html output file specified."},
        {"a missing input counts as none",
         {"-hg", "-i:" + dir + "/gone.knd"},
         3,
         "",
         "Neither .knd input file nor .html output file specified."},
        {"not a knd",
         {"-hg", "-i:" + dir + "/notes.txt", "-o:" + dir + "/x.html"},
         1,
         "",
         "Expected .knd input file, got " + dir + "/notes.txt"},
        {"a library with an empty prefix",
         {"-hg", "-i:" + dir + "/noprefix.knd"},
         2,
         "",
         "KND libInfo prefix is empty: only the built-in library korvel_nodes.knd may have an "
         "empty prefix."},
        {"broken knd: the reason is named",
         {"-hg", "-i:" + dir + "/broken.knd"},
         2,
         "",
         "KND libInfo missing required attrs: version, sdkVersion"},
        {"a knd that is not JSON: the line is named",
         {"-hg", "-i:" + dir + "/notjson.knd"},
         2,
         "",
         "parse error at line 2"},
        // The built-in library's own file holds the definitions every scene has already.
        {"the built-in library's file",
         {"-hg", "-i:" + std::string(KORVEL_TEST_DATA_DIR) + "/../../korvel_nodes/korvel_nodes.knd",
          "-o:" + dir + "/core.html"},
         0,
         dir + "/core.html",
         ""},
        // As a render does, help generation makes a missing output folder.
        {"missing folder made",
         {"-hg", "-o:" + dir + "/missing/deeper/nodes.html"},
         0,
         dir + "/missing/deeper/nodes.html",
         ""},
        {"a folder that cannot be made",
         {"-hg", "-o:" + dir + "/notes.txt/nodes.html"},
         4,
         "",
         "Failed to open output file for writing: " + dir + "/notes.txt/nodes.html"},
    };
    for (const HelpCase& c : cases) {
        SCOPED_TRACE(c.what);
        const CliRun run = runCli(c.args);
        EXPECT_EQ(run.code, c.code) << run.out << run.err;
        if (!c.message.empty()) {
            EXPECT_NE((run.out + run.err).find(c.message), std::string::npos) << run.out << run.err;
        } else {
            EXPECT_EQ(run.out.find("Overwriting existing file: "), std::string::npos);
        }
        if (!c.written.empty()) {
            // Only widgets.html comes from the test's own library. The other pages must equal the
            // built-in help, including core.html, which is made from the built-in library's own
            // file.
            EXPECT_EQ(slurp(c.written), c.written == dir + "/widgets.html" ? widgets : builtIn);
        }
    }
    // A page that cannot be written leaves the old one in place: here the temporary name beside
    // it is one character too long for the file system.
    const std::string longName = dir + "/" + std::string(250, 'p') + ".html";
    // 250 letters and ".html" make 255 bytes, the longest name common Linux file systems accept.
    // The page itself can therefore exist while a longer name beside it cannot.
    writeFile(longName, "old page");
    const CliRun failed = runCli({"-hg", "-o:" + longName});
    EXPECT_EQ(failed.code, 4);
    EXPECT_EQ(slurp(longName), "old page");
    // Removed so that it does not enter the file count below.
    std::filesystem::remove(longName);

    // This was the -o of the case whose input is notes.txt; a refused input must not leave a page
    // behind.
    EXPECT_FALSE(std::filesystem::exists(dir + "/x.html"));
    // No temporary file is left beside the pages.
    size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        files += entry.is_regular_file();
    // Five inputs (widgets.knd, broken.knd, notes.txt, notjson.knd, noprefix.knd) and three pages
    // (nodes.html, widgets.html, core.html). The iterator does not descend, so the page under
    // missing/deeper is not counted. A new case that writes a file directly into dir changes this
    // number.
    EXPECT_EQ(files, 8u);
}

}  // namespace
