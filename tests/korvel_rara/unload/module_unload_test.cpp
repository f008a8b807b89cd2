// The plug-in module loaded the way Rara loads it: by a program that links the host layer only,
// so that nothing but the module itself brings libkorvel_sdk.so into the process.
#include <dlfcn.h>
#include <malloc.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "host_fixture.h"
#include "rara/MDagPath.h"
#include "rara/MMessage.h"

namespace {

/// Whether a file of that path is mapped into this process.
bool mapped(const std::string& path) {
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);)
        if (line.size() >= path.size() &&
            line.compare(line.size() - path.size(), path.size(), path) == 0)
            return true;
    return false;
}

/// A field of /proc/self/status in its unit ("VmRSS" in kB, "Threads"); -1 when unread. The
/// heap's free pages are handed back first: what is counted is what is kept.
long statusField(const char* name) {
    malloc_trim(0);
    std::ifstream in("/proc/self/status");
    const std::string key = std::string(name) + ":";
    for (std::string line; std::getline(in, line);)
        if (line.rfind(key, 0) == 0) return std::strtol(line.c_str() + key.size(), nullptr, 10);
    return -1;
}

class ModuleUnloadTest : public HostTest {
protected:
    void SetUp() override {
        HostTest::SetUp();
        rara_host::standardSession();
        unsetenv("KORVEL_DEV");
        for (const char* mel :
             {"registerKorvelRara();", "registerKorvelCommand();", "korvelBuildShelf();",
              "unregisterKorvelCommand();", "unregisterKorvelRara();"})
            rara_host::answer(mel, {});
    }

    /// The names of the types the journal shows registered and still present.
    static std::vector<std::string> presentTypes(const std::vector<rara_host::JournalEntry>& j) {
        std::vector<std::string> out;
        for (const auto& e : j)
            if (e.call == "MFnPlugin::registerNode" && rara_host::hasNodeType(e.text.c_str()))
                out.push_back(e.text);
        return out;
    }

    /// Nothing of the module is left in the host, and messages that would reach it are safe.
    static void expectNothingLeft(const std::vector<rara_host::JournalEntry>& j) {
        EXPECT_TRUE(presentTypes(j).empty());
        EXPECT_FALSE(rara_host::hasBehavior("korvelNodeBehavior"));
        EXPECT_FALSE(rara_host::hasCommand("korvel"));
        EXPECT_FALSE(rara_host::hasCommand("korvelUtil"));
        EXPECT_EQ(rara_host::callbackCount(), 0u);
        rara_host::advance(1.0);
        rara_host::runIdle();
        for (MSceneMessage::Message m : {MSceneMessage::kBeforeSave, MSceneMessage::kAfterOpen})
            rara_host::sendSceneMessage(m);
    }
};

TEST_F(ModuleUnloadTest, TheModuleLeavesTheProcessAndReloadsFromFreshStatics) {
    const std::string path = KORVEL_RARA_MODULE;
    ASSERT_FALSE(mapped(path));
    std::vector<std::string> firstLoad;
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        rara_host::clearJournal();
        rara_host::LoadedPlugin plugin = rara_host::loadPlugin(path);
        ASSERT_EQ(plugin.status, MS::kSuccess);
        EXPECT_TRUE(mapped(path));
        const std::vector<rara_host::JournalEntry> j = rara_host::journal();
        EXPECT_EQ(presentTypes(j).size(), 112u);
        EXPECT_TRUE(rara_host::hasCommand("korvelUtil"));
        // the scene callbacks answer: a save stamps the scene's version
        rara_host::clearCommands();
        rara_host::sendSceneMessage(MSceneMessage::kBeforeSave);
        const auto saved = rara_host::commands();
        EXPECT_TRUE(!saved.empty() && saved[0].text == "fileInfo korvelVersion 20200620");

        // A module kept in the process would start its second load from the statics of the
        // first: the same registrations in the same order show that it did not.
        std::vector<std::string> calls;
        for (const auto& e : j)
            if (e.call.rfind("MFnPlugin::", 0) == 0) calls.push_back(e.call + " " + e.text);
        if (round == 0)
            firstLoad = calls;
        else
            EXPECT_EQ(calls, firstLoad);

        MStatus status;
        EXPECT_TRUE(rara_host::unloadPlugin(plugin, &status));
        EXPECT_EQ(status, MS::kSuccess);
        EXPECT_FALSE(mapped(path));
        EXPECT_EQ(dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr);
        expectNothingLeft(j);
    }
}

