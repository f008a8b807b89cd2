/*
 * Loads the built plug-in module into the scripted host and checks what it registers, in which
 * order, and that nothing stays behind after unloading. The host's journal is the main evidence:
 * tests look up calls in it and compare their positions and counts. A shared helper runs a whole
 * cycle of load, save, unload and probing. The failure tests load the module directly, because
 * they inject a refused registration and inspect the state it leaves. Environment variables, host
 * state and scripted answers must be in place before the load.
 */
#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "hl/path.h"
#include "host_fixture.h"
#include "rara/MGlobal.h"
#include "rara/renderer_control.h"
#include "rara/MMessage.h"

namespace {

class PluginEntryTest : public HostTest {
protected:
    void SetUp() override {
        HostTest::SetUp();
        rara_host::standardSession();  // the renderer asks for Rara's linear unit
        // The environment outlives a single test, and a value left over from another test or the
        // shell could change the number of registered types.
        unsetenv("KORVEL_DEV");
        // Lets these scripts succeed by default. A test can replace an answer afterwards, as the
        // batch test does.
        for (const char* mel :
             {"registerKorvelRara();", "registerKorvelCommand();", "korvelBuildShelf();",
              "unregisterKorvelCommand();", "unregisterKorvelRara();"})
            rara_host::answer(mel, {});
    }

    /// Loads the built module, checks it unloads cleanly and returns the load journal.
    std::vector<rara_host::JournalEntry> loadAndUnload(MStatus& loadStatus, int& registered,
                                                       bool expectUnload = true) {
        rara_host::LoadedPlugin plugin = rara_host::loadPlugin(KORVEL_RARA_MODULE);
        loadStatus = plugin.status;
        // Copied before the save and unload add their own entries. The journal isn't cleared here,
        // so a caller that loops must clear it before each round.
        std::vector<rara_host::JournalEntry> loaded = rara_host::journal();
        registered = 0;
        // Counts a type only if the host also knows it, not merely because the call was recorded.
        for (const auto& e : loaded)
            if (e.call == "MFnPlugin::registerNode" && rara_host::hasNodeType(e.text.c_str()))
                ++registered;
        if (expectUnload) {
            // the scene callbacks are installed: a save stamps the scene's version
            rara_host::clearCommands();
            rara_host::sendSceneMessage(MSceneMessage::kBeforeSave);
            // The commands were cleared just before the save, so the first one here must be the
            // version stamp.
            const auto saved = rara_host::commands();
            EXPECT_TRUE(!saved.empty() && saved[0].text == "fileInfo korvelVersion 20200620");

            MStatus status;
            EXPECT_TRUE(rara_host::unloadPlugin(plugin, &status));
            EXPECT_EQ(status, MS::kSuccess);
            // Goes through the copy taken at load time, so each type registered then is checked to
            // be gone.
            for (const auto& e : loaded) {
                if (e.call == "MFnPlugin::registerNode") {
                    EXPECT_FALSE(rara_host::hasNodeType(e.text.c_str())) << e.text;
                }
            }
            EXPECT_FALSE(rara_host::hasBehavior("korvelNodeBehavior"));
            EXPECT_FALSE(rara_host::hasCommand("korvelUtil"));
            EXPECT_FALSE(rara_host::hasCommand("korvel"));
            EXPECT_FALSE(rara_host::hasRenderer("Korvel"));
            // With RTLD_NOLOAD, dlopen returns a handle only for a module that is still resident.
            // Null therefore shows that the code has really left the process, which gives the
            // probes below their meaning.
            EXPECT_EQ(dlopen(KORVEL_RARA_MODULE, RTLD_NOW | RTLD_NOLOAD), nullptr);
            // no callback into the unloaded module is left: a timer, scene message, event,
            // time change or node edit that reached one would end the test
            rara_host::advance(1.0);
            for (MSceneMessage::Message m : {MSceneMessage::kBeforeNew, MSceneMessage::kAfterOpen,
                                             MSceneMessage::kBeforeSave, MSceneMessage::kRaraExiting})
                rara_host::sendSceneMessage(m);
            rara_host::sendEvent("colorMgtConfigFilePathChanged");
            rara_host::setTime(2.0);
            EXPECT_EQ(rara_host::deleteNode(rara_host::createNode("lambert", "afterUnload")),
                      MS::kSuccess);
        }
        return loaded;
    }

