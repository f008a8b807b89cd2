/*
 * Builds hl::Args from word lists and checks how it sorts words into options, input paths and
 * unknown arguments. makeArgs supplies the program name, so a test lists just what a user would
 * type. Options match when they are looked up, which lets a test call add() after the words are
 * already stored. Tests that check report() or redefinition warnings create a LogCapture first,
 * because messages sent before it subscribes could be missed.
 */
#include "hl/args.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "files_test_util.h"

namespace {

using korvel_test::LogCapture;

// The program name takes index 0, as in a real argv, so the given words start at index 1.
hl::Args makeArgs(std::vector<std::string> words) {
    hl::StringVector v;
    v.push_back(hl::String("korvel_cli"));
    for (const std::string& w : words) v.push_back(hl::String(w.c_str()));
    return hl::Args(v);
}

std::string str(const hl::String& s) { return std::string(s.buf(), s.len()); }

TEST(Args, NoArgumentsGiveNoFlagsAndNoPaths) {
    LogCapture log;
    hl::Args a = makeArgs({});
    EXPECT_FALSE(a.helpRequested());
    EXPECT_FALSE(a.versionReqested());
    // Without a fallback argument, value() gives an empty string for an option that was not
    // passed.
    EXPECT_TRUE(a.value("i").isEmpty());
    EXPECT_TRUE(a.value("o").isEmpty());
    EXPECT_TRUE(a.ok());
    a.report();
    EXPECT_TRUE(log.lines.empty());
    EXPECT_EQ(a.argc(), 1);
    EXPECT_STREQ(a.argv()[0], "korvel_cli");
}

TEST(Args, BuiltInOptionsInShortAndLongForms) {
    struct Case {
        std::vector<std::string> words;
        bool help, version;
        std::string input, output;
    };
    // Names match in any letter case, and a value starts after the first ':' or '=', so
    // "-i:c:/x=y.ksx" keeps "c:/x=y.ksx" whole. One dash introduces the short form and two the
    // long one, which is why "--h" and "-help" set nothing. A bare path becomes the input unless
    // -i already gave one.
    const Case cases[] = {
        {{"-h"}, true, false, "", ""},
        {{"--HELP"}, true, false, "", ""},
        {{"-h:anything"}, true, false, "", ""},
        {{"-v"}, false, true, "", ""},
        {{"--version"}, false, true, "", ""},
        {{"-i:a.ksx"}, false, false, "a.ksx", ""},
        {{"--input=b.ksx", "-O:/tmp/out.png"}, false, false, "b.ksx", "/tmp/out.png"},
        {{"-i:a.ksx", "-i=b.ksx"}, false, false, "b.ksx", ""},
        {{"scene.ksx"}, false, false, "scene.ksx", ""},
        {{"/abs/scene.ksx", "-v"}, false, true, "/abs/scene.ksx", ""},
        {{"-i:a.ksx", "plain.ksx"}, false, false, "a.ksx", ""},
        {{"-i:c:/x=y.ksx"}, false, false, "c:/x=y.ksx", ""},
        {{"  -i:  spaced.ksx \t"}, false, false, "spaced.ksx", ""},
        {{"-i"}, false, false, "", ""},
        {{"--h", "-help"}, false, false, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.words[0]);
        hl::Args a = makeArgs(c.words);
        EXPECT_EQ(a.helpRequested(), c.help);
        EXPECT_EQ(a.versionReqested(), c.version);
        // Looking up by long name and by dashed short name shows that either spelling reaches the
        // same option, whichever form the words used.
        EXPECT_EQ(str(a.value("input")), c.input);
        EXPECT_EQ(str(a.value("-o")), c.output);
    }
}

TEST(Args, UnknownArgumentsAreListedAndReported) {
    LogCapture log;
    // "scene.ksx" passes as the input path, while "--v" fails because a short name needs a single
    // dash.
    hl::Args one = makeArgs({"scene.ksx", "--v"});
    EXPECT_FALSE(one.ok());
    one.report();
    EXPECT_TRUE(log.has(hl::LogType::Info, "Received arguments: korvel_cli scene.ksx --v"));
    EXPECT_TRUE(log.has(hl::LogType::Error, "Unknown argument: --v"));

    // "/not/an/option" counts as a path because it has no leading dash, and "-v" is built in, so
    // two of the four words remain unknown.
    hl::Args two = makeArgs({"-version", "-zz:3", "/not/an/option", "-v"});
    hl::StringVector u = two.unknown();
    ASSERT_EQ(u.size(), 2u);
    EXPECT_EQ(str(u[0]), "-version");
    EXPECT_EQ(str(u[1]), "-zz:3");
    two.report();
    // Same capture as the first report, but has() compares whole lines, so the earlier singular
    // message cannot satisfy this check.
    EXPECT_TRUE(log.has(hl::LogType::Error, "Unknown arguments: -version, -zz:3"));
}

TEST(Args, AddedOptionsRedefineAndLastNonEmptyValueWins) {
    LogCapture log;
    // The words come before the options they refer to. Trimming turns "-s:  " into an option
    // without a value, so "s" collects 4 and 16, and the later one wins.
    hl::Args a = makeArgs({"-s:4", "--samples=16", "-s:  ", "-q:"});
    a.add("s", "samples", "count", "Samples per pixel.");
    a.add("q", "quality", "", "Quality.");
    EXPECT_TRUE(a.ok());
    EXPECT_TRUE(a.have("samples"));
    EXPECT_TRUE(a.have("--s"));
    EXPECT_EQ(str(a.value("s", "1")), "16");
    // "-q:" is present but empty, so the caller's fallback is used just as for a missing option.
    EXPECT_EQ(str(a.value("quality", "low")), "low");
    EXPECT_EQ(str(a.value("missing", "d")), "d");
    hl::StringVector all = a.values("samples");
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(str(all[0]), "4");
    EXPECT_EQ(str(all[1]), "16");
    EXPECT_FALSE(a.have("nothing"));

    // This matches the existing row by its long name and changes its short name from "s" to "n".
    // "--samples=16" still resolves, but "-s:4" and "-s:" no longer do.
    a.add("n", "samples", "n", "Redefined.");
    EXPECT_TRUE(log.has(hl::LogType::Warning, "Redefining arg with long form: 'samples'"));
    a.add("q", "quiet", "", "Quiet.");
    EXPECT_TRUE(log.has(hl::LogType::Warning, "Redefining arg with short form: 'q'"));
    // Redefinitions keep their place in the table.
    EXPECT_EQ(str(a.usage()), "[-v|-h|-i|-o|-n|-q]");
    EXPECT_FALSE(a.have("s"));
    EXPECT_EQ(a.unknown().size(), 2u);  // the two "-s" arguments
}

TEST(Args, InputValuesListEachPathOnce) {
    hl::Args opt = makeArgs({"-i:a.ksx", "--input:b.ksx"});
    hl::StringVector v = opt.values("i");
    ASSERT_EQ(v.size(), 2u);
    EXPECT_EQ(str(v[0]), "a.ksx");
    EXPECT_EQ(str(v[1]), "b.ksx");
    // With no -i option the positional path is listed under "input", and it must not appear a
    // second time.
    hl::Args positional = makeArgs({"c.ksx"});
    ASSERT_EQ(positional.values("input").size(), 1u);
    EXPECT_EQ(str(positional.values("input")[0]), "c.ksx");
}

TEST(Args, SharedVectorIsTrimmedInPlace) {
    hl::StringVector v;
    v.push_back(hl::String("prog"));
    v.push_back(hl::String(" -v \r\n"));
    hl::Args a(v);
    // Reads v rather than a: constructing Args trims the caller's own strings, so " -v \r\n" has
    // become "-v" here too.
    EXPECT_EQ(str(v[1]), "-v");
    EXPECT_EQ(str(a.rawArguments()), "prog -v");
    EXPECT_STREQ(a.argv()[1], "-v");
}

TEST(Args, WideArgumentsAreConvertedToUtf8) {
    wchar_t prog[] = L"prog";
    // The accented letter is one wide character but two bytes in UTF-8, c3 a8, which the expected
    // value spells out.
    wchar_t input[] = L"-i:sc\u00e8ne.ksx";
    wchar_t* argv[] = {prog, input};
    hl::Args a(2, argv);
    EXPECT_EQ(str(a.value("i")), "sc\xc3\xa8ne.ksx");
}

TEST(Args, HelpLayout) {
    hl::Args a = makeArgs({});
    a.add("s", "samples", "count", "Samples per pixel.");
    const std::string expected =
        "\nApp 1.0, Notice\n"
        "\nUSAGE\n\n    app [-i:path] [-o:path] [-v|-h|-i|-o|-s]\n"
        "\nEXAMPLE\n\n    app -i:a.ksx\n"
        "\nOPTIONS\n"
        "\n    version\n\n        -v [ --version ]\n\n"
        "        NOTES: Print application version to the console.\n"
        "\n    help\n\n        -h [ --help ]\n\n        NOTES: Print this help text.\n"
        "\n    input\n\n        -i:<path> [ --input:<path> ]\n\n        NOTES: Input file path.\n"
        "\n    output\n\n        -o:<path> [ --output:<path> ]\n\n"
        "        NOTES: Output file path.\n"
        "\n    samples\n\n        -s:<count> [ --samples:<count> ]\n\n"
        "        NOTES: Samples per pixel.\n"
        "\n\n";
    // The usage text is followed by the generated flag list, and the example is prefixed with the
    // program name.
    EXPECT_EQ(str(a.help("App", "app", "1.0", "[-i:path] [-o:path]", "-i:a.ksx", "Notice")),
              expected);
    std::string title = str(a.help("App", "app", "1.0", "", "", ""));
    EXPECT_EQ(title.find("\nApp 1.0, Copyright"), 0u);
    EXPECT_NE(title.find("\nUSAGE\n\n    app [-v|-h|-i|-o|-s]\n\nOPTIONS\n"), std::string::npos);
}

}  // namespace
