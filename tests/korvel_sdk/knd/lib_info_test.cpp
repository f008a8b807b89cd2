/*
 * Loads node libraries from .knd text files and .knl modules, then checks the status, identity,
 * document and entry points that each load leaves in its record. A loaded record is handed to
 * parseKnd together with an empty string, which makes the reader use the record's own text.
 * Modules load only from the nodes folder, which is named by an environment variable, so the scope
 * classes set that variable for a test and put the old value back. The module counters and that
 * variable belong to the whole process, so the order of loads, unloads and scopes matters.
 */
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "hl/digest.h"
#include "hl/fs.h"
#include "hl/os.h"
#include "knd_test_util.h"

namespace korvel_test {
namespace {

namespace fs = std::filesystem;

// Sets the nodes folder while it lives and restores the one before: the variable is
// process-wide, and later tests in the same process must not load this test's modules.
class NodesDirScope {
public:
    // The old value is read in the initializer list, before the body overwrites the variable.
    explicit NodesDirScope(const std::string& dir)
        : m_old(hl::os::getEnv(hl::String("KORVEL_NODES_DIR"))) {
        set(dir);
    }
    ~NodesDirScope() { hl::os::setEnv(hl::String("KORVEL_NODES_DIR"), m_old, true); }
    // A copy would restore the variable a second time, at the end of its own life, perhaps while
    // the first scope still needs its folder.
    NodesDirScope(const NodesDirScope&) = delete;
    NodesDirScope& operator=(const NodesDirScope&) = delete;
    // Static, so a test can point the variable elsewhere while a scope is alive; that scope still
    // restores the value it saved at its start.
    static void set(const std::string& dir) {
        hl::os::setEnv(hl::String("KORVEL_NODES_DIR"), hl::String(dir.c_str()), true);
    }

private:
    hl::String m_old;
};

// A temporary folder that is also the nodes folder while it lives.
class LibFolder {
public:
    // The process id in the name keeps test processes that run at the same time out of each
    // other's folder.
    LibFolder()
        : m_dir(fs::temp_directory_path() / ("knd_lib_" + std::to_string(getpid()))),
          m_created(fs::create_directories(m_dir)),
          m_nodesDir(m_dir.string()) {}
    ~LibFolder() {
        // With the error code, a failed removal is reported in ec and not thrown out of the
        // destructor, which would end the process.
        std::error_code ec;
        fs::remove_all(m_dir, ec);
    }
    std::string write(const std::string& name, const std::string& text) {
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before its path is returned. Binary mode keeps line ends as given.
        std::ofstream(m_dir / name, std::ios::binary) << text;
        return (m_dir / name).string();
    }

private:
    // Members are initialised in this order, and it matters: m_created and m_nodesDir both read
    // m_dir, and the folder is created before the variable names it.
    fs::path m_dir;
    bool m_created;
    NodesDirScope m_nodesDir;
};

struct LibHolder {
    LibHolder() : lib(new impl::LibInfo()) { lib->incRef(); }
    ~LibHolder() { lib->decRef(); }
    impl::LibInfo* operator->() const { return lib; }
    impl::LibInfo* lib;
};

// Holds the three required members and nothing else. The nodes.json case uses it so that the file
// type is the one reason for the refusal.
const std::string kGood =
    R"({"libInfo": {"prefix": "ac", "version": "1.0.0.0", "sdkVersion": "26.4.0.0"}})";

TEST(LibInfo, EveryStatusTextHasACase) {
    LibFolder folder;
    // An empty file name stands for a path that does not exist. From empty.knd to new.knd each
    // text gets one step further than the one before: no text, no JSON, no object, no libInfo, no
    // members, then a bad prefix and a bad SDK version.
    struct Case {
        std::string file, text, status;
    } cases[] = {
        {"", "", "failed to find nope.knd: "},
        {"nodes.json", kGood, "unknown file type (must be .knd or .knl): nodes.json ("},
        {"empty.knd", "  \n", "failed to get KND text."},
        {"bad.knd", "{\"libInfo\": ", "failed to parse KND: [json.exception.parse_error"},
        {"array.knd", "[]", "KND doc is invalid (not a JSON object)."},
        {"noinfo.knd", "{}", "KND must provide a libInfo object."},
        {"none.knd", "{\"libInfo\": {}}",
         "KND libInfo missing required attrs: prefix, version, sdkVersion"},
        {"blank.knd", R"({"libInfo": {"prefix": " ", "version": "1", "sdkVersion": "26.4.0.0"}})",
         "KND libInfo prefix is empty: only the built-in library korvel_nodes.knd may have an "
         "empty prefix."},
        {"prefix.knd", R"({"libInfo": {"prefix": "1x", "version": "1", "sdkVersion": "26.4.0.0"}})",
         "KND libInfo prefix '1x' is not a valid C identifier."},
        {"new.knd", R"({"libInfo": {"prefix": "ac", "version": "1", "sdkVersion": "99.0.0.0"}})",
         "KND SDK version 99.0.0.0 is too new for Korvel SDK version 26.4.0.0."},
        {"garbage.knl", "not a module", "failed to load garbage.knl: "},
    };
    for (const Case& c : cases) {
        const std::string path =
            c.file.empty() ? "/nonexistent/nope.knd" : folder.write(c.file, c.text);
        LibHolder lib;
        EXPECT_FALSE(lib->load(hl::String(path.c_str())));
        EXPECT_FALSE(lib->ok());
        // rfind from position 0 can match only at the start, so this compares the beginning of the
        // status. Several messages go on with a path or with details from the parser or the
        // loader.
        EXPECT_EQ(std::string(lib->status().buf()).rfind(c.status, 0), 0u)
            << c.file << ": " << lib->status().buf();
    }
    // The built-in library loads only with its text: the SDK exports no kndText.
    LibHolder core;
    EXPECT_FALSE(core->load(hl::String("korvel_nodes.knd")));
    EXPECT_STREQ(core->status().buf(), "failed to get KND text.");
}

TEST(LibInfo, KndFileLoadsItsBlock) {
    LibFolder folder;
    // The upper-case extension is accepted, and the spaces around the name are trimmed.
    const std::string path = folder.write("acme-2.1.KND", R"({"libInfo": {"name": " Acme ",
        "prefix": "ac", "version": "2.1.0.0", "sdkVersion": "26.4.0.0"}, "acLamp": {}})");
    LibHolder lib;
    ASSERT_TRUE(lib->load(hl::String(path.c_str()))) << lib->status().buf();
    EXPECT_STREQ(lib->name().buf(), "Acme");
    EXPECT_STREQ(lib->prefix().buf(), "ac");
    EXPECT_STREQ(lib->file().buf(), "acme-2.1");
    // The id is the digest of "acme-", which is the file name "acme-2.1" without its version
    // digits. Neither the prefix nor the name member goes into it.
    EXPECT_EQ(lib->id(), hl::sha256(hl::String("acme-")));
    EXPECT_EQ(lib->libHash().len(), 64u);
    EXPECT_EQ(lib->module(), nullptr);
    // Without a module there is nothing to search, so the call returns false.
    EXPECT_FALSE(lib->resolveNodeFunctions(hl::String("acLamp")));
    EXPECT_NE(std::string(lib->summary(nullptr).buf()).find("   Prefix:        ac"),
              std::string::npos);

