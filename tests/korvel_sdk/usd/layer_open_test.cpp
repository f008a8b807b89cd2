// Opening layers by path: the reader chosen by content, refusals of Alembic files, usdz packages
// read in place, asset resolution against the authoring layer, and the diagnostics sinks.

#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "../test_files.h"
#include "../test_zip.h"
#include "korvel_sdk/usd/asset_resolver.h"
#include "korvel_sdk/usd/diagnostics.h"
#include "korvel_sdk/usd/layer_open.h"
#include "korvel_sdk/usd/usdz_package.h"

namespace usd = hl::korvel_sdk::usd;
using korvel_test::TempDir;
using korvel_test::writeFile;

namespace {

// Opens layers and packages written to temporary folders and compares the results with exact error
// texts. openCollecting attaches this sink for one openLayer call and hands back what was issued,
// each text marked with its kind. Diagnostics keeps sinks by address outside the tests, so a sink
// must be removed before it goes out of scope. The lock lets add and take run on different
// threads, and take moves the list out, so each call returns only what came since the last one.
// The remaining tests cover the asset resolver and Diagnostics itself.
struct RecordingSink : usd::DiagnosticSink {
    // Guards texts; both add and take hold it, which the test with concurrent issuers depends on.
    std::mutex mutex;
    std::vector<std::string> texts;
    // The kind goes in front of the text, so a single list keeps the order across kinds, as in
    // "warning:w1" followed by "error:e1".
    void add(const std::string& kind, const std::string& t) {
        std::lock_guard<std::mutex> lock(mutex);
        texts.push_back(kind + ":" + t);
    }
    void issueError(const std::string& t) override { add("error", t); }
    void issueFatalError(const std::string& t) override { add("fatal", t); }
    void issueStatus(const std::string& t) override { add("status", t); }
    void issueWarning(const std::string& t) override { add("warning", t); }
    std::vector<std::string> take() {
        std::lock_guard<std::mutex> lock(mutex);
        // Moving into the returned vector leaves the member empty, ready for the next texts, while
        // the lock is still held.
        return std::move(texts);
    }
};

// Opens path with a sink attached; the errors it issued come back in *errors.
std::shared_ptr<const usd::Layer> openCollecting(const std::string& path,
                                                 std::vector<std::string>* errors) {
    usd::Diagnostics::setQuiet(true);
    RecordingSink sink;
    usd::Diagnostics::addSink(&sink);
    auto layer = usd::openLayer(path);
    // The sink is a local, so it must be detached before this function returns. What the caller's
    // vector held before is then replaced, not added to, which lets a test pass the same vector
    // again and again.
    usd::Diagnostics::removeSink(&sink);
    *errors = sink.take();
    return layer;
}

// The crate magic, 8 zero bytes and 6 letters: 22 bytes, the number in the expected errors. The
// zeros are built with a count because a literal converted to a string would end at the first one.
const std::string kBinary = std::string("PXR-USDC") + std::string(8, '\0') + "binary";
const std::string kText = "#usda 1.0\ndef \"A\" {\n  asset tex = @textures/a.png@\n}\n";

}  // namespace

