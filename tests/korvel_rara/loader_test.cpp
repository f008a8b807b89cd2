/*
 * Loads a test plug-in module by path, checks what it registered, and unloads it, twice in one
 * process. Each round depends on the previous one having fully removed the module, because the
 * checks expect the state of a first load. A second test covers a path that does not exist, where
 * the load reports failure and leaves nothing to unload.
 */
#include <dlfcn.h>

#include "host_fixture.h"
#include "rara/MFnDependencyNode.h"
#include "rara/MNodeClass.h"

namespace {

using LoaderTest = HostTest;

TEST_F(LoaderTest, PluginLoadsUnloadsAndReloadsFromFreshStatics) {
    const std::string path = KORVEL_RARA_TEST_PLUGIN;
    const std::string folder = path.substr(0, path.find_last_of('/'));
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        rara_host::LoadedPlugin plugin = rara_host::loadPlugin(path);
        ASSERT_EQ(plugin.status, MS::kSuccess);
        EXPECT_TRUE(rara_host::hasNodeType("testPluginNode"));
        EXPECT_TRUE(rara_host::hasBehavior("testBehavior"));
        // A module kept loaded would count its second load as 2.
        EXPECT_NE(rara_host::schemaJson("testPluginNode").find("\"loads:1\""), std::string::npos);
        auto names = calls("MFnPlugin::setName");
        ASSERT_FALSE(names.empty());
        EXPECT_EQ(names.back().text, "testPlugin 1 " + folder + " (no rename)");

        MObject node = rara_host::createNode("testPluginNode", "");
        ASSERT_FALSE(node.isNull());
        EXPECT_EQ(MFnDependencyNode(node).findPlug("value", true).asFloat(), 1.0f);
        // The module cannot leave while a node of its type exists.
        MStatus status;
        EXPECT_FALSE(rara_host::unloadPlugin(plugin, &status));
        EXPECT_EQ(status, MS::kFailure);
        ASSERT_EQ(rara_host::deleteNode(node), MS::kSuccess);

        EXPECT_TRUE(rara_host::unloadPlugin(plugin, &status));
        EXPECT_EQ(status, MS::kSuccess);
        EXPECT_FALSE(rara_host::hasNodeType("testPluginNode"));
        EXPECT_FALSE(rara_host::hasBehavior("testBehavior"));
        // RTLD_NOLOAD finds a library only if it is already in the process, so a null result shows
        // that no handle keeps the module mapped. Otherwise round 1 would meet the statics of
        // round 0.
        EXPECT_EQ(dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr);
    }
}

TEST_F(LoaderTest, MissingModuleFailsWithAJournalLine) {
    rara_host::LoadedPlugin plugin = rara_host::loadPlugin("/nonexistent/plugin.so");
    EXPECT_EQ(plugin.status, MS::kFailure);
    EXPECT_EQ(plugin.module, nullptr);
    EXPECT_EQ(calls("rara_host::loadPlugin").size(), 1u);
    EXPECT_FALSE(rara_host::unloadPlugin(plugin));
}

}  // namespace