    // The document reader takes the record's text and checks prefixes.
    SceneHolder scene;
    LogCapture log;
    // The library text does not define the root type "node", so a document of its own brings it
    // into the scene first.
    ASSERT_TRUE(impl::parseKnd(scene.scene, hl::String(R"({"node": {}})"), nullptr));
    ASSERT_TRUE(impl::parseKnd(scene.scene, hl::String(), lib.lib));
    impl::Node* lamp = scene->findDef(hl::String("acLamp"));
    ASSERT_NE(lamp, nullptr);
    EXPECT_EQ(lamp->libInfo(), lib.lib);

    // The libInfo block is valid, so the load succeeds; the type names are checked against the
    // prefix only when the reader runs.
    const std::string bad = folder.write("bad.knd", R"({"libInfo": {"prefix": "ac",
        "version": "1", "sdkVersion": "26.4.0.0"}, "Lamp": {}})");
    LibHolder badLib;
    ASSERT_TRUE(badLib->load(hl::String(bad.c_str())));
    EXPECT_FALSE(impl::parseKnd(scene.scene, hl::String(), badLib.lib));
    EXPECT_NE(log.text().find("node type 'Lamp' must have prefix 'ac' in"), std::string::npos);
}

TEST(LibInfo, ALoadWithItsTextHandsTheParsedDocumentOnToTheReaderOnce) {
    // The block names no prefix, which is accepted because the file name is that of the built-in
    // library.
    const hl::String text(R"({"libInfo": {"version": "1.0.0.0", "sdkVersion": "26.4.0.0"},
        // a comment the parse strips
        "lamp": {"inputs": {"power": {"type": "real", "default": 2}}}})");
    LibHolder core;
    ASSERT_TRUE(core->load(hl::String("korvel_nodes.knd"), text)) << core->status().buf();
    impl::Json handed, expected;
    hl::String error;
    // A fresh parse of the stored text is the yardstick: the reader must get the same document
    // whether it is handed on or parsed again.
    ASSERT_TRUE(impl::parseKndJson(core->storedText(), expected, error)) << error.buf();
    ASSERT_TRUE(core->takeParsedText(handed));
    EXPECT_EQ(handed, expected);
    EXPECT_FALSE(core->takeParsedText(handed));  // once: a later read parses the text itself
    // The built-in library's digest is the program's, also when taken late.
    EXPECT_EQ(core->libHash(), hl::sha256(hl::fs::exePath()));

    // The reader parses again when the document was handed on already.
    SceneHolder scene;
    ASSERT_TRUE(impl::parseKnd(scene.scene, hl::String(), core.lib));
    EXPECT_NE(scene->findDef(hl::String("lamp")), nullptr);

    // A load of the record alone keeps no document.
    LibFolder folder;
    LibHolder lib;
    ASSERT_TRUE(lib->load(hl::String(folder.write("alone.knd", kGood).c_str())));
    EXPECT_FALSE(lib->takeParsedText(handed));
}

