// Reading an old file runs the orientation fix-ups, which walk the scene-graph paths; every
// path, iterator and node they touch is released with the scene.
#include "graph_defs.h"
#include "korvel_sdk/instance_counts.h"
#include "korvel_sdk/path.h"

namespace korvel_test {
namespace {

TEST(FixupsRelease, AxisFixupLeavesNoPathsOrNodesBehind) {
    const int64_t paths = impl_pathInstanceCount();
    const int64_t nodes = impl_nodeInstanceCount();
    auto* scene = static_cast<gimpl::Scene*>(impl_createScene());
    scene->incRef();
    {
        LogCapture log;
        ASSERT_TRUE(gimpl::parseKnd(scene, hl::String(kGraphDefs), nullptr));
        const std::string file =
            std::string(KORVEL_TEST_DATA_DIR) + "/fixups/g03_axes_20200325.ksa";
        ASSERT_NE(scene->read(hl::String(file.c_str()), false, nullptr), nullptr) << log.text();
    }
    EXPECT_GT(impl_nodeInstanceCount(), nodes);
    EXPECT_EQ(impl_pathInstanceCount(), paths);
    scene->decRef();
    EXPECT_EQ(impl_nodeInstanceCount(), nodes);
}

}  // namespace
}  // namespace korvel_test
