/*
 * Tests how a scene loads, registers, lists and clears node libraries, and what definitions, nodes
 * and saved scenes keep of them. Most tests write small .knd texts into a temporary folder, load
 * them with loadDefs and then compare the definitions, the library list and the captured log. The
 * folders are passed through environment variables, which belong to the whole process, so they are
 * set before the load that reads them and put back afterwards. Tests of entry points load a
 * compiled .knl module instead and look up its functions and counters by symbol name.
 */
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "hl/os.h"
#include "korvel_sdk/icons/icon_registry.h"
#include "korvel_sdk/knd/lib_info.h"
#include "korvel_sdk/node.h"
#include "korvel_sdk/output.h"
#include "scene_test_util.h"

namespace korvel_test {
namespace {

namespace fs = std::filesystem;
namespace impl = hl::korvel_sdk::impl;

// Owns one reference to a new scene. The destructor drops it, so a test that leaves early through
// a failed ASSERT still releases the scene.
struct SceneRef {
    SceneRef() : scene(new impl::Scene()) { scene->incRef(); }
    ~SceneRef() { scene->decRef(); }
    impl::Scene* operator->() const { return scene; }
    impl::Scene* scene;
};

// Sets an environment variable for one test and puts the old value back.
class EnvVar {
public:
    EnvVar(const char* name, const std::string& value) : m_name(name) {
        // The old value has to be read before the next line overwrites it.
        m_old = hl::os::getEnv(hl::String(name));
        hl::os::setEnv(hl::String(name), hl::String(value.c_str()), true);
    }
    ~EnvVar() { hl::os::setEnv(hl::String(m_name), m_old, true); }

private:
    // Only the pointer is kept, and the destructor needs it again, so the name must outlive this
    // object. String literals do.
    const char* m_name;
    hl::String m_old;
};

// A temporary folder; the user folder points at it (no "nodes" inside unless made), and the
// nodes folder is not set.
class TempLibs {
public:
    // The process id in the folder name keeps test programs that run at the same time out of each
    // other's files.
    TempLibs()
        : m_dir(fs::temp_directory_path() / ("node_libs_" + std::to_string(getpid()))),
          m_user("KORVEL_USER_DIR", (m_dir / "user").string()),
          m_nodes("KORVEL_NODES_DIR", "") {
        fs::create_directories(m_dir / "user");
    }
    ~TempLibs() {
        // With an error code remove_all reports failure instead of throwing, which would end the
        // program if it happened inside a destructor.
        std::error_code ec;
        fs::remove_all(m_dir, ec);
    }
    std::string path(const std::string& name) const { return (m_dir / name).string(); }
    // Creates missing parent folders, so a name such as "nodes/sub/deep.knd" works directly. The
    // stream is a temporary and closes at the end of its statement, so the file is complete before
    // its path is returned. That path is canonical because tests compare it with the paths the
    // scene reports, and the temporary folder may itself be reached through a link.
    std::string write(const std::string& name, const std::string& text) const {
        fs::create_directories((m_dir / name).parent_path());
        std::ofstream(m_dir / name, std::ios::binary) << text;
        return fs::canonical(m_dir / name).string();
    }

private:
    // Must stay the first member: members are initialised in the order of declaration, and m_user
    // builds its value from this path.
    fs::path m_dir;
    EnvVar m_user;
    EnvVar m_nodes;
};

// Builds the text of a library with a valid libInfo and the given type entries. An empty argument
// gives a library without types; "acLamp": {} is added after libInfo with a comma in front.
std::string knd(const std::string& types) {
    return R"({"libInfo": {"prefix": "ac", "version": "1.0.0.0", "sdkVersion": "26.4.0.0"})" +
           (types.empty() ? std::string() : ", " + types) + "}";
}

// Puts commas between the entries only, so {a, b} gives "a,b" and an empty list gives an empty
// string.
std::string joined(const hl::StringVector& v) {
    std::string s;
    for (uint64_t k = 0; k < v.size(); ++k) s += (k ? "," : "") + std::string(v[k].buf());
    return s;
}

TEST(NodeLibrary, LoadNoneAndCoreOnly) {
    TempLibs temp;
    SceneRef scene;
    LogCapture log;
    EXPECT_TRUE(scene->loadDefs(hl::String("load-none")));
    EXPECT_EQ(scene->defCount(), 0u);
    EXPECT_TRUE(scene->libPaths().empty());
    ASSERT_TRUE(scene->loadDefs(hl::String("load-core-nodes-only"))) << log.text();
    const uint64_t count = scene->defCount();
    EXPECT_GT(count, 10u);
    // The built-in library is listed under a bare name, not under a file path.
    EXPECT_EQ(joined(scene->libPaths()), "korvel_nodes.knd");
    ASSERT_NE(scene->findDef(hl::String("camera")), nullptr);
    // Built-in types without icon text take the registered icon of their type.
    const hl::String cameraIcon = impl::findSvg(hl::String("camera"));
    ASSERT_FALSE(cameraIcon.isEmpty());
    EXPECT_EQ(scene->findDef(hl::String("camera"))->svgIconText, cameraIcon);
    // Repeating the load succeeds and adds nothing, as the unchanged count shows.
    EXPECT_TRUE(scene->loadDefs(hl::String("load-core-nodes-only")));
    EXPECT_EQ(scene->defCount(), count);
    // Without nodes folder and without the debug switch, nothing is said.
    EXPECT_TRUE(scene->loadDefs(hl::String()));
    EXPECT_EQ(scene->defCount(), count);
    // One log covers all the loads above, so a message from any of them would fail here.
    EXPECT_EQ(log.text(), "");
}

TEST(NodeLibrary, LoadFailuresAndTheirMessages) {
    TempLibs temp;
    SceneRef scene;
    LogCapture log;
    const std::string good = temp.write("good.knd", knd(R"("acLamp": {})"));
    // The file itself is valid. It is refused because this scene has no definitions yet, and the
    // same scene gets the core nodes right after.
    EXPECT_FALSE(scene->loadDefsInternal(hl::String(good.c_str())));
    EXPECT_NE(
        log.text().find("You must load default nodes before attempting to load '" + good + "'."),
        std::string::npos);
    ASSERT_TRUE(scene->loadDefs(hl::String("load-core-nodes-only")));

    // A case may expect one or two messages. An entry left out stays empty and is skipped in the
    // loop, because searching for an empty string would succeed in any text.
    struct Case {
        std::string path, messages[2];
    } cases[] = {
        {temp.path("missing.knd"), {"Nodelib not found: " + temp.path("missing.knd") + "."}},
        {temp.write("nodes.json", knd("")),
         {"Unsupported nodelib file type (must be .knl or .knd): "}},
        {temp.write("noinfo.knd", "{}"),
         {"Nodelib load error: KND must provide a libInfo object.", "Failed to load "}},
        {temp.write("badtype.knd", knd(R"("acLamp": {"inputs": 5})")),
         {"Failed to parse node defs from "}},
    };
    for (const Case& c : cases) {
        // Each case gets its own log, so a message from an earlier failure cannot satisfy a later
        // one.
        LogCapture one;
        EXPECT_FALSE(scene->loadDefs(hl::String(c.path.c_str()))) << c.path;
        const std::string text = one.text();
        for (const std::string& m : c.messages)
            if (!m.empty()) {
                EXPECT_NE(text.find(m), std::string::npos) << c.path << ":\n" << text;
            }
    }
    // A registered path is never read again, even when its first load failed.
    LogCapture again;
    // This is noinfo.knd, which failed in the loop for want of a libInfo. Now the call reports
    // success and logs nothing, so a true result does not mean that the library has definitions.
    EXPECT_TRUE(scene->loadDefs(hl::String(cases[2].path.c_str())));
    EXPECT_EQ(again.text(), "");
}

TEST(NodeLibrary, LibraryOrderAdoptionAndClearing) {
    TempLibs temp;
    SceneRef scene;
    LogCapture log;
    ASSERT_TRUE(scene->loadDefs(hl::String("load-core-nodes-only")));
    // Defined before any further library: the next library loaded adopts it.
    impl::Node* early = scene->defineNode(hl::String("acEarly"));
    ASSERT_NE(early, nullptr);
    EXPECT_EQ(early->libInfo(), nullptr);
    // A new definition goes to the end of the index, so it sits at count - 1, and the count itself
    // is already out of range and gives null.
    EXPECT_EQ(scene->findDef(scene->defCount() - 1), early);
    EXPECT_EQ(scene->findDef(scene->defCount()), nullptr);

    const std::string c = temp.write("c-1.knd", knd(R"("acZeta": {}, "acAlpha": {})"));
    const std::string a = temp.write("a-1.knd", knd(R"("acMid": {})"));
    const std::string b = temp.write("B-1.knd", knd(""));
    // The c library is loaded twice and must still be listed once.
    for (const std::string& p : {c, a, b, c}) EXPECT_TRUE(scene->loadDefs(hl::String(p.c_str())));
    // The built-in library leads and the rest follow by path without regard to case, whatever the
    // load order: c, a, B was loaded and a, B, c is listed. A plain byte comparison would put B
    // before a.
    EXPECT_EQ(joined(scene->libPaths()), "korvel_nodes.knd," + a + "," + b + "," + c);
    EXPECT_EQ(scene->libIDs().size(), 4u);

    impl::LibInfo* libC = scene->libInfo(hl::String(c.c_str()));
    ASSERT_NE(libC, nullptr);
    // The same lookup takes a path or an id, and both must lead to the same record.
    EXPECT_EQ(scene->libInfo(libC->id()), libC);
    EXPECT_EQ(scene->libInfo(hl::String("nope")), nullptr);
    EXPECT_EQ(early->libInfo(), libC);  // c.knd was the first library loaded after it
    std::string types;
    for (auto& d : scene->defs(libC)) types += std::string(d->type().buf()) + " ";
    // Types are listed by name, not in file order, where acZeta stood first. The adopted acEarly
    // is sorted in among them.
    EXPECT_EQ(types, "acAlpha acEarly acZeta ");
    // The cast selects the overload that takes a library. A null library gives an empty list
    // rather than all definitions.
    EXPECT_TRUE(scene->defs(static_cast<const impl::LibInfo*>(nullptr)).empty());

    impl::LibInfo* core = scene->libInfo(hl::String("korvel_nodes.knd"));
    ASSERT_NE(core, nullptr);
    const impl::NodeList coreDefs = scene->defs(core);
    // Ensures that the loop below compares at least two pairs, since a list of one would pass as
    // sorted.
    ASSERT_GT(coreDefs.size(), 2u);
    for (uint64_t k = 1; k < coreDefs.size(); ++k)
        EXPECT_LE(coreDefs[k - 1]->type().compareNoCase(coreDefs[k]->type()), 0);
    EXPECT_EQ(scene->defs(hl::String()).size(), scene->defCount());
    EXPECT_EQ(joined(impl::Scene::defCategories()),
              "environment,camera,light,geometry,material,texture,maths,path,pass,misc.");
    // A category list is ordered by name, while the list of a library above is ordered by type.
    // Both ignore case.
    const impl::NodeList lights = scene->defs(hl::String("light"));
    ASSERT_FALSE(lights.empty());
    for (uint64_t k = 0; k < lights.size(); ++k) {
        EXPECT_TRUE(lights[k]->isTypeOf(hl::String("light")));
        if (k) {
            EXPECT_LE(lights[k - 1]->name().compareNoCase(lights[k]->name()), 0);
        }
    }
    EXPECT_TRUE(scene->defs(hl::String("nonsense")).empty());

    // A node made from a definition outlives the definition.
    impl::Node* node = scene->createNode(hl::String("acZeta"), hl::String(), hl::String());
    ASSERT_NE(node, nullptr);
    const uint64_t count = scene->defCount();
    // The ids are copied before clearing, to show that clearDefs drops the definitions but keeps
    // the library records.
    const hl::StringVector ids = scene->libIDs();
    EXPECT_EQ(scene->clearDefs(), count);
    EXPECT_EQ(scene->defCount(), 0u);
    EXPECT_EQ(scene->findDef(hl::String("acZeta")), nullptr);
    EXPECT_EQ(joined(scene->libIDs()), joined(ids));
    // The same pointer as before: the node still refers to the library record, which clearing must
    // therefore leave in place.
    EXPECT_EQ(node->libInfo(), libC);
    EXPECT_STREQ(node->type().buf(), "acZeta");
    // The built-in library comes back into its old record; c.knd is registered and stays away.
    ASSERT_TRUE(scene->loadDefs(hl::String()));
    EXPECT_NE(scene->findDef(hl::String("camera")), nullptr);
    // Comparing with the pointer taken before the clear shows that the record was reused and not
    // made anew.
    EXPECT_EQ(scene->findDef(hl::String("camera"))->libInfo(), core);
    EXPECT_EQ(scene->findDef(hl::String("acZeta")), nullptr);
}

TEST(NodeLibrary, DefineNodeRefusals) {
    SceneRef scene;
    LogCapture log;
    // Accepted because this scene has loaded nothing, so the built-in camera does not stand in the
    // way.
    ASSERT_NE(scene->defineNode(hl::String("camera")), nullptr);
    for (const char* bad : {"1cam", "my-cam", ""})
        EXPECT_EQ(scene->defineNode(hl::String(bad)), nullptr);
    // Type names that differ only in case clash, so camera blocks Camera. Lookup does respect
    // case, which is why the next line finds nothing.
    EXPECT_EQ(scene->defineNode(hl::String("Camera")), nullptr);
    EXPECT_EQ(scene->findDef(hl::String("Camera")), nullptr);
    const std::string text = log.text();
    EXPECT_NE(text.find("Cannot define node with illegal (not valid C identifier) type name: "
                        "'my-cam'."),
              std::string::npos);
    EXPECT_NE(text.find("Cannot redefine existing node type 'Camera'."), std::string::npos);
    impl::Node* def = scene->findDef(hl::String("camera"));
    // Even without any library loaded, a new type gets the base "node" and starts with one input
    // and no outputs.
    EXPECT_EQ(joined(def->bases()), "node");
    EXPECT_EQ(def->inputCount(), 1u);
    EXPECT_EQ(def->outputCount(), 0u);
}

TEST(NodeLibrary, NodesFolderScan) {
    TempLibs temp;
    const std::string dir = temp.path("nodes");
    temp.write("nodes/acme.knd", knd(R"("acLamp": {})"));
    temp.write("nodes/broken.knd", "{}");
    temp.write("nodes/sub/deep.knd", knd(R"("acDeep": {})"));
    // A module that can be opened but has no kndText(), unlike garbage.knl below, which cannot be
    // opened at all. The two fail at different steps and log different messages.
    fs::copy_file(KORVEL_TEST_LIB, dir + "/notext.knl");
    temp.write("nodes/garbage.knl", "not a module");
    EnvVar nodes("KORVEL_NODES_DIR", dir);
    EnvVar verbose("KORVEL_DEBUG_NODE_LOADING", "1");
    SceneRef scene;
    LogCapture log;
    // Three of the libraries in the folder fail to load, yet the call succeeds: a bad file is
    // logged and does not keep acme.knd from loading.
    EXPECT_TRUE(scene->loadDefs(hl::String()));
    const std::string text = log.text();
    EXPECT_NE(scene->findDef(hl::String("acLamp")), nullptr);
    EXPECT_EQ(scene->findDef(hl::String("acDeep")), nullptr);  // subfolders are not scanned
    // The texts name the folder exactly as the variable gives it. The one for garbage.knl stops at
    // "[error: " because what follows is the system's own wording.
    for (const std::string& m : {"Loading 3rd party nodes from '" + dir + "'.",
                                 "Loading 3rd party nodelib: " + dir + "/acme.knd",
                                 "Failed to load node defs from " + dir + "/broken.knd",
                                 "Failed to find kndText() function in " + dir + "/notext.knl",
                                 "Failed to open " + dir + "/garbage.knl [error: ",
                                 "Loaded nodelib: acme.knd (" + dir + "/acme.knd)"})
        EXPECT_NE(text.find(m), std::string::npos) << m << "\n" << text;
    // A library that failed must not also be reported as loaded.
    EXPECT_EQ(text.find("Loaded nodelib: broken.knd"), std::string::npos);
}

TEST(NodeLibrary, NodesFolderReachedThroughALinkLoadsEachLibraryOnce) {
    TempLibs temp;
    temp.write("real/acme.knd", knd(R"("acLamp": {})"));
    const std::string link = temp.path("nodes");
    // The scan sees acme.knd under the link's path, while the file really lives in "real". Both
    // spellings have to count as one library.
    fs::create_directory_symlink(temp.path("real"), link);
    EnvVar nodes("KORVEL_NODES_DIR", link);
    EnvVar verbose("KORVEL_DEBUG_NODE_LOADING", "1");
    SceneRef scene;
    {
        LogCapture log;
        // The first load has a log of its own, since with the debug switch on it may name
        // acme.knd. Only the second load has to stay silent about it.
        ASSERT_TRUE(scene->loadDefs(hl::String()));
    }
    ASSERT_NE(scene->findDef(hl::String("acLamp")), nullptr);
    std::string second;
    {
        LogCapture log;
        EXPECT_TRUE(scene->loadDefs(hl::String()));
        second = log.text();
    }
    EXPECT_EQ(second.find("acme.knd"), std::string::npos) << second;
    // The built-in library and acme: a second entry under the other spelling would make three.
    EXPECT_EQ(scene->libPaths().size(), 2u);
}

// A library rewritten at the same size and given back its modification time (as within one
// second, or by a copy that keeps times) is read again by the next scene of the process.
TEST(NodeLibrary, ALibraryRewrittenAtTheSameSizeAndTimeIsReadAgain) {
    TempLibs temp;
    const std::string lib = temp.write("nodes/acme.knd", knd(R"("acLamp": {})"));
    EnvVar nodes("KORVEL_NODES_DIR", temp.path("nodes"));
    {
        SceneRef scene;
        LogCapture log;
        ASSERT_TRUE(scene->loadDefs(hl::String()));
        ASSERT_NE(scene->findDef(hl::String("acLamp")), nullptr);
    }
    const auto size = fs::file_size(lib);
    const auto time = fs::last_write_time(lib);
    // acLump has as many letters as acLamp, so the content changes while the size stays the same.
    temp.write("nodes/acme.knd", knd(R"("acLump": {})"));
    // Has to come after the write, which sets a new modification time.
    fs::last_write_time(lib, time);
    // Guards the test itself: if the size differed, a check by size alone would notice the change
    // and the test would prove nothing.
    ASSERT_EQ(fs::file_size(lib), size);
    SceneRef scene;
    LogCapture log;
    ASSERT_TRUE(scene->loadDefs(hl::String()));
    EXPECT_NE(scene->findDef(hl::String("acLump")), nullptr);
    EXPECT_EQ(scene->findDef(hl::String("acLamp")), nullptr);
}

// The library list a save records: one element per library the nodes use, in order of first
// use, however often the scene is saved.
TEST(NodeLibrary, SavedSceneListsEachLibraryInUseOnce) {
    TempLibs temp;
    SceneRef scene;
    const std::string acme = temp.write("acme-1.knd", knd(R"("acLamp": {})"));
    {
        LogCapture log;
        ASSERT_TRUE(scene->loadDefs(hl::String("load-core-nodes-only")));
        ASSERT_TRUE(scene->loadDefs(hl::String(acme.c_str())));
    }
    // The pbr node is made before the lamp, so the core library is the first one used and leads
    // the saved list.
    ASSERT_NE(scene->createNode(hl::String("pbr"), hl::String(), hl::String()), nullptr);
    impl::Node* lamp = scene->createNode(hl::String("acLamp"), hl::String(), hl::String());
    ASSERT_NE(lamp, nullptr);
    const hl::String path(temp.path("shot.ksa").c_str());
    // Reads the list kept on the scene's global node and writes each element as its id in
    // brackets. An element without an id shows up as "[]" instead of vanishing, and a scene
    // without a global node or list gives an empty string.
    auto libIds = [&] {
        impl::Node* global = scene->global(false);
        impl::Input* list = global ? global->findInputByName(hl::String("nodeLibs")) : nullptr;
        std::string out;
        for (uint64_t k = 0; list && k < list->inputCount(); ++k) {
            auto* e = static_cast<impl::Input*>(static_cast<const impl::Input*>(list)->input(k));
            hl::String id;
            if (e->hasInput(hl::String("id"), hl::korvel_sdk::AttrType::Null))
                static_cast<impl::Input*>(e->input(hl::String("id")))->asString(id, false, nullptr);
            out += "[" + std::string(id.buf()) + "]";
        }
        return out;
    };
    const std::string core =
        "[" + std::string(scene->libInfo(hl::String("korvel_nodes.knd"))->id().buf()) + "]";
    const std::string both = core + "[" + std::string(lamp->libInfo()->id().buf()) + "]";
    // The second round catches a save that appends to the list of the one before, which would give
    // four ids instead of two.
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(scene->write(path, nullptr));
        EXPECT_EQ(libIds(), both) << round;
    }
    // Once its last node is gone, a library must leave the list at the next save, although it is
    // still loaded.
    ASSERT_TRUE(scene->removeNode(lamp));
    ASSERT_TRUE(scene->write(path, nullptr));
    EXPECT_EQ(libIds(), core);
}

// A scene whose library is missing, or whose library defines nothing (its types form a cycle),
// reads its nodes as unknown types: each missing library and each unknown type warns once.
TEST(NodeLibrary, MissingLibraryAndUnknownTypesWarnOnce) {
    TempLibs temp;
    // Like knd(), but with a library name, which the warning about a missing library quotes.
    auto named = [](const std::string& types) {
        return R"({"libInfo": {"name": "Acme", "prefix": "ac", "version": "1.0.0.0", )"
               R"("sdkVersion": "26.4.0.0"}, )" +
               types + "}";
    };
    const std::string acme = temp.write("acme-1.knd", named(R"("acLamp": {})"));
    const hl::String path(temp.path("shot.ksa").c_str());
    {
        SceneRef scene;
        LogCapture log;
        ASSERT_TRUE(scene->loadDefs(hl::String("load-core-nodes-only")));
        ASSERT_TRUE(scene->loadDefs(hl::String(acme.c_str())));
        // Three nodes of one type, so that a warning given per node can be told from one given per
        // type. The count of 3 is part of the expected message.
        for (int k = 0; k < 3; ++k)
            ASSERT_NE(scene->createNode(hl::String("acLamp"), hl::String(), hl::String()), nullptr);
        ASSERT_TRUE(scene->write(path, nullptr));
        // With its library loaded, the scene reads back without a word about it.
        SceneRef again;
        ASSERT_TRUE(again->loadDefs(hl::String("load-core-nodes-only")));
        ASSERT_TRUE(again->loadDefs(hl::String(acme.c_str())));
        ASSERT_NE(again->read(path, false, nullptr), nullptr);
        const std::string text = log.text();
        EXPECT_EQ(text.find("which is not loaded"), std::string::npos) << text;
        EXPECT_EQ(text.find("Unknown node type"), std::string::npos) << text;
    }
    // Both the name from libInfo and the id appear in the message, and the id matches the file
    // name without its extension.
    const std::string missingLine =
        "The scene uses node library 'Acme' (acme-1), which is not loaded.";
    // Stops in the middle of the first node's name, so the check does not depend on how that name
    // ends.
    const std::string unknownLine = "Unknown node type 'acLamp' (3 node(s), first 'acLamp";
    {
        // The scene file stays and only the library goes, so reading meets a library entry and
        // three nodes it cannot resolve.
        fs::remove(acme);
        SceneRef scene;
        LogCapture log;
        ASSERT_TRUE(scene->loadDefs(hl::String("load-core-nodes-only")));
        ASSERT_NE(scene->read(path, false, nullptr), nullptr);
        const std::string text = log.text();
        EXPECT_EQ(countOf(text, missingLine), 1) << text;
        EXPECT_EQ(countOf(text, unknownLine), 1) << text;
    }
    {
        // Each type names the other as its base, so neither can be completed before the other.
        const std::string cyclic = temp.write(
            "acme-1.knd",
            named(R"("acLamp": {"bases": ["acBulb"]}, "acBulb": {"bases": ["acLamp"]})"));
        SceneRef scene;
        LogCapture log;
        ASSERT_TRUE(scene->loadDefs(hl::String("load-core-nodes-only")));
        // The result is left unchecked on purpose of the next line: what matters is that acLamp
        // has no definition afterwards.
        scene->loadDefs(hl::String(cyclic.c_str()));
        ASSERT_EQ(scene->findDef(hl::String("acLamp")), nullptr);
        ASSERT_NE(scene->read(path, false, nullptr), nullptr);
        const std::string text = log.text();
        EXPECT_EQ(countOf(text, unknownLine), 1) << text;
    }
}

// "node" gives every type the identity inputs; a library's types get its id and prefix, a
// type that claims another id is refused, and the stamped values are no edits a save writes.
TEST(NodeLibrary, EveryTypeCarriesTheLibraryIdentity) {
    TempLibs temp;
    SceneRef scene;
    const std::string acme = temp.write("acme-1.knd", knd(R"("acLamp": {})"));
    // The type brings its own _libID, "someone", which cannot match the id of the library it is
    // in.
    const std::string other = temp.write("other-1.knd", knd(R"("acZed": {"inputs": {
        "_libID": {"type": "string", "value": "someone"}}})"));
    std::string text;
    {
        LogCapture log;
        ASSERT_TRUE(scene->loadDefs(hl::String("load-core-nodes-only")));
        ASSERT_TRUE(scene->loadDefs(hl::String(acme.c_str())));
        scene->loadDefs(hl::String(other.c_str()));
        text = log.text();
    }
    EXPECT_NE(text.find("libID mismatch (lib="), std::string::npos) << text;
    EXPECT_NE(text.find("node=someone) in node type acZed."), std::string::npos) << text;
    // Gives "(missing)" when the type or the input does not exist, so that an absent input is not
    // mistaken for one with an empty value.
    auto stamped = [&](const char* type, const char* input) {
        impl::Node* def = scene->findDef(hl::String(type));
        impl::Input* in = def ? def->findInputByName(hl::String(input)) : nullptr;
        hl::String value("(missing)");
        if (in) in->asString(value, false, nullptr);
        return std::string(value.buf());
    };
    for (const char* builtIn : {"pbr", "camera", "xform", "scatter"}) {
        // Built-in types must have the identity inputs too, only without a value. An absent input
        // would read "(missing)" and fail.
        EXPECT_EQ(stamped(builtIn, "_libID"), "") << builtIn;
        EXPECT_EQ(stamped(builtIn, "_libPrefix"), "") << builtIn;
    }
    impl::LibInfo* lib = scene->libInfo(hl::String(acme.c_str()));
    ASSERT_NE(lib, nullptr);
    EXPECT_EQ(stamped("acLamp", "_libID"), lib->id().buf());
    EXPECT_EQ(stamped("acLamp", "_libPrefix"), "ac");

