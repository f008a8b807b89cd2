// The reference node: loading a scene file into the reference's own scene, nested references,
// cycles, missing files and the reload decision.
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

#include "node_test_util.h"

namespace korvel_test {
namespace {

namespace fs = std::filesystem;

// Tests how a reference node pulls a scene file, and the files that one refers to, into a scene
// whose world is the reference itself. Most tests first write small scenes into a folder of their
// own, then build that scene with ownScene and run nodePrep on the node it returns. They judge the
// result by the node counts, by the _path, _mtime and _hash inputs, by the file list in the node's
// record and by the captured log. The reload test keeps one scene through many Preps, so its steps
// depend on their order. The last test needs no files and checks the chain text and the handover
// of buffers.
class ReferenceNode : public testing::Test {
protected:
    // The folder is named after the running test, so tests don't see each other's files. It is
    // emptied first because a run that was cut short never reached the destructor and would leave
    // scenes behind.
    ReferenceNode() {
        dir = fs::path(testing::TempDir()) /
              (std::string("reference_") +
               testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    ~ReferenceNode() override { fs::remove_all(dir); }

    std::string file(const char* name) const { return (dir / name).string(); }

    // A ksa file whose world holds what build adds.
    void writeScene(const char* name, const std::function<void(ks::Scene&)>& build) {
        ks::Scene s;
        // A failed ASSERT here leaves this helper alone, not the test that called it; the test
        // goes on and fails later on the file that was not written.
        ASSERT_TRUE(s.loadDefs(""));
        build(s);
        ASSERT_TRUE(s.write(file(name).c_str())) << name;
    }
    static ks::Node add(ks::Scene& s, const char* type, const char* name) {
        ks::Node n = s.createNode(type, name);
        EXPECT_FALSE(n.isNull()) << type;
        EXPECT_TRUE(n.parentTo(s.world(true)));
        return n;
    }
    // A reference to a file of this test's folder ("" for none).
    ks::Node addReference(ks::Scene& s, const char* name, const char* target) {
        ks::Node r = add(s, "reference", name);
        const std::string stem = fs::path(target).stem().string();
        // The path goes in as three parts: "B.ksa" becomes the folder, "B" and ".ksa". The
        // temporary string behind the extension lives until the end of the full expression, so its
        // c_str() is still valid during the call.
        EXPECT_TRUE(r.setPath(dir.string().c_str(), stem.c_str(),
                              target[0] ? fs::path(target).extension().string().c_str() : ""));
        return r;
    }
    // The reference's own scene as the render scene build makes it: the reference is its world.
    ks::Node ownScene(const char* target) {
        // Replaces the scene of an earlier call, so nodes taken from that one should not be used
        // after this.
        own = ks::Scene();
        EXPECT_TRUE(own.loadDefs(""));
        ks::Node r = own.createNode("reference", "ref");
        const std::string stem = fs::path(target).stem().string();
        EXPECT_TRUE(r.setPath(dir.string().c_str(), stem.c_str(),
                              fs::path(target).extension().string().c_str()));
        // Without this step nodePrep refuses to work: a reference that is merely a child in a
        // scene returns false, as PrepInAUsersSceneChangesNothing checks.
        EXPECT_TRUE(own.state(true).input("world").setNode(r));
        return r;
    }
    void touch(const char* name) {
        // Moves the time on from the file's own value rather than from the clock. Five whole
        // seconds show up even where times are kept in seconds.
        fs::last_write_time(file(name), fs::last_write_time(file(name)) + std::chrono::seconds(5));
    }
    static uint64_t countType(ks::Scene& s, const char* type) { return s.nodes(type).size(); }
    static const kn::ReferenceNodeInfo& info(const ks::Node& n) {
        // The cast is unchecked, so n has to be a reference node whose record exists.
        return *static_cast<const kn::ReferenceNodeInfo*>(n.data());
    }

    fs::path dir;
    ks::Scene own{nullptr};
};

TEST_F(ReferenceNode, LoadsTheFileUnderAnIdentityCloneWithoutItsRenderSettings) {
    writeScene("A.ksa", [](ks::Scene& s) {
        add(s, "sphere", "ball");
        for (const char* type : {"camera", "sun", "groundPlane"}) add(s, type, "");
        // These six are created without a parent, unlike the camera, sun and ground plane above,
        // so the load has to leave out settings both under the world and outside it.
        s.createNode("sensor", "");
        s.createNode("lens", "");
        s.createNode("tonemapping", "");
        s.createNode("environment", "");
        s.createNode("liveLights", "");
        s.createNode("beautyPass", "");
    });
    ks::Node ref = ownScene("A.ksa");
    ks::Mat4 moved = ks::Mat4::identity();
    // Gives the reference a transform that is not the identity. If the clone simply copied it, the
    // identity check further down would fail.
    moved(3, 0) = 5;
    ASSERT_TRUE(ref.input("steps").input(uint64_t(0)).input("xform").setMat4(moved));
    LogCapture log;
    ASSERT_TRUE(ref.nodePrep());

    ks::Node world = own.world(false);
    ASSERT_FALSE(world.isNull());
    // Prep puts a new reference node in the world's place, so ref is no longer the world
    // afterwards.
    EXPECT_NE(world.impl(), ref.impl());
    EXPECT_TRUE(world.isTypeOf("reference"));
    EXPECT_EQ(world.displayName(), hl::String("cloneref for A.ksa"));
    EXPECT_EQ(world.input("steps").input(uint64_t(0)).input("xform").asMat4(),
              ks::Mat4::identity());
    const hl::String canonical = hl::Path::canonical(file("A.ksa").c_str());
    for (const ks::Node& n : {world, ref}) {
        EXPECT_EQ(n.input("_path").asString(), canonical);
        EXPECT_EQ(n.input("_mtime").asUInt(), hl::Path::mtime(canonical));
        // The stored hash is that of the node's children right after the load. A later edit to the
        // children makes the two differ, which is what the reload test relies on.
        EXPECT_EQ(n.input("_hash").asUInt(), n.input("children").hash());
    }
    EXPECT_EQ(world.children(0).size(), 1u);  // the file's world
    EXPECT_EQ(countType(own, "sphere"), 1u);
    for (const char* type : {"camera", "sensor", "lens", "tonemapping", "environment", "sun",
                             "groundPlane", "pass", "liveLights"})
        EXPECT_EQ(countType(own, type), 0u) << type;
    // The top file counts as an entry in the list, so a file without references gives one, not
    // zero.
    ASSERT_EQ(info(ref).files.size(), 1u);
    EXPECT_EQ(info(ref).files[0].name, hl::String("A.ksa"));
}

TEST_F(ReferenceNode, ReloadsOnlyWhenAFileThePathOrTheChildrenChange) {
    writeScene("B.ksa", [](ks::Scene& s) { add(s, "sphere", "inner"); });
    writeScene("C.ksa", [](ks::Scene& s) { add(s, "sphere", "other"); });
    writeScene("A.ksa", [&](ks::Scene& s) {
        add(s, "sphere", "outer");
        addReference(s, "toB", "B.ksa");
        addReference(s, "toD", "D.ksa");  // missing at the first load
    });
    ks::Node ref = ownScene("A.ksa");
    ASSERT_TRUE(ref.nodePrep());
    EXPECT_EQ(countType(own, "sphere"), 2u);
    // A and B. The missing D gets no entry, which is why creating it later does not cause a
    // reload.
    EXPECT_EQ(info(ref).files.size(), 2u);

    // A reload replaces the world; a Prep that finds nothing changed leaves every node.
    auto reloads = [&](const char* what) {
        const ks::Node before = own.world(false);
        const uint64_t count = own.nodeCount();
        EXPECT_TRUE(ref.nodePrep()) << what;
        // A reload is recognised by a different world node, not by the return value, since
        // nodePrep returns true in both cases.
        const bool reloaded = own.world(false).impl() != before.impl();
        if (!reloaded) {
            EXPECT_EQ(own.nodeCount(), count) << what;
        }
        return reloaded;
    };
    EXPECT_FALSE(reloads("nothing changed"));
    // A nested file that did not exist at the last load is not watched.
    writeScene("D.ksa", [](ks::Scene& s) { add(s, "sphere", "late"); });
    EXPECT_FALSE(reloads("a missing nested file created"));
    // Touching B loads everything again from A down, so D, written in between, is picked up too:
    // outer, inner and late make three spheres.
    touch("B.ksa");
    EXPECT_TRUE(reloads("a nested file touched"));
    EXPECT_EQ(countType(own, "sphere"), 3u);  // D is found now
    EXPECT_FALSE(reloads("nothing changed again"));
    touch("A.ksa");
    EXPECT_TRUE(reloads("the top file touched"));
    // No file changes here; the extra child alone makes the hash of the children differ from the
    // stored one.
    ASSERT_TRUE(ref.input("children").appendElement().setNode(own.createNode("xform", "extra")));
    EXPECT_TRUE(reloads("children edited"));

    // Another file, then back: the path decides even when the times agree.
    for (const char* input : {"file", "dir", "ext"}) {
        // Each pass changes one part of the path. "C" names a file that exists, while the folder
        // "sub" and the extension ".ksx" lead to files that were never written.
        SCOPED_TRACE(input);
        const hl::String old = ref.input(input).asString();
        ASSERT_TRUE(ref.input(input).setString(std::string(input) == "file" ? "C" :
                                               std::string(input) == "dir" ? (dir / "sub").string().c_str()
                                                                          : ".ksx"));
        LogCapture log;
        // A file that can't be found is still a successful Prep: it logs one warning and clears
        // the bookkeeping and the file list.
        EXPECT_TRUE(ref.nodePrep());
        if (std::string(input) == "file") {
            ASSERT_EQ(info(ref).files.size(), 1u);
            EXPECT_EQ(info(ref).files[0].name, hl::String("C.ksa"));
        } else {
            EXPECT_EQ(countOf(log.text(), "Failed to find file for ref: "), 1);
            EXPECT_FALSE(ref.hasInput("_path"));
            EXPECT_TRUE(info(ref).files.empty());
        }
        ASSERT_TRUE(ref.input(input).setString(old));
        // After C the world must be replaced although no file was touched. After the two failed
        // passes there is no stored path left to match, so A is loaded afresh.
        EXPECT_TRUE(reloads("back to A"));
    }

    // No file named: nothing logged, children and bookkeeping gone.
    ASSERT_TRUE(ref.input("file").setString(""));
    LogCapture log;
    // An empty name is a valid state, unlike a name that leads nowhere: Prep succeeds without the
    // warning.
    EXPECT_TRUE(ref.nodePrep());
    EXPECT_EQ(countOf(log.text(), "Failed to find file"), 0);
    EXPECT_FALSE(ref.hasInput("_path") || ref.hasInput("_mtime") || ref.hasInput("_hash"));
    EXPECT_TRUE(info(ref).files.empty());
}

TEST_F(ReferenceNode, CyclesAndMissingNestedFiles) {
    // A -> B -> A: B's contents arrive under A's reference to B; B's reference to A stays empty.
    writeScene("A.ksa", [&](ks::Scene& s) {
        add(s, "sphere", "a_ball");
        addReference(s, "toB", "B.ksa");
        addReference(s, "toSelf", "A.ksa");
    });
    writeScene("B.ksa", [&](ks::Scene& s) {
        add(s, "sphere", "b_ball");
        addReference(s, "backToA", "A.ksa");
        addReference(s, "lost1", "missing.ksa");
        addReference(s, "lost2", "missing.ksa");
    });
    ks::Node ref = ownScene("A.ksa");
    LogCapture log;
    ASSERT_TRUE(ref.nodePrep());
    const std::string text = log.text();
    // The message lists the chain of files being loaded when the repeat was met, not the repeated
    // file. B's reference back to A is met while A -> B is open.
    EXPECT_EQ(countOf(text, "Found reference cycle: A.ksa -> B.ksa"), 1);
    // The line break matters: without it this text would also match the start of the A.ksa ->
    // B.ksa message and the count would be 2.
    EXPECT_EQ(countOf(text, "Found reference cycle: A.ksa\n"), 1);  // A naming itself
    // One warning for each missing one; the log drops a line that repeats the one before it.
    EXPECT_EQ(countOf(text, "Reference not found: A.ksa -> B.ksa"), 1);
    for (const char* lost : {"lost1", "lost2"}) {
        bool empty = true;
        const hl::StringVector names = own.nodeNames(hl::String("reference"));
        for (uint64_t i = 0; i < names.size(); ++i) {
            ks::Node n = own.findNode(names[i]);
            if (n.name().startsWith(lost)) empty &= n.children(0).size() == 0;
        }
        EXPECT_TRUE(empty) << lost;
    }
    // One a_ball and one b_ball. Following either cycle even once more would add another sphere.
    EXPECT_EQ(countType(own, "sphere"), 2u);
    ks::Node toB = own.findNode("toB");
    ASSERT_FALSE(toB.isNull());
    bool bUnderToB = false;
    for (const ks::Node& n : toB.children(-1)) bUnderToB |= n.isTypeOf("sphere");
    EXPECT_TRUE(bUnderToB);
    // A is loaded once, B once.
    ASSERT_EQ(info(ref).files.size(), 2u);
    EXPECT_EQ(info(ref).files[1].name, hl::String("B.ksa"));
}

TEST_F(ReferenceNode, NamesThatDifferInCaseAreTwoFiles) {
    writeScene("a.ksa", [](ks::Scene& s) { add(s, "sphere", "small"); });
    // This needs a file system that tells case apart; elsewhere this write would replace a.ksa. A
    // cycle check that ignored case would report a cycle here and leave one sphere instead of two.
    writeScene("A.ksa", [&](ks::Scene& s) {
        add(s, "sphere", "big");
        addReference(s, "toLower", "a.ksa");
    });
    ks::Node ref = ownScene("A.ksa");
    LogCapture log;
    ASSERT_TRUE(ref.nodePrep());
    EXPECT_EQ(countOf(log.text(), "Found reference cycle"), 0);
    EXPECT_EQ(countType(own, "sphere"), 2u);
}

TEST_F(ReferenceNode, PrepInAUsersSceneChangesNothing) {
    writeScene("A.ksa", [](ks::Scene& s) { add(s, "sphere", "ball"); });
    ks::Scene user;
    ASSERT_TRUE(user.loadDefs(""));
    add(user, "sphere", "mine");
    ks::Node ref = addReference(user, "ref", "A.ksa");
    const uint64_t before = user.nodeCount();
    LogCapture log;
    // The reference is a child of the user's world, not the world itself. Loading would replace
    // that world, so Prep has to fail before it touches anything, which the node count and "mine"
    // confirm.
    EXPECT_FALSE(ref.nodePrep());
    EXPECT_EQ(countOf(log.text(), "Reference 'ref' can only be prepared in its own reference "
                                  "scene; nothing was changed."),
              1);
    EXPECT_EQ(user.nodeCount(), before);
    EXPECT_FALSE(user.findNode("mine").isNull());
    EXPECT_FALSE(ref.hasInput("_path"));
}

TEST_F(ReferenceNode, NestsToAnyDepth) {
    // n0 -> n1 -> ... -> n11, each file with one sphere under the same names.
    const int depth = 12;
    for (int k = 0; k < depth; ++k) {
        const std::string name = "n" + std::to_string(k) + ".ksa";
        const std::string next = "n" + std::to_string(k + 1) + ".ksa";
        writeScene(name.c_str(), [&](ks::Scene& s) {
            add(s, "sphere", "ball");
            // The last file, k = 11, gets no reference because 12 < 12 is false, so the chain ends
            // without a missing file. The others name a file that is written only in the next
            // pass, which works as just the path is stored.
            if (k + 1 < depth) addReference(s, "next", next.c_str());
        });
    }
    ks::Node ref = ownScene("n0.ksa");
    ASSERT_TRUE(ref.nodePrep());
    // All twelve spheres are called "ball" in their files, so equal names must not make nodes
    // merge or replace each other.
    EXPECT_EQ(countType(own, "sphere"), uint64_t(depth));
    EXPECT_EQ(info(ref).files.size(), size_t(depth));
}

TEST(ReferenceHelpers, ChainTextAndTakingOwnership) {
    kn::ReferenceFileList chain;
    chain.push_back(kn::ReferenceFile(hl::Path(hl::String("/tmp/x/A.ksa"), true)));
    chain.push_back(kn::ReferenceFile(hl::Path(hl::String("/tmp/y/B.ksx"), true)));
    // Only the file names appear, though the two paths lie in different folders.
    EXPECT_EQ(kn::describeReferenceChain(chain), hl::String("A.ksa -> B.ksx"));
    EXPECT_TRUE(kn::describeReferenceChain({}).isEmpty());

    // A marked scene hands its buffers over when its nodes are cloned elsewhere.
    ks::Scene from, to;
    ASSERT_TRUE(from.loadDefs(""));
    ASSERT_TRUE(to.loadDefs(""));
    ks::Node mesh = from.createNode("mesh", "m");
    // A million points of three floats, 12 bytes each, which matches the stride given to the
    // buffer below.
    std::vector<float> pts(3 * 1000000, 1.0f);
    ks::Input points = mesh.input("steps").input(uint64_t(0)).input("points");
    ASSERT_TRUE(points.setBuffer(hl::BufRef{pts.data(), hl::DataType::Pos3f, 1000000, 12, 0, false}));
    // The address is read back from the input rather than taken from pts, so the comparison holds
    // whether or not setBuffer made a copy.
    const void* held = points.asBuffer().ptr;
    // Has to come before cloneNode: the mark is a node in the source scene, and the clone moves
    // buffers instead of copying them because of it.
    kn::ensureTakeOwnership(from);
    EXPECT_TRUE(from.findNode("__take_ownership__").input("enabled").asBool());
    ks::Node copy = to.cloneNode(mesh, true, false);
    ASSERT_FALSE(copy.isNull());
    const hl::BufRef moved = copy.input("steps").input(uint64_t(0)).input("points").asBuffer();
    EXPECT_EQ(moved.ptr, held);
    EXPECT_EQ(moved.count, 1000000u);
    // The source is left with an empty buffer, so a scene marked this way can't be used for its
    // geometry after the clone.
    EXPECT_EQ(points.asBuffer().count, 0u);
}

}  // namespace
}  // namespace korvel_test
