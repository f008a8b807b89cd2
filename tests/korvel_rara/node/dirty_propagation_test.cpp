/*
 * Checks which plugs each node type adds when one of its inputs is dirtied, and whether its image
 * cache is dropped. Each type is registered with a small attribute set in place of its own
 * initialisation, one node is created, and added() calls setDependentsDirty directly and returns
 * the names it appended. Expected answers are either the single plug "message" or nothing.
 */
#include <string>
#include <vector>

#include "host_fixture.h"
#include "rara/MFnAttribute.h"
#include "rara/MFnDependencyNode.h"
#include "rara/MFnPlugin.h"
#include "rara_node_types.h"

using namespace hl::korvel_rara::nodes;

namespace {

// The inputs the dirty rules look at, plus an unrelated input and an output; short names equal
// long names, as the attribute factory makes them.
template <class Type>
MStatus testInitialize() {
    // Each handle is recorded in the type's attr() table as well as added to the node, so code
    // that looks an attribute up there finds the one this test created.
    for (const char* name : {"dir", "file", "ext", "path", "colorSpace", "outPath"}) {
        MFnTypedAttribute fn;
        MObject a = fn.create(name, name, MFnData::kString);
        Type::attr().set(name, a);
        if (!MPxNode::addAttribute(a)) return MS::kFailure;
    }
    MFnNumericAttribute fn;
    MObject invert = fn.create("invert", "invert", MFnNumericData::kBoolean);
    Type::attr().set("invert", invert);
    return MPxNode::addAttribute(invert);
}

class DirtyPropagationTest : public HostTest {
protected:
    // Registers Type with testInitialize in place of info.initialize. The new node replaces
    // `object`, so plug() and added() refer to the latest node only. The cast gives null if the
    // host made another class, which is why the tests check the result first.
    template <class Type>
    Type* make() {
        MFnPlugin fn(rara_host::pluginObject("/plugins"), "Korvel", "1", "Any");
        const NodeInfo& info = Type::info();
        EXPECT_TRUE(
            fn.registerNode(info.typeName, info.typeId, info.creator, &testInitialize<Type>));
        object = rara_host::createNode(info.typeName, "n");
        return dynamic_cast<Type*>(rara_host::userNode(object));
    }

    MPlug plug(const char* name) const { return MFnDependencyNode(object).findPlug(name, true); }

    /// The plugs the node adds when `name` is dirtied.
    std::vector<std::string> added(MPxNode& node, const char* name, MStatus* status = nullptr) {
        // The array starts empty, so the result holds only what this one call appended, in order.
        // The node must be the one behind `object`, since plug() looks the name up there.
        MPlugArray affected;
        const MStatus s = node.setDependentsDirty(plug(name), affected);
        if (status) *status = s;
        std::vector<std::string> out;
        for (unsigned i = 0; i < affected.length(); ++i) {
            out.emplace_back(
                affected[i].partialName(false, false, false, false, false, true).asUTF8());
        }
        return out;
    }

    MObject object;
};

const std::vector<std::string> kMessage{"message"};

template <class Type>
void expectCacheReset(const Type& node) {
    // The path becomes the marker "dirty" rather than an empty string, and pixels and size go with
    // it, so no field still describes the old picture.
    EXPECT_STREQ(node.imagePath.asUTF8(), "dirty");
    EXPECT_EQ(node.image.pixels(), nullptr);
    EXPECT_EQ(node.imageWidth, 0u);
    EXPECT_EQ(node.imageHeight, 0u);
}

}  // namespace

TEST_F(DirtyPropagationTest, FileNamingInputsResetTheImageCache) {
    korvelFileTexture* node = make<korvelFileTexture>();
    ASSERT_NE(node, nullptr);
    // The cache is filled again in every round; otherwise the reset made by "file" would hide a
    // missing reset for "colorSpace" and the names after it.
    for (const char* name : {"file", "colorSpace", "dir", "ext", "path"}) {
        node->imagePath = "/pictures/a.png";
        ASSERT_TRUE(node->image.create(2, 3));
        node->imageWidth = 2;
        node->imageHeight = 3;
        EXPECT_EQ(added(*node, name), kMessage) << name;
        expectCacheReset(*node);
    }
    // through the host: setting the value dirties the plug
    node->imagePath = "/pictures/a.png";
    // The path was refilled just before, since the loop left it at "dirty" and the check below
    // would pass without any call from the host.
    ASSERT_TRUE(plug("file").setValue(MString("b.png")));
    EXPECT_STREQ(node->imagePath.asUTF8(), "dirty");
}