TEST_F(ModuleUnloadTest, ReloadsKeepOneRenderersThreadsAndMemory) {
    // The first cycle brings what stays for the process (the SDK library, its pools); every
    // later one must give back what it took, the renderer's engine and its threads included.
    const std::string path = KORVEL_RARA_MODULE;
    long threadsAfterFirst = 0, rssAfterFirst = 0;
    for (int cycle = 0; cycle < 10; ++cycle) {
        SCOPED_TRACE(cycle);
        rara_host::clearJournal();  // the stand-in host's own record of the calls
        rara_host::LoadedPlugin plugin = rara_host::loadPlugin(path);
        ASSERT_EQ(plugin.status, MS::kSuccess);
        ASSERT_TRUE(rara_host::unloadPlugin(plugin));
        if (cycle == 0) {
            threadsAfterFirst = statusField("Threads");
            rssAfterFirst = statusField("VmRSS");
        }
    }
    EXPECT_LE(statusField("Threads"), threadsAfterFirst);
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    // A sanitizer's allocator keeps freed blocks for a while: only the plain build counts pages.
    EXPECT_LE(statusField("VmRSS"), rssAfterFirst + 1024);
#endif
}

TEST_F(ModuleUnloadTest, ALoadFailingLateLeavesNothingBehind) {
    const std::string path = KORVEL_RARA_MODULE;
    const struct {
        const char* call;
        int count;
        const char* message;
    } cases[] = {
        {"MFnPlugin::registerCommand", 2, "Failed to register internals."},  // korvelUtil
        {"MFnPlugin::registerNode", 1, "Failed to load korvel_sdk nodes."},
        {"MHWRender::MDrawRegistry::registerShadingNodeOverrideCreator", 1,
         "Failed to load korvel_sdk nodes."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        SetUp();  // an empty host for each case
        rara_host::failNext(c.call, c.count);
        rara_host::LoadedPlugin plugin = rara_host::loadPlugin(path);
        EXPECT_EQ(plugin.status, MS::kFailure);
        const std::vector<rara_host::JournalEntry> j = rara_host::journal();
        bool told = false;
        for (const auto& e : j) told = told || e.text.find(c.message) != std::string::npos;
        EXPECT_TRUE(told);
        // the host closes a module whose start failed
        ASSERT_NE(plugin.module, nullptr);
        dlclose(plugin.module);
        EXPECT_FALSE(mapped(path));
        expectNothingLeft(j);
    }
    // the log no longer leads into the closed module: a full load logs again
    SetUp();
    rara_host::LoadedPlugin plugin = rara_host::loadPlugin(path);
    ASSERT_EQ(plugin.status, MS::kSuccess);
    EXPECT_TRUE(rara_host::unloadPlugin(plugin));
}

/// A host scene the module's IPR renders: the camera "persp" looking at a lambert box lit by
/// a point light, and the module's settings and beauty pass; their nodes, which keep the
/// module loaded while they exist.
std::vector<MObject> buildRenderScene() {
    EXPECT_EQ(rara_host::createRenderGlobals(32, 32), MS::kSuccess);
    auto dag = [](const char* type, const char* name, const MObject& parent = MObject()) {
        MStatus status;
        MObject n = rara_host::createDagNode(type, name, parent, &status);
        EXPECT_EQ(status, MS::kSuccess) << type << " " << name;
        return n;
    };
    auto node = [](const char* type, const char* name) {
        MStatus status;
        MObject n = rara_host::createNode(type, name, &status);
        EXPECT_EQ(status, MS::kSuccess) << type << " " << name;
        return n;
    };
    auto plug = [](const MObject& n, const char* attribute) {
        return MFnDependencyNode(n).findPlug(attribute, true);
    };
    auto connect = [](const MPlug& a, const MPlug& b) {
        MDGModifier mod;
        return mod.connect(a, b) && mod.doIt();
    };
    const MObject cam = dag("transform", "persp");
    rara_host::setTranslate(cam, 0, 0, 3);
    dag("camera", "perspShape", cam);
    MSelectionList list;
    list.add("|persp|perspShape");
    MDagPath camera;
    list.getDagPath(0, camera);
    rara_host::setActiveViewCamera(camera);
    const MObject box = dag("mesh", "boxShape", dag("transform", "box"));
    EXPECT_EQ(rara_host::setMesh(box, unitBoxMesh()), MS::kSuccess);
    const MObject lambert = node("lambert", "lam"), group = node("shadingEngine", "lamSG");
    EXPECT_TRUE(connect(plug(lambert, "outColor"), plug(group, "surfaceShader")));
    EXPECT_EQ(rara_host::assignShadingGroup(box, group), MS::kSuccess);
    const MObject lamp = dag("transform", "lamp");
    rara_host::setTranslate(lamp, 0.5, 1.5, 2);
    plug(dag("pointLight", "lampShape", lamp), "intensity").setValue(20.0f);
    const MObject settings = node("korvelSettings", "korvelSettings");
    const MObject beauty = node("korvelBeautyPass", "korvelBeautyPass");
    EXPECT_TRUE(connect(plug(beauty, "message"), plug(settings, "beautyPass")));
    return {settings, beauty};
}

// The module unloaded while its IPR renders, or after the IPR ended (which leaves the engine
// paused, not stopped): the unload ends the engine before the module's code goes, and its
// render threads with it. The first cycle brings what stays for the process.
TEST_F(ModuleUnloadTest, AnUnloadDuringIprEndsTheEngineAndItsThreads) {
    const std::string path = KORVEL_RARA_MODULE;
    {
        rara_host::LoadedPlugin plugin = rara_host::loadPlugin(path);
        ASSERT_EQ(plugin.status, MS::kSuccess);
        ASSERT_TRUE(rara_host::unloadPlugin(plugin));
    }
    const long threadsBefore = statusField("Threads");
    for (const bool quit : {false, true}) {
        SCOPED_TRACE(quit ? "after the IPR ended" : "while the IPR renders");
        SetUp();
        rara_host::answer("korvelGetCurrentRenderCamera", rara_host::CommandAnswer::ofString(""));
        rara_host::LoadedPlugin plugin = rara_host::loadPlugin(path);
        ASSERT_EQ(plugin.status, MS::kSuccess);
        const std::vector<MObject> nodes = buildRenderScene();
        EXPECT_EQ(rara_host::runCommand("korvel", {"-is", "-c", "persp"}).status, MS::kSuccess);
        EXPECT_EQ(rara_host::runCommand("korvel", {"-irm"}).status, MS::kSuccess);
        const long threadsRendering = statusField("Threads");
        EXPECT_GT(threadsRendering, threadsBefore) << "the IPR started no render";
        if (quit) {
            EXPECT_EQ(rara_host::runCommand("korvel", {"-iq"}).status, MS::kSuccess);
        }
        for (const MObject& n : nodes) rara_host::deleteNode(n);
        MStatus status;
        EXPECT_TRUE(rara_host::unloadPlugin(plugin, &status));
        EXPECT_EQ(status, MS::kSuccess);
#if !defined(__SANITIZE_THREAD__)
        // Under the race checker the module now and then stays mapped after such an unload (in
        // most runs there, never in 20 of the plain build): that build checks the engine's end
        // and its races here, the other two that the module leaves.
        EXPECT_FALSE(mapped(path));
#endif
        EXPECT_LE(statusField("Threads"), threadsBefore);
    }
}

}  // namespace