TEST(LibInfo, IdentityInputsAreStampedAndChecked) {
    LibFolder folder;
    SceneHolder scene;
    LogCapture log;
    // The root type declares both identity inputs, so acLamp inherits them without naming them.
    ASSERT_TRUE(impl::parseKnd(scene.scene, hl::String(R"({"node": {"inputs": {
        "_libID": {"type": "string"}, "_libPrefix": {"type": "string"}}}})"),
                               nullptr));
    // acLamp leaves its library id open and gets it stamped, while acZed sets "other", which
    // differs from the record's id and is reported.
    const std::string path = folder.write("acme-1.knd", R"({"libInfo": {"prefix": "ac",
        "version": "1", "sdkVersion": "26.4.0.0"}, "acLamp": {},
        "acZed": {"inputs": {"_libID": {"type": "string", "value": "other"}}}})");
    LibHolder lib;
    ASSERT_TRUE(lib->load(hl::String(path.c_str())));
    EXPECT_FALSE(impl::parseKnd(scene.scene, hl::String(), lib.lib));
    EXPECT_NE(log.text().find("libID mismatch (lib=" + std::string(lib->id().buf()) +
                              " node=other) in node type acZed.."),
              std::string::npos)
        << log.text();
    // The parse returned false because of acZed, yet acLamp is defined and can be read.
    hl::String id, prefix;
    ASSERT_NE(defInput(scene.scene, "acLamp", "_libID"), nullptr);
    defInput(scene.scene, "acLamp", "_libID")->asString(id, false, nullptr);
    defInput(scene.scene, "acLamp", "_libPrefix")->asString(prefix, false, nullptr);
    EXPECT_EQ(id, lib->id());
    EXPECT_STREQ(prefix.buf(), "ac");
}