    // Finds the first entry with exactly this call whose text contains the given text; an empty
    // text matches any entry. Since it is a substring match, "korvel" also fits "korvelUtil".
    // Returns -1 when nothing matches, so callers test the sign.
    static long indexOf(const std::vector<rara_host::JournalEntry>& j, const std::string& call,
                        const std::string& text = "") {
        for (size_t i = 0; i < j.size(); ++i)
            if (j[i].call == call && (text.empty() || j[i].text.find(text) != std::string::npos))
                return long(i);
        return -1;
    }
};

TEST_F(PluginEntryTest, LoadRegistersInOrderAndUnloadTakesAllDown) {
    std::vector<std::string> firstCalls;
    // The second round repeats the load in the same process, to show that the first unload left
    // nothing that changes it.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        rara_host::clearJournal();
        MStatus status;
        int registered = 0;
        const auto j = loadAndUnload(status, registered);
        EXPECT_EQ(status, MS::kSuccess);
        EXPECT_EQ(registered, 112);
        for (const char* kept : {"korvelSun", "korvelGroundPlane", "korvelIesLight", "korvelGrass"})
            EXPECT_GE(indexOf(j, "MFnPlugin::registerNode", kept), 0) << kept;
        // These types are absent without developer mode. The substring match also rules out longer
        // names that contain them.
        for (const char* left : {"korvelPointLight", "korvelComplexLayer", "korvelDisk",
                                 "korvelSubdivision", "korvelLibInfo"})
            EXPECT_LT(indexOf(j, "MFnPlugin::registerNode", left), 0) << left;

        // Positions must rise strictly. If "korvel" were not registered, its lookup would hit
        // "korvelUtil" and give the same index twice, which fails. The extension attribute entry
        // is at index 6, counted from zero, and is removed by that number for the reload, so
        // inserting an entry before it means changing the number.
        std::vector<long> order = {
            indexOf(j, "MFnPlugin::setName", "Korvel"),
            indexOf(j, "MFnPlugin::registerDragAndDropBehavior", "korvelNodeBehavior"),
            indexOf(j, "MFnPlugin::registerCommand", "korvel"),
            indexOf(j, "MFnPlugin::registerCommand", "korvelUtil"),
            indexOf(j, "MFnPlugin::registerNode"),
            indexOf(j, "MGlobal::sourceFile", "korvel_sdk.mel"),
            indexOf(j, "MNodeClass::addExtensionAttribute"),
            indexOf(j, "MFnPlugin::registerRenderer", "Korvel"),
            indexOf(j, "MGlobal::sourceFile", "korvel_rara.mel"),
            indexOf(j, "MGlobal::executeCommand", "registerKorvelRara();"),
            indexOf(j, "MGlobal::executeCommand", "registerKorvelCommand();"),
            indexOf(j, "MGlobal::executeCommand", "korvelBuildShelf();")};
        // Rara keeps extension attributes on its classes, so a reload adds none again.
        if (round == 1) order.erase(order.begin() + 6);
        for (size_t i = 0; i < order.size(); ++i) {
            // Catches a missing call, whose -1 could otherwise pass as coming before its
            // successor.
            EXPECT_GE(order[i], 0) << i;
            if (i > 0) {
                EXPECT_LT(order[i - 1], order[i]) << i;
            }
        }
        // Reads the live journal, because the copy in j ends before the unload.
        EXPECT_GE(
            indexOf(rara_host::journal(), "MGlobal::executeCommand", "unregisterKorvelCommand();"),
            0);
        // Extension attributes are added in the first round only, so they are left out. All other
        // calls must match in order and text.
        std::vector<std::string> calls;
        for (const auto& e : j)
            if (e.call != "MNodeClass::addExtensionAttribute")
                calls.push_back(e.call + " " + e.text);
        if (round == 0) {
            firstCalls = calls;
        } else {
            EXPECT_EQ(calls, firstCalls);
        }
    }
}

TEST_F(PluginEntryTest, DeveloperModeDecidesTheRegisteredTypes) {
    const struct {
        const char* value;
        int registered;
    } cases[] = {{"0", 112}, {"2", 112}, {" 1 ", 137}};
    // Only the value 1 turns developer mode on, with surrounding spaces ignored. It adds 25 types,
    // 137 instead of 112.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        // The last argument makes setenv replace the value left by the previous case.
        setenv("KORVEL_DEV", c.value, 1);
        rara_host::clearJournal();
        MStatus status;
        int registered = 0;
        loadAndUnload(status, registered);
        EXPECT_EQ(status, MS::kSuccess);
        EXPECT_EQ(registered, c.registered);
    }
}

