/*
 * Imports one small ksa scene twice into the same scene, first as text and then as a file, and
 * checks that the second import adds a complete renamed set instead of touching the first.
 * sourceText builds the three linked nodes in a clone and writes them out, the tests pass that
 * text or its file to scene->import, and expectSet checks the ids and both links of one set. The
 * text test also covers undo, progress reports and input that is empty or cannot be parsed.
 */
#include <unistd.h>

#include <filesystem>

#include "../../../korvel_sdk/src/korvel_sdk/formats/ksa_writer.h"
#include "convert_fixture.h"
#include "hl/file.h"
#include "hl/fs.h"
#include "hl/string_io.h"
#include "korvel_sdk/scene_progress.h"

namespace korvel_test {
namespace {

namespace fs = std::filesystem;

class CountingProgress : public hl::korvel_sdk::SceneProgress {
public:
    void onProgress(hl::String text, double fraction) override {
        // Reports under other texts are dropped, so the size of fractions counts this one stage of
        // the import.
        if (text == hl::String("Merging nodes")) fractions.push_back(fraction);
    }
    std::vector<double> fractions;
};

class SceneImportTest : public ConvertTest {
public:
    /// ksa text of a scene holding a texture, a material reading it and an xform using it.
    std::string sourceText() {
        // The nodes are made in a clone, so the scene that coreTypesScene returns does not gain
        // them. The reference taken here is given back by the decRef once the text is written.
        cimpl::Scene* src = coreTypesScene()->clone();
        src->incRef();
        auto make2 = [&](const char* type, const char* name) {
            return src->createNode(hl::String(type), hl::String(name), hl::String());
        };
        cimpl::Node* tex = make2("fileTexture", "tex");
        cimpl::Node* mat = make2("principled", "mat");
        cimpl::Node* xf = make2("xform", "xf");
        make2("global", "global");
        in(xf, "material")->setNode(mat);
        in(mat, "base.color")->connect(out(tex, "outColor"));
        hl::StringIO text;
        EXPECT_TRUE(cimpl::ksa::writeString(src, text, false));
        src->decRef();
        return text.buf();
    }
    void expectSet(const char* tex, const char* mat, const char* xf) {
        // A failed ASSERT returns from this helper only, before the null node would be read below;
        // the calling test carries on.
        ASSERT_NE(find(tex), nullptr) << tex;
        ASSERT_NE(find(mat), nullptr) << mat;
        ASSERT_NE(find(xf), nullptr) << xf;
        EXPECT_EQ(nodeValue(find(xf), "material"), mat);
        // The expected link is built from the set's own texture name: for "tex0" it is
        // "tex0.outColor", so a second material still fed by the first texture fails here.
        EXPECT_EQ(feed(find(mat), "base.color"), std::string(tex) + ".outColor");
    }
};

TEST_F(SceneImportTest, FragmentTwiceGivesASecondRenamedSet) {
    const std::string text = sourceText();
    scene->enableUndo();
    scene->import(hl::String(text.c_str()), nullptr, false);
    expectSet("tex", "mat", "xf");
    CountingProgress progress;
    scene->import(hl::String(text.c_str()), &progress, false);
    expectSet("tex0", "mat0", "xf0");
    // The first set is checked again because the second import must not have rewired or renamed
    // it.
    expectSet("tex", "mat", "xf");
    // Few nodes: one report without a fraction.
    ASSERT_EQ(progress.fractions.size(), 1u);
    EXPECT_EQ(progress.fractions[0], -1.0);
    // The source's global node is not merged: this scene keeps its own one.
    EXPECT_EQ(scene->nodeNames(hl::String("global")).size(), 1u);
    hl::StringVector undo = scene->undoList();
    // One undo step per import, so undoing a single step takes away tex0 and leaves tex.
    ASSERT_EQ(undo.size(), 2u);
    EXPECT_STREQ(undo[0].buf(), "Import fragment.");
    ASSERT_TRUE(scene->undo(1));
    EXPECT_EQ(find("tex0"), nullptr);
    EXPECT_NE(find("tex"), nullptr);

    EXPECT_EQ(scene->import(hl::String(), nullptr, false), nullptr);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    // Taken before the broken text is imported, to show that a failed parse leaves no partly built
    // nodes behind.
    const uint64_t count = scene->nodeCount();
    EXPECT_EQ(scene->import(hl::String("this is { not ksa"), nullptr, false), nullptr);
    testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(scene->nodeCount(), count);
}

TEST_F(SceneImportTest, FileTwiceGivesASecondRenamedSet) {
    // The process id keeps test processes running at the same time from sharing the file.
    const fs::path path = fs::path(hl::fs::tempDir().buf()) /
                          ("korvel_import_" + std::to_string(::getpid()) + ".ksa");
    {
        const std::string text = sourceText();
        FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(text.data(), 1, text.size(), f);
        // Closing flushes the buffered text, so both imports below read the whole file.
        std::fclose(f);
    }
    scene->enableUndo();
    scene->import(hl::String(path.c_str()), nullptr, false);
    scene->import(hl::String(path.c_str()), nullptr, false);
    expectSet("tex", "mat", "xf");
    expectSet("tex0", "mat0", "xf0");
    EXPECT_STREQ(scene->undoList()[0].buf(), "Import file.");
    fs::remove(path);
}

}  // namespace
}  // namespace korvel_test