TEST(LibInfo, ModuleLoadsWithItsEntryPointsAndEnumProvider) {
    NodesDirScope nodesDir(KORVEL_TEST_KNL_DIR);
    const std::string path = std::string(KORVEL_TEST_KNL_DIR) + "/knd_testlib.knl";
    LogCapture log;
    {
        // Two records load the same path and share one module, so libInit runs for the first load
        // only.
        LibHolder first, second;
        ASSERT_TRUE(first->load(hl::String(path.c_str()))) << first->status().buf();
        ASSERT_TRUE(second->load(hl::String(path.c_str())));
        ASSERT_NE(first->module(), nullptr);
        using CountFn = int (*)();
        // The counters are functions of the module itself, found by name, so they can be called
        // only while the module stays loaded.
        auto inits =
            reinterpret_cast<CountFn>(hl::os::dlSym(hl::String("ktInitCount"), first->module()));
        auto frees =
            reinterpret_cast<CountFn>(hl::os::dlSym(hl::String("ktFreeCount"), first->module()));
        ASSERT_TRUE(inits && frees);
        EXPECT_EQ(inits(), 1);  // once per path per process
        ASSERT_TRUE(first->resolveNodeFunctions(hl::String("ktLamp")));
        EXPECT_NE(first->nodeInit(hl::String("ktLamp")), nullptr);
        EXPECT_NE(first->nodeFree(hl::String("ktLamp")), nullptr);
        // A true result from resolveNodeFunctions does not mean that every function exists: ktLamp
        // has no eval function, and ktNone below has none of those asked for. A null pointer marks
        // the gap, as it does for a type that was never resolved.
        EXPECT_EQ(first->nodeEval(hl::String("ktLamp")), nullptr);
        ASSERT_TRUE(first->resolveNodeFunctions(hl::String("ktNone")));
        EXPECT_EQ(first->nodeInit(hl::String("ktNone")), nullptr);
        EXPECT_EQ(first->nodeInit(hl::String("neverResolved")), nullptr);

        SceneHolder scene;
        ASSERT_TRUE(impl::parseKnd(scene.scene, hl::String(R"({"node": {}})"), nullptr));
        ASSERT_TRUE(impl::parseKnd(scene.scene, hl::String(), first.lib));
        impl::AttrInfo* mode = infoOf(defInput(scene.scene, "ktLamp", "mode"));
        // Stops the test unless there are two items, so that index 1 below is in range.
        ASSERT_EQ(mode->enumItemCount(), 2u);
        EXPECT_STREQ(mode->enumItem(1)->strValue().buf(), "bright");
        EXPECT_STREQ(mode->enumItem(1)->label(hl::String("en")).buf(), "Bright");

        // The first record still uses the module, so its free function must not have run yet.
        second->unload();
        EXPECT_EQ(frees(), 0);
        first->unload();
        // The last unload may take the module's code away, so the test reads the use count here
        // and does not call frees() again.
        EXPECT_EQ(impl::libraryUseCount(hl::String(path.c_str())), 0);
    }
    EXPECT_NE(log.text().find("Opened nodelib module"), std::string::npos);
}

TEST(LibInfo, BrokenModuleAndModulesOutsideTheNodesFolder) {
    LibFolder folder;  // the nodes folder is the temporary one
    const std::string broken = std::string(KORVEL_TEST_KNL_DIR) + "/knd_brokenlib.knl";
    LibHolder outside;
    // The same file is refused here and reaches libInit further down, so the folder is checked
    // before any module code runs.
    EXPECT_FALSE(outside->load(hl::String(broken.c_str())));
    EXPECT_NE(std::string(outside->status().buf()).find("modules load only from the nodes folder"),
              std::string::npos);
    NodesDirScope::set(KORVEL_TEST_KNL_DIR);  // the folder restores the one before
    LibHolder lib;
    // A result other than zero from libInit fails the load, and the status carries the number.
    EXPECT_FALSE(lib->load(hl::String(broken.c_str())));
    EXPECT_STREQ(lib->status().buf(), "libInit() returned 7");

    // An exception thrown by a module's libInit stops at the load and becomes its status.
    LibHolder throwing;
    EXPECT_FALSE(throwing->load(
        hl::String((std::string(KORVEL_TEST_KNL_DIR) + "/knd_throwinglib.knl").c_str())));
    EXPECT_STREQ(throwing->status().buf(), "exception in libInit()");
}

}  // namespace
}  // namespace korvel_test