TEST_F(PluginEntryTest, RelativeInstallFolderBecomesCanonicalFirst) {
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("korvel_dir_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir / "bin");
    const std::filesystem::path oldCwd = std::filesystem::current_path();
    // The relative folder set below is resolved against the working directory, so this must come
    // before the load.
    std::filesystem::current_path(dir);
    setenv("KORVEL_DIR", "./bin/../bin", 1);
    MStatus status;
    int registered = 0;
    loadAndUnload(status, registered);
    // Copied into a string, because the pointer from getenv may not survive the unsetenv below.
    const std::string seen = std::getenv("KORVEL_DIR");
    // The working directory is restored before the expectations and before the folder is deleted.
    std::filesystem::current_path(oldCwd);
    unsetenv("KORVEL_DIR");
    EXPECT_EQ(status, MS::kSuccess);
    // canonical needs an existing path, so the folder is removed only after this check.
    EXPECT_EQ(std::filesystem::path(seen), std::filesystem::canonical(dir / "bin"));
    std::filesystem::remove_all(dir);
}

TEST_F(PluginEntryTest, BatchModeBuildsNoShelfAndAnswersTheCommandScript) {
    rara_host::setRaraState(MGlobal::kBatch);
    rara_host::answer("registerKorvelCommand();",
                      rara_host::CommandAnswer::failure(MS::kNotImplemented));
    MStatus status;
    int registered = 0;
    const auto j = loadAndUnload(status, registered);
    // The script's failure becomes the load status, yet all 112 types are registered and the
    // helper can unload as usual.
    EXPECT_EQ(status, MS::kNotImplemented);
    EXPECT_LT(indexOf(j, "MGlobal::executeCommand", "korvelBuildShelf();"), 0);
    EXPECT_EQ(registered, 112);
    EXPECT_LT(indexOf(j, "MGlobal::displayInfo"), 0);  // batch: lines are only printed
}

TEST_F(PluginEntryTest, FailingRenderCommandLetsLoadingGoOn) {
    // The number picks which coming call fails: 1 is "korvel" here, and 2 in the next test is
    // "korvelUtil".
    rara_host::failNext("MFnPlugin::registerCommand", 1);  // "korvel" registers first
    rara_host::LoadedPlugin plugin = rara_host::loadPlugin(KORVEL_RARA_MODULE);
    EXPECT_EQ(plugin.status, MS::kSuccess);
    EXPECT_FALSE(rara_host::hasCommand("korvel"));
    EXPECT_TRUE(rara_host::hasCommand("korvelUtil"));
    EXPECT_GE(indexOf(rara_host::journal(), "MStatus::perror", "registerKorvelCommand"), 0);
    // The unload's status is the last command's, so the missing one does not keep the module.
    EXPECT_TRUE(rara_host::unloadPlugin(plugin));
    EXPECT_GE(indexOf(rara_host::journal(), "MStatus::perror", "deregisterKorvelCommand"), 0);
}

TEST_F(PluginEntryTest, FailingUtilCommandEndsLoadingBeforeAnyNodeType) {
    rara_host::failNext("MFnPlugin::registerCommand", 2);
    rara_host::LoadedPlugin plugin = rara_host::loadPlugin(KORVEL_RARA_MODULE);
    const auto j = rara_host::journal();
    EXPECT_EQ(plugin.status, MS::kFailure);
    EXPECT_GE(indexOf(j, "MGlobal::displayError", "Failed to register internals."), 0);
    EXPECT_LT(indexOf(j, "MFnPlugin::registerNode"), 0);
    // what was registered before is taken down again before the host closes the module
    EXPECT_FALSE(rara_host::hasBehavior("korvelNodeBehavior"));
    EXPECT_FALSE(rara_host::hasCommand("korvel"));
    // A callback left installed would point into code that is about to be closed.
    EXPECT_EQ(rara_host::callbackCount(), 0u);
    // The test closes the handle itself instead of calling unloadPlugin. The null result below
    // then shows that no other reference keeps the module resident.
    dlclose(plugin.module);
    EXPECT_EQ(dlopen(KORVEL_RARA_MODULE, RTLD_NOW | RTLD_NOLOAD), nullptr);
}

TEST_F(PluginEntryTest, FailingNodeTypeEndsLoadingAfterTheOtherTypes) {
    rara_host::failNext("MFnPlugin::registerNode", 1);
    rara_host::LoadedPlugin plugin = rara_host::loadPlugin(KORVEL_RARA_MODULE);
    const auto j = rara_host::journal();
    EXPECT_EQ(plugin.status, MS::kFailure);
    EXPECT_GE(indexOf(j, "MGlobal::displayError", "Failed to load korvel_sdk nodes."), 0);
    // The failure ends the load after the node types, so the later script is not sourced.
    EXPECT_LT(indexOf(j, "MGlobal::sourceFile", "korvel_rara.mel"), 0);
    int registered = 0, left = 0;
    for (const auto& e : j)
        if (e.call == "MFnPlugin::registerNode") {
            ++registered;
            if (rara_host::hasNodeType(e.text.c_str())) ++left;
        }
    // the other types were still registered, then taken down again
    EXPECT_EQ(registered, 111);
    EXPECT_EQ(left, 0);
    EXPECT_EQ(calls("MFnPlugin::deregisterNode").size(), 111u);
    EXPECT_FALSE(rara_host::hasCommand("korvelUtil"));
    EXPECT_EQ(rara_host::callbackCount(), 0u);
    dlclose(plugin.module);
    EXPECT_EQ(dlopen(KORVEL_RARA_MODULE, RTLD_NOW | RTLD_NOLOAD), nullptr);
}

}  // namespace