TEST(UsdLayerOpen, ChoosesTheReaderByContentAndRefusesAlembicByName) {
    TempDir dir("usd_refuse");
    // The crate reader takes whatever starts with the crate magic, and a ".usdc" that is not
    // text; a text named ".usdc" is read as text.
    const std::string shortCrate = "': file shorter than its header at byte 22.";
    // At 100 bytes this gets past the length check and fails on the missing magic. The 11 bytes of
    // "plain text\n" under the same extension fail on the length first.
    const std::string noise(100, '\x9c');
    struct Case {
        const char* name;
        std::string bytes;
        std::string expectedSuffix;  // empty: opens
    };
    const Case cases[] = {
        {"b.usdc", kBinary, shortCrate},
        {"b.usd", kBinary, shortCrate},
        {"t.usdc", kText, ""},
        {"anim.abc", "whatever", " is an Alembic file, which this build cannot read."},
        {"t.usd", kText, ""},
        {"bad.usda", "plain text\n", ":1:1: expected the header '#usda 1.0'"},
        {"bad.usd", "plain text\n", ":1:1: expected the header '#usda 1.0'"},
        {"noise.usdc", noise, "': no crate magic at byte 0."},
        {"short.usdc", "plain text\n", "': file shorter than its header at byte 11."},
    };
    for (const Case& c : cases) {
        const std::string path = dir / c.name;
        ASSERT_TRUE(writeFile(path, c.bytes));
        std::vector<std::string> errors;
        auto layer = openCollecting(path, &errors);
        if (c.expectedSuffix.empty()) {
            EXPECT_NE(layer, nullptr) << c.name;
            EXPECT_TRUE(errors.empty()) << c.name;
        } else {
            EXPECT_EQ(layer, nullptr) << c.name;
            // A suffix starting with "': " closes a quoted path in the middle of a crate error;
            // the other messages simply begin with the path.
            const bool crate = c.expectedSuffix.rfind("': ", 0) == 0;
            const std::string expected =
                crate ? "error:Invalid USD crate file '" + path + c.expectedSuffix
                      : "error:" + path + c.expectedSuffix;
            EXPECT_EQ(errors, std::vector<std::string>{expected});
        }
    }
}

TEST(UsdLayerOpen, ReadsLayersAndAssetsInsideAPackage) {
    TempDir dir("usd_pkg");
    const std::string pkg = dir / "model.usdz";
    // This layer sits in sub/, so ../textures/a.png leads to textures/a.png in the package, while
    // ../../x.png climbs above the package's top and must resolve to nothing.
    const std::string second =
        "#usda 1.0\ndef \"B\" {\n  asset up = @../textures/a.png@\n  asset out = @../../x.png@\n}\n";
    ASSERT_TRUE(writeFile(pkg, korvel_test::storedZip({{"scene.usda", kText},
                                                       {"textures/a.png", "\x89PNG"},
                                                       {"sub/second.usda", second}})));
    std::vector<std::string> errors;
    auto root = openCollecting(pkg, &errors);
    ASSERT_NE(root, nullptr) << (errors.empty() ? "" : errors[0]);
    // A package opened without an entry name gives its first layer, and the identifier names that
    // entry.
    EXPECT_EQ(root->identifier, pkg + "[scene.usda]");
    const usd::AssetPath* tex =
        root->primAt(usd::SdfPath("/A"))->attribute("tex")->defaultValue.get<usd::AssetPath>();
    ASSERT_NE(tex, nullptr);
    // The authored text is kept unchanged beside the resolved path.
    EXPECT_EQ(tex->authored, "textures/a.png");
    EXPECT_EQ(tex->resolved, pkg + "[textures/a.png]");

    // A second layer found by its package-relative path; its assets resolve from its folder
    // and never leave the package.
    auto inner = openCollecting(pkg + "[sub/second.usda]", &errors);
    ASSERT_NE(inner, nullptr) << (errors.empty() ? "" : errors[0]);
    const usd::PrimSpec* b = inner->primAt(usd::SdfPath("/B"));
    EXPECT_EQ(b->attribute("up")->defaultValue.get<usd::AssetPath>()->resolved,
              pkg + "[textures/a.png]");
    EXPECT_EQ(b->attribute("out")->defaultValue.get<usd::AssetPath>()->resolved, "");

    EXPECT_EQ(openCollecting(pkg + "[missing.usda]", &errors), nullptr);
    // The errors are exactly this one line: those of earlier calls are gone because openCollecting
    // replaced them.
    EXPECT_EQ(errors, std::vector<std::string>{"error:" + pkg + "[missing.usda] does not exist."});
}

