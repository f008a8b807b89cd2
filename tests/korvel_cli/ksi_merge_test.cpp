/*
 * Runs the command-line tool's `-m` mode on small KSI files and checks its exit code, its log text
 * and the file it writes. Each test fills a fresh folder through `writeKsi` and `writeFile`,
 * starts the tool with `runCli`, then loads the result with `readMerged` or compares raw bytes
 * with `slurp`. The first test drives a table of cases that share one folder, so inputs must exist
 * before the loop and outputs stay on disk for the checks after it. The second covers replacing an
 * existing output.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "korvel/core/ksi/ksi_old.h"
#include "tests/korvel_cli/cli_process.h"

namespace {

using hl::korvel::KsiOld;
using korvel_cli_test::CliRun;
using korvel_cli_test::freshDir;
using korvel_cli_test::runCli;
using korvel_cli_test::slurp;
using korvel_cli_test::writeFile;

// A render's ksi file: `size` pixels square, `samples` per pixel, one host.
void writeKsi(const std::string& path, uint64_t host, uint32_t samples, uint64_t sceneHash,
              uint32_t size = 16) {
    // The ASSERT macros need a function returning void, and a failure leaves this helper without
    // ending the calling test.
    KsiOld ksi;
    ASSERT_TRUE(ksi.create({size, size}, 50.0f, nullptr));
    for (uint32_t i = 0; i < size * size; ++i) ksi.counts.data[i] = samples;
    // Radiance has one more entry per side than counts: at size 16 that is 17 * 17 = 289 entries
    // against 256.
    for (uint32_t i = 0; i < (size + 1) * (size + 1); ++i) {
        ksi.radiance.data[i] = {float(samples), 1.0f, 2.0f};
    }
    // One host ID goes with one seconds entry, so the two arrays stay the same length.
    ksi.hostIds.push_back(host);
    ksi.hostSeconds.push_back(uint64_t(10 * samples));
    ksi.header.sceneHash = sceneHash;
    ksi.header.iterations = samples;
    hl::String error;
    ASSERT_TRUE(ksi.save(hl::korvel_sdk::Node(), path.c_str(), &error)) << error.buf();
}

struct Merged {
    bool ok = false;
    uint64_t samples = 0;
    uint64_t hosts = 0;
};

// The totals are read even when the load fails, so check `ok` before trusting them.
Merged readMerged(const std::string& path) {
    KsiOld ksi;
    hl::korvel::ksi::KsiHeader header;
    Merged m;
    m.ok = ksi.loadFile(header, path.c_str(), nullptr);
    m.samples = ksi.totalSamples();
    m.hosts = ksi.hostIds.size;
    return m;
}

// The table fills these fields by position, so a new field belongs at the end with a default, as
// `absent` has.
struct MergeCase {
    const char* what;
    std::vector<std::string> args;  // after "-m"
    // In the table 0 is success, 1 no output named, 2 output already exists, 3 inputs not found, 4
    // merge failed and 5 save failed.
    int code;
    // A substring looked for in stdout and stderr joined together; empty skips the check.
    std::string message;
    std::string output;  // the merged file to read, empty for none
    // Sum over the inputs that should count, compared only when `output` is set.
    uint64_t samplesPerPixel = 0;
    std::string absent = "";  // a line that must not be logged
};

TEST(CliMerge, ExitCodesAndWhatEachMergeWrites) {
    // Sample counts are picked so that a wrong choice of input changes the sum. Reading host2.ksi
    // in place of host2.log gives 4 + 5 = 9, not 10, and its separate host ID keeps it from being
    // turned down as a duplicate of b. Merging a twice would give 14.
    const std::string dir = freshDir("ksi_merge");
    writeKsi(dir + "/a.ksi", 1, 4, 77);
    writeKsi(dir + "/b.ksi", 2, 6, 77);
    writeKsi(dir + "/c.ksi", 3, 5, 78);        // another scene
    writeKsi(dir + "/d.ksi", 4, 5, 77, 8);     // another resolution
    writeKsi(dir + "/a_again.ksi", 1, 4, 77);  // the same host as a.ksi
    writeFile(dir + "/notes.ksi", "not a ksi file");
    writeKsi(dir + "/host2.log", 2, 6, 77);  // a ksi file under another extension
    writeKsi(dir + "/host2.ksi", 5, 5, 77);  // beside it, not to be read in its place
    writeFile(dir + "/existing.ksi", "keep me");
    // Stems without an extension, so cases can pass either form of the name.
    const std::string a = dir + "/a", b = dir + "/b";

    // Output names must differ between cases, because a leftover file would turn a later merge
    // into exit code 2. The existing-output case also names a missing input: getting 2 and not 3
    // shows which check comes first. In the folder that cannot be made, notes.ksi is a regular
    // file used as a directory.
    const std::vector<MergeCase> cases = {
        {"two hosts",
         {"-o:" + dir + "/out", a, b},
         0,
         "KSIs merged to " + dir + "/out.ksi",
         dir + "/out.ksi",
         10},
        {"the output gets .ksi",
         {"-o:" + dir + "/out2.tmp", a, b + ".ksi"},
         0,
         "",
         dir + "/out2.ksi",
         10},
        {"an existing output stops before any input is read",
         {"-o:" + dir + "/existing", dir + "/missing"},
         2,
         "Cannot merge over existing file: " + dir +
             "/existing.ksi (use --forceOverwrite to override)",
         "",
         0},
        {"-i is an option, not an input",
         {"-o:" + dir + "/out3", "-i:" + a + ".ksi", b},
         0,
         "",
         dir + "/out3.ksi",
         6},
        {"one file named twice is merged once",
         {"-o:" + dir + "/out4", a, a + ".ksi", b},
         0,
         "KSI file named more than once: " + dir + "/a.ksi; its samples are merged once.",
         dir + "/out4.ksi",
         10,
         "duplicate host ID"},
        {"no input exists",
         {"-o:" + dir + "/out5", dir + "/x", dir + "/y"},
         3,
         "Cannot merge, no valid input KSI files specified.",
         "",
         0},
        {"no file is a ksi file",
         {"-o:" + dir + "/out6", dir + "/notes"},
         4,
         "Merge failed: No valid KSIs found for merging.",
         "",
         0},
        // A merge that leaves out an input fails and writes nothing.
        {"a resolution mismatch fails the merge",
         {"-o:" + dir + "/out7", a, dir + "/d"},
         4,
         "Skipping " + dir + "/d.ksi: resolution mismatch",
         "",
         0},
        {"a host already merged fails the merge",
         {"-o:" + dir + "/out8", a, dir + "/a_again"},
         4,
         "Merge failed: 1 of 2 input KSI files could not be merged.",
         "",
         0},
        {"another scene fails the merge",
         {"-o:" + dir + "/out9", a, dir + "/c"},
         4,
         "hash mismatch (expected 77, found 78)",
         "",
         0},
        {"a file that is no ksi among good ones",
         {"-o:" + dir + "/out12", a, dir + "/notes"},
         4,
         "Merge failed: 1 of 2 input KSI files could not be merged.",
         "",
         0},
        {"a missing input among good ones",
         {"-o:" + dir + "/out13", a, b, dir + "/x"},
         3,
         "Cannot merge, 1 input KSI file(s) not found.",
         "",
         0},
        {"an input is read by the name given",
         {"-o:" + dir + "/out14", a, dir + "/host2.log"},
         0,
         "",
         dir + "/out14.ksi",
         10},
        {"unless forced",
         {"-o:" + dir + "/out10", a, dir + "/c", "-fm"},
         0,
         "",
         dir + "/out10.ksi",
         9},
        // As a render does, the merge makes a missing output folder.
        {"a missing output folder is made",
         {"-o:" + dir + "/none/deeper/out", a, b},
         0,
         "",
         dir + "/none/deeper/out.ksi",
         10},
        {"an output folder that cannot be made",
         {"-o:" + dir + "/notes.ksi/out", a, b},
         5,
         "Failed to save " + dir + "/notes.ksi/out.ksi: ",
         "",
         0},
        {"no output", {a, b}, 1, "Cannot merge, no output KSI specified.", "", 0},
    };
    for (const MergeCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> args = {"-m"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const CliRun run = runCli(args);
        EXPECT_EQ(run.code, c.code) << run.out << run.err;
        if (!c.message.empty()) {
            EXPECT_NE((run.out + run.err).find(c.message), std::string::npos) << run.out << run.err;
        }
        if (!c.absent.empty()) {
            EXPECT_EQ((run.out + run.err).find(c.absent), std::string::npos) << run.out;
        }
        if (!c.output.empty()) {
            const Merged m = readMerged(c.output);
            // Ends the whole test, so later cases do not run after an unreadable output.
            ASSERT_TRUE(m.ok);
            // 16 * 16 matches the default size in `writeKsi`; 10 per pixel makes 2560 in total.
            EXPECT_EQ(m.samples, c.samplesPerPixel * 16 * 16);
        }
    }
    EXPECT_EQ(slurp(dir + "/existing.ksi"), "keep me");
    for (const char* none : {"/out5.ksi", "/out7.ksi", "/out8.ksi", "/out9.ksi", "/out12.ksi",
                             "/out13.ksi"}) {
        EXPECT_FALSE(std::filesystem::exists(dir + none)) << none;
    }
    // Reads the file left by the first case, which joined hosts 1 and 2.
    EXPECT_EQ(readMerged(dir + "/out.ksi").hosts, 2u);

    // Missing inputs each earn a warning.
    const CliRun missing = runCli({"-m", "-o:" + dir + "/out11", dir + "/x", dir + "/y"});
    // Checking x and y separately catches a merge that stops at the first missing input.
    EXPECT_NE(
        (missing.out + missing.err).find("Cannot merge non-existent KSI file: " + dir + "/x.ksi"),
        std::string::npos);
    EXPECT_NE(
        (missing.out + missing.err).find("Cannot merge non-existent KSI file: " + dir + "/y.ksi"),
        std::string::npos);
}

TEST(CliMerge, ForcedOverwriteReplacesTheOutputOnlyWithACompleteFile) {
    const std::string dir = freshDir("ksi_merge_over");
    writeKsi(dir + "/a.ksi", 1, 4, 77);
    writeKsi(dir + "/b.ksi", 2, 6, 77);
    // Not a KSI file, so the sample total below can come only from a replaced output.
    writeFile(dir + "/out.ksi", "old");
    CliRun run = runCli({"-m", "-fo", "-o:" + dir + "/out", dir + "/a", dir + "/b"});
    EXPECT_EQ(run.code, 0) << run.out;
    EXPECT_EQ(readMerged(dir + "/out.ksi").samples, 10u * 256);

    // The save's temporary name beside an output of 252 characters is too long for the file
    // system: the save fails and the old file stays.
    const std::string longOut = dir + "/" + std::string(248, 'k') + ".ksi";
    // 248 + 4 = 252 characters still fits the usual 255 limit for a file name, so this write works
    // while a longer temporary name does not.
    writeFile(longOut, "old");
    run = runCli({"-m", "--forceOverwrite", "-o:" + longOut, dir + "/a", dir + "/b"});
    EXPECT_EQ(run.code, 5) << run.out;
    EXPECT_NE(run.out.find("Failed to save " + longOut), std::string::npos) << run.out;
    // Exit code 5 alone would not show that the earlier content survived.
    EXPECT_EQ(slurp(longOut), "old");
}

}  // namespace