TEST_F(DirtyPropagationTest, OtherInputsOnlyForwardTheMessage) {
    korvelFileTexture* node = make<korvelFileTexture>();
    ASSERT_NE(node, nullptr);
    node->imagePath = "/pictures/a.png";
    node->imageWidth = 2;
    // "invert" changes the result but not which file is read, so the message is forwarded while
    // the loaded picture stays usable.
    EXPECT_EQ(added(*node, "invert"), kMessage);
    EXPECT_STREQ(node->imagePath.asUTF8(), "/pictures/a.png");
    EXPECT_EQ(node->imageWidth, 2u);

    MStatus status;
    // Dirtying "message" must not add "message" again. The empty list is a success, not an error,
    // hence the status check.
    EXPECT_TRUE(added(*node, "message", &status).empty());
    EXPECT_TRUE(status);
    EXPECT_STREQ(node->imagePath.asUTF8(), "/pictures/a.png");
}

TEST_F(DirtyPropagationTest, ImageTypesAndLayerTypesForward) {
    korvelBumpMap* bump = make<korvelBumpMap>();
    ASSERT_NE(bump, nullptr);
    EXPECT_EQ(added(*bump, "ext"), kMessage);
    expectCacheReset(*bump);
    // The host is reset before the next type is made, and the earlier node pointer is not used
    // after this point.
    rara_host::reset();
    korvelNormalMap* normal = make<korvelNormalMap>();
    ASSERT_NE(normal, nullptr);
    EXPECT_EQ(added(*normal, "colorSpace"), kMessage);
    expectCacheReset(*normal);
    rara_host::reset();
    korvelLayer* layer = make<korvelLayer>();
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(added(*layer, "file"), kMessage);
    EXPECT_TRUE(added(*layer, "message").empty());
    rara_host::reset();
    korvelScattering* scattering = make<korvelScattering>();
    ASSERT_NE(scattering, nullptr);
    EXPECT_EQ(added(*scattering, "invert"), kMessage);
    rara_host::reset();
    korvelThinFilm* thinFilm = make<korvelThinFilm>();
    ASSERT_NE(thinFilm, nullptr);
    EXPECT_EQ(added(*thinFilm, "outPath"), kMessage);
    EXPECT_TRUE(added(*thinFilm, "message").empty());
}

TEST_F(DirtyPropagationTest, InputImagePathForwardsOnlyForItsNameParts) {
    korvelInputImagePath* node = make<korvelInputImagePath>();
    ASSERT_NE(node, nullptr);
    for (const char* name : {"dir", "file", "ext"}) EXPECT_EQ(added(*node, name), kMessage) << name;
    // "path" and "colorSpace" are forwarded by korvelFileTexture and "outPath" by korvelThinFilm,
    // but here the same names add nothing.
    for (const char* name : {"outPath", "path", "colorSpace", "invert", "message"}) {
        EXPECT_TRUE(added(*node, name).empty()) << name;
    }
}

TEST_F(DirtyPropagationTest, OtherTypesLeaveDirtinessToTheHost) {
    // A generic lambda, because make() returns a different pointer type for each node. It ends
    // with a host reset so that the next make() starts afresh.
    const auto check = [this](auto* node, const char* type) {
        ASSERT_NE(node, nullptr) << type;
        for (const char* name : {"file", "invert", "message"}) {
            EXPECT_TRUE(added(*node, name).empty()) << type << " " << name;
        }
        rara_host::reset();
    };
    check(make<korvelConductor>(), "korvelConductor");
    check(make<korvelDielectric>(), "korvelDielectric");
    check(make<korvelSheet>(), "korvelSheet");
    check(make<korvelDisplacementMap>(), "korvelDisplacementMap");
    check(make<korvelChecker>(), "korvelChecker");
}