TEST(UsdLayerOpen, RefusesDamagedCrateFirstLayersNestedPackagesAndLyingSizes) {
    TempDir dir("usd_pkg_refuse");
    const std::string binaryFirst = dir / "binary.usdz";
    ASSERT_TRUE(writeFile(binaryFirst, korvel_test::storedZip({{"scene.usdc", kBinary},
                                                               {"other.usda", kText}})));
    std::vector<std::string> errors;
    // The first layer decides: the readable other.usda behind it is not tried when scene.usdc
    // fails.
    EXPECT_EQ(openCollecting(binaryFirst, &errors), nullptr);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], "error:Invalid USD crate file '" + binaryFirst +
                             "[scene.usdc]': file shorter than its header at byte 22.");

    // A package inside a package: its asset resolves, opening it is refused.
    const std::string innerZip = korvel_test::storedZip({{"in.usda", kText}});
    const std::string outer = dir / "outer.usdz";
    ASSERT_TRUE(writeFile(
        outer, korvel_test::storedZip(
                   {{"scene.usda", "#usda 1.0\ndef \"A\" (references = @inner.usdz@) {}\n"},
                    {"inner.usdz", innerZip}})));
    auto layer = openCollecting(outer, &errors);
    // Opening the outer layer succeeds although it references a nested package; the refusal comes
    // only when the resolved path is itself opened.
    ASSERT_NE(layer, nullptr);
    const std::string nested =
        layer->primAt(usd::SdfPath("/A"))->references.explicitItems.at(0).asset.resolved;
    EXPECT_EQ(nested, outer + "[inner.usdz]");
    EXPECT_EQ(openCollecting(nested, &errors), nullptr);
    EXPECT_EQ(errors, std::vector<std::string>{"error:" + outer +
                                               "[inner.usdz] is a package inside a package, "
                                               "which this build cannot read."});

    // An entry whose stated size the archive cannot hold is refused before it is allocated.
    std::string zip = korvel_test::storedZip({{"scene.usda", kText}});
    // Finds the signature of a central directory header. The archive has one entry, so the first
    // match is the right one.
    const size_t central = zip.find("PK\x01\x02");
    ASSERT_NE(central, std::string::npos);
    // Sets the four bytes of the size to 0x7F7F7F7F, a claim of 2139062143 bytes for an entry of
    // well under a hundred.
    for (int k = 0; k < 4; ++k) zip[central + 24 + k] = char(0x7F);  // uncompressed size
    const std::string lying = dir / "lying.usdz";
    ASSERT_TRUE(writeFile(lying, zip));
    EXPECT_EQ(openCollecting(lying, &errors), nullptr);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("invalid or unsupported entry header"), std::string::npos)
        << errors[0];
}

TEST(UsdAssetResolver, ResolvesAgainstTheAuthoringLayer) {
    TempDir dir("usd_assets");
    const std::string root = dir.path.string();
    ASSERT_TRUE(writeFile(root + "/sub/a.png", "a"));
    ASSERT_TRUE(writeFile(root + "/a.png", "a"));
    ASSERT_TRUE(writeFile(root + "/sub/pkg.usdz",
                          korvel_test::storedZip({{"textures/a.png", "a"}})));
    // This file is never written: the resolver needs only its path, to know the folder that
    // relative paths start from.
    const std::string layer = root + "/sub/layer.usda";
    struct Case {
        std::string authored, resolved;
    };
    // An a.png exists both in the root and in sub, so the bare name shows that the layer's folder
    // is used. Whatever does not exist, be it an absolute path, a bare name or an entry in a
    // package, resolves to an empty string, as does an empty path.
    const Case cases[] = {
        {"./a.png", root + "/sub/a.png"},
        {"../a.png", root + "/a.png"},
        {"a.png", root + "/sub/a.png"},
        {root + "/a.png", root + "/a.png"},
        {root + "/missing.png", ""},
        {"missing.png", ""},
        {"pkg.usdz[textures/a.png]", root + "/sub/pkg.usdz[textures/a.png]"},
        {"pkg.usdz[textures/none.png]", ""},
        {"", ""},
    };
    usd::AssetResolver resolver;
    for (const Case& c : cases)
        EXPECT_EQ(resolver.resolve(c.authored, layer), c.resolved) << c.authored;
}