    ASSERT_NE(scene->createNode(hl::String("acLamp"), hl::String(), hl::String()), nullptr);
    ASSERT_NE(scene->createNode(hl::String("pbr"), hl::String(), hl::String()), nullptr);
    const std::string path = temp.path("lamp.ksa");
    ASSERT_TRUE(scene->write(hl::String(path.c_str()), nullptr));
    std::ifstream in(path);
    const std::string saved((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Checked first, because a file without the node would pass the next test for the wrong
    // reason.
    EXPECT_NE(saved.find("acLamp"), std::string::npos);
    // The shared beginning "_lib" covers both _libID and _libPrefix.
    EXPECT_EQ(saved.find("_lib"), std::string::npos) << saved;
}

TEST(NodeLibrary, NoNodesFolderWarnsOnlyWhenVerbose) {
    TempLibs temp;
    // The switch is what makes the difference: LoadNoneAndCoreOnly does the same load without it
    // and expects an empty log.
    EnvVar verbose("KORVEL_DEBUG_NODE_LOADING", "1");
    SceneRef scene;
    LogCapture log;
    EXPECT_TRUE(scene->loadDefs(hl::String()));
    EXPECT_NE(log.text().find("No 'nodes' dir found, not loading any 3rd party nodes."),
              std::string::npos);
}

// Everything a definition carries that a scene reads: type, flags, library, entry points, icon,
// help, layout order and every input and output with its defaults.
std::string describeDef(impl::Node* def) {
    // Reads through the public Node handle, so the text holds what a user of the SDK can see.
    hl::korvel_sdk::Node node(def);
    std::string text = std::string(node.type().buf()) + " [" + joined(node.bases()) + "] " +
                       (node.isAbstract() ? "abstract " : "") +
                       (node.isInternal() ? "internal " : "") + node.libPath().buf() +
                       " fns:" + std::to_string(node.hasNodeInit()) +
                       std::to_string(node.hasNodePrep()) + std::to_string(node.hasNodeEval()) +
                       std::to_string(node.hasNodeModify()) +
                       std::to_string(node.hasNodeChanged()) + std::to_string(node.hasNodeFree());
    // Each part starts on a new line with its own label, so a failed comparison shows which part
    // differs.
    text += "\nicon:" + std::string(node.svgIcon(true).buf());
    text += "\nhelp:" + std::string(node.htmlHelp(true, "en").buf());
    text += "\nnode:" + std::string(node.serialize(false, true).buf());
    for (const hl::korvel_sdk::Output& out : node.outputs())
        text += "\nout:" + std::string(out.name().buf()) + ":" + out.typeString().buf();
    return text;
}

TEST(NodeLibrary, FreshScenesCopyTheBuiltInDefinitionsAsReadFromTheText) {
    TempLibs temp;
    SceneRef copied;
    ASSERT_TRUE(copied->loadDefs(hl::String()));
    // A cleared scene keeps its library table, so its next load reads the built-in text.
    SceneRef read;
    ASSERT_TRUE(read->loadDefs(hl::String()));
    read->clearDefs();
    ASSERT_TRUE(read->loadDefs(hl::String()));

    // Guards against two scenes that agree only because hardly anything was loaded.
    ASSERT_GT(copied->defCount(), 100u);
    ASSERT_EQ(copied->defCount(), read->defCount());
    for (uint64_t k = 0; k < copied->defCount(); ++k) {
        impl::Node* mine = copied->findDef(k);
        // Equal in content but not the same object: two scenes must not share a definition, or a
        // change in one would reach the other.
        ASSERT_NE(mine, read->findDef(k));
        EXPECT_EQ(describeDef(mine), describeDef(read->findDef(k)));
        // The index and the lookup by type have to lead to the same copy.
        EXPECT_EQ(copied->findDef(mine->type()), mine);
    }
    EXPECT_EQ(joined(copied->libPaths()), "korvel_nodes.knd");
    EXPECT_EQ(copied->findDef(hl::String("camera"))->libInfo(),
              copied->libInfo(hl::String("korvel_nodes.knd")));

    // The copies are the scene's own: a type defined or an input changed in one scene is not
    // seen by the next fresh one.
    ASSERT_NE(copied->defineNode(hl::String("acOnlyHere")), nullptr);
    impl::Node* camera = copied->findDef(hl::String("camera"));
    // Changes a built-in definition in the first scene only. The read scene stays untouched and
    // serves as the reference for the third one.
    camera->removeInput(hl::String("name"));
    SceneRef next;
    ASSERT_TRUE(next->loadDefs(hl::String()));
    EXPECT_EQ(next->defCount(), read->defCount());
    EXPECT_EQ(next->findDef(hl::String("acOnlyHere")), nullptr);
    EXPECT_EQ(describeDef(next->findDef(hl::String("camera"))),
              describeDef(read->findDef(hl::String("camera"))));
}

// The test module: ktBase has Init/Free/Prep, ktHalf only Init, ktWatch only Changed, ktMod
// (based on ktHalf) only Modify.
class ModuleLibrary : public testing::Test {
protected:
    // The core nodes come first because a library is refused while the scene has no definitions.
    // The record is then looked up by canonical path, as the configured folder may contain links.
    void SetUp() override {
        ASSERT_TRUE(scene->loadDefs(hl::String("load-core-nodes-only")));
        ASSERT_TRUE(scene->loadDefs(hl::String(path.c_str()))) << log.text();
        lib = scene->libInfo(hl::String(fs::canonical(path).string().c_str()));
        ASSERT_NE(lib, nullptr);
    }
    impl::Node* def(const char* type) { return scene->findDef(hl::String(type)); }
    // Calls a function of the module that takes nothing and returns an int. A missing symbol gives
    // -1, which cannot be confused with a count of 0.
    int counter(const char* name) {
        using Fn = int (*)();
        auto fn = reinterpret_cast<Fn>(hl::os::dlSym(hl::String(name), lib->module()));
        return fn ? fn() : -1;
    }

    // Declared before the scene, so the variable is set before any load and put back only after
    // the scene has been released.
    EnvVar nodesDir{"KORVEL_NODES_DIR", KORVEL_TEST_KNL_DIR};
    std::string path = std::string(KORVEL_TEST_KNL_DIR) + "/knd_testlib.knl";
    SceneRef scene;
    LogCapture log;
    // Borrowed from the scene without taking a reference, so it is valid only as long as the scene
    // keeps the record.
    impl::LibInfo* lib = nullptr;
};

TEST_F(ModuleLibrary, EntryPointsBindThroughBases) {
    impl::Node* base = def("ktBase");
    impl::Node* half = def("ktHalf");
    impl::Node* watch = def("ktWatch");
    impl::Node* mod = def("ktMod");
    ASSERT_TRUE(base && half && watch && mod);
    auto sym = [&](const char* name) { return hl::os::dlSym(hl::String(name), lib->module()); };
    for (impl::Node* d : {base, half, watch, mod}) {
        EXPECT_EQ(d->libInfo(), lib);
        // All four end up with the functions of ktBase. ktHalf does have an Init, but without a
        // matching Free it is passed over, and ktMod, based on it, falls through to ktBase as
        // well.
        EXPECT_EQ(reinterpret_cast<void*>(d->initFn), sym("ktBaseInit")) << d->type().buf();
        EXPECT_EQ(reinterpret_cast<void*>(d->freeFn), sym("ktBaseFree"));
        EXPECT_EQ(reinterpret_cast<void*>(d->prepFn), sym("ktBasePrep"));
        EXPECT_FALSE(d->hasNodeEval());
        ASSERT_NE(d->data(), nullptr);  // Init ran on the definition when the library loaded
        EXPECT_EQ(*static_cast<int*>(d->data()), 7);
    }
    EXPECT_EQ(reinterpret_cast<void*>(watch->changedFn), sym("ktWatchChanged"));
    // Binding goes from base to derived type only: Changed of ktWatch must not show up on ktBase,
    // nor Modify of ktMod on ktHalf below.
    EXPECT_FALSE(base->hasNodeChanged());
    EXPECT_EQ(reinterpret_cast<void*>(mod->modifyFn), sym("ktModModify"));
    EXPECT_FALSE(half->hasNodeModify());
    const std::string text = log.text();
    const std::string canon = fs::canonical(path).string();
    // ktMod tries ktMod, ktHalf (which warns), then ktBase; its bases stay as read.
    EXPECT_EQ(joined(mod->bases()), "node,ktBase,ktHalf");
    EXPECT_NE(
        text.find("Found ktHalfInit but not ktHalfFree for node type ktHalf (" + canon + ")."),
        std::string::npos)
        << text;

    // ktLamp brings its own pair; the core types bind nothing from this module.
    EXPECT_EQ(reinterpret_cast<void*>(def("ktLamp")->initFn), sym("ktLampInit"));
    EXPECT_NE(def("camera")->libInfo(), lib);
    // One run for each of the four definitions bound to ktBaseInit; ktLamp with its own Init does
    // not add to it. The counter lives in the module, so the exact number relies on the module
    // starting fresh for this test.
    EXPECT_EQ(counter("ktNodeInitCount"), 4);
}

TEST_F(ModuleLibrary, InstancesRunTheirEntryPoints) {
    impl::Node* node = scene->createNode(hl::String("ktMod"), hl::String(), hl::String());
    ASSERT_NE(node, nullptr);
    // The four runs on the definitions while loading, plus one for this instance.
    EXPECT_EQ(counter("ktNodeInitCount"), 5);
    ASSERT_NE(node->data(), nullptr);
    EXPECT_TRUE(node->hasNodeModify());
    EXPECT_TRUE(node->nodePrep());
    // Creating the node does not run Prep: the count is 1 only through the explicit call above.
    EXPECT_EQ(counter("ktPrepCount"), 1);
    hl::korvel_sdk::impl::ModifyFlags flags = 0;
    // The result comes from the module's Modify, which answers yes for flags 0 and no for flags 1
    // on the same node.
    EXPECT_TRUE(node->nodeModify(&flags, node));
    flags = 1;
    EXPECT_FALSE(node->nodeModify(&flags, node));
    // ktMod has no Changed function, and a missing one counts as success.
    EXPECT_TRUE(node->nodeChanged(nullptr));
    EXPECT_TRUE(node->nodeFree());
    // Freeing clears the data pointer, and the Init that follows fills it again, so a node can go
    // through the cycle more than once.
    EXPECT_EQ(node->data(), nullptr);
    EXPECT_TRUE(node->nodeInit());
    EXPECT_NE(node->data(), nullptr);

    impl::Node* watch = scene->createNode(hl::String("ktWatch"), hl::String(), hl::String());
    ASSERT_NE(watch, nullptr);
    // The false must come from ktWatchChanged itself, since an unbound Changed gives true.
    EXPECT_FALSE(watch->nodeChanged(watch->findInputByName(hl::String("size"))));
    EXPECT_FALSE(watch->nodeModify(&flags, node));  // no Modify bound
}

TEST(NodeEntryPoints, UnboundDefaultsAndNullLibrary) {
    SceneRef scene;
    impl::Node* def = scene->defineNode(hl::String("plain"));
    ASSERT_NE(def, nullptr);
    // Without a library there is nothing to bind from, and the call says so by returning false
    // instead of failing on the null.
    EXPECT_FALSE(def->bindFunctions(nullptr));
    EXPECT_TRUE(def->nodeInit());
    EXPECT_TRUE(def->nodePrep());
    EXPECT_TRUE(def->nodeFree());
    EXPECT_TRUE(def->nodeChanged(def->findInputByName(hl::String("name"))));
    hl::korvel_sdk::impl::ModifyFlags flags = 0;
    // Modify is the exception among the unbound functions tested here: the others report success,
    // while this one reports that nothing was modified.
    EXPECT_FALSE(def->nodeModify(&flags, def));
}

}  // namespace
}  // namespace korvel_test
