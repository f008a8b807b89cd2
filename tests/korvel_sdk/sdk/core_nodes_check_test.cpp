#include <gtest/gtest.h>

#include "../scene/scene_test_util.h"
#include "hl/log.h"
#include "hl/os.h"
#include "hl/version.h"
#include "korvel_sdk/scene.h"
#include "korvel_sdk/sdk_info.h"

namespace {

using namespace hl::korvel_sdk;

TEST(CoreNodesCheck, WarnsAtEveryConstructionWhenTheNodeLibraryIsMissing) {
    const bool linked = impl_korvelCoreNodesLinked();
    EXPECT_EQ(linked, hl::os::dlSym("korvelCoreNodesLinked", nullptr) != nullptr);
    korvel_test::LogCapture log;
    hl::logInfo("before the scenes");
    const int64_t before = Scene::instanceCount();
    {
        Scene a;
        hl::logInfo("between the scenes");  // the log folds repeated lines into one
        Scene b;
        EXPECT_EQ(Scene::instanceCount(), before + 2);
        EXPECT_FALSE(a.createNode("mesh", "works").isNull());
    }
    const int expected = linked ? 0 : 2;
    EXPECT_EQ(korvel_test::countOf(log.text(), "Core node implementations are not linked."),
              expected);
}

TEST(SdkInfo, VersionAndBuildDate) {
    EXPECT_EQ(hl::korvelSdkVersion().toString(true), "26.4.0.0");
    EXPECT_EQ(korvelSdkBuildDate(), 1781208935u);
}

}  // namespace