TEST(UsdDiagnostics, SinksReceiveTextsInOrderUntilRemoved) {
    usd::Diagnostics::setQuiet(true);
    RecordingSink a, b;
    usd::Diagnostics::addSink(&a);
    usd::Diagnostics::addSink(&b);
    // A sink added twice still gets each text once, and the single removeSink below is enough to
    // detach it.
    usd::Diagnostics::addSink(&a);  // once only
    usd::Diagnostics::warning("w1");
    usd::Diagnostics::error("e1");
    usd::Diagnostics::status("s1");
    usd::Diagnostics::removeSink(&b);
    usd::Diagnostics::fatalError("f1");
    usd::Diagnostics::removeSink(&a);
    // No sink is attached any more, so this text must appear in neither list.
    usd::Diagnostics::error("after");
    EXPECT_EQ(a.take(), (std::vector<std::string>{"warning:w1", "error:e1", "status:s1",
                                                  "fatal:f1"}));
    EXPECT_EQ(b.take(), (std::vector<std::string>{"warning:w1", "error:e1", "status:s1"}));
}

TEST(UsdDiagnostics, QuietSwitchControlsStandardError) {
    // EXPECT_EXIT runs the block in a child process, so the quiet switch set there does not reach
    // this one. The pattern is searched for in the child's standard error, and the flush brings
    // the text out before _Exit, which need not do so.
    EXPECT_EXIT(
        {
            usd::Diagnostics::setQuiet(false);
            usd::Diagnostics::warning("loud text");
            std::fflush(stderr);
            std::_Exit(0);  // no exit handlers: other libraries' finalizers wait for threads
        },
        ::testing::ExitedWithCode(0), "USD Warning: loud text");
    // The pattern ^$ demands that standard error stay completely empty.
    EXPECT_EXIT(
        {
            usd::Diagnostics::setQuiet(true);
            usd::Diagnostics::warning("quiet text");
            std::fflush(stderr);
            std::_Exit(0);  // no exit handlers: other libraries' finalizers wait for threads
        },
        ::testing::ExitedWithCode(0), "^$");
}

TEST(UsdDiagnostics, ConcurrentIssuersLoseAndTearNothing) {
    usd::Diagnostics::setQuiet(true);
    RecordingSink sink;
    usd::Diagnostics::addSink(&sink);
    constexpr int kThreads = 8, kEach = 2000;
    // Needs no lock: only the flusher thread touches it until that thread is joined, and only this
    // thread afterwards.
    std::vector<std::string> flushed;
    std::atomic<bool> done{false};
    // Empties the sink again and again while the issuers write, so that take and add really meet.
    // A text lost or doubled between them would show in the count below.
    std::thread flusher([&] {
        while (!done) {
            for (std::string& t : sink.take()) flushed.push_back(std::move(t));
        }
    });
    std::vector<std::thread> issuers;
    for (int t = 0; t < kThreads; ++t)
        issuers.emplace_back([t] {
            for (int i = 0; i < kEach; ++i)
                usd::Diagnostics::warning("thread " + std::to_string(t) + " message " +
                                          std::to_string(i));
        });
    // The order matters: once the issuers are joined nothing more is issued, then the flusher is
    // told to stop and joined, and only then may this thread use flushed. The last take collects
    // what arrived after the flusher's final pass.
    for (std::thread& t : issuers) t.join();
    done = true;
    flusher.join();
    usd::Diagnostics::removeSink(&sink);
    for (std::string& t : sink.take()) flushed.push_back(std::move(t));

    ASSERT_EQ(flushed.size(), size_t(kThreads * kEach));
    // next[t] is the message number expected from thread t. Threads may interleave freely, but
    // message 1 of thread 3 must come after its message 0, and a gap or a repeat fails the
    // comparison.
    std::vector<int> next(kThreads, 0);
    for (const std::string& text : flushed) {
        int t = -1, i = -1;
        // Both numbers have to be read for sscanf to return 2, so a text torn in its fixed part
        // fails here, before t is used as an index.
        ASSERT_EQ(std::sscanf(text.c_str(), "warning:thread %d message %d", &t, &i), 2) << text;
        ASSERT_TRUE(t >= 0 && t < kThreads);
        EXPECT_EQ(i, next[t]++) << text;  // each thread's texts arrive whole and in order
    }
}
