// The Scene handle's exported method list and its answers on a null handle, through the public
// headers only.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <type_traits>
#include <vector>

#include "../os_test_support.h"
#include "hl/os.h"
#include "korvel_sdk/korvel_sdk.h"

namespace {

using namespace hl::korvel_sdk;
using hl::String;
using hl::StringVector;
using S = Scene;

// The exported names carry each method's parameter types and constness: a pointer of the exact
// type only binds when the declaration matches it. Checked without evaluating the pointer, which
// the undefined-behaviour sanitizer does not allow in a constant expression.
#define KORVEL_SIG(name, ...)                                                               \
    static_assert(std::is_same_v<decltype(static_cast<__VA_ARGS__>(&Scene::name)), __VA_ARGS__>, \
                  #name)

// The result is signed because a null handle answers -1, which the table further down checks.
KORVEL_SIG(id, int64_t (S::*)() const);
KORVEL_SIG(hash, uint64_t (S::*)(StringVector) const);
KORVEL_SIG(fileVersion, uint64_t (S::*)() const);
// A member pointer without const does not bind to a const method, so adding const to this method
// breaks the build here just as dropping it from a const one would.
KORVEL_SIG(fileTime, String (S::*)());
KORVEL_SIG(fileComments, StringVector (S::*)());
KORVEL_SIG(subscribe, bool (S::*)(SceneObserver*));
KORVEL_SIG(unsubscribe, bool (S::*)(SceneObserver*));
KORVEL_SIG(unsubscribeAll, bool (S::*)());
KORVEL_SIG(libIDs, StringVector (S::*)());
KORVEL_SIG(libPaths, StringVector (S::*)());
KORVEL_SIG(libInfo, LibInfo (S::*)(String));
KORVEL_SIG(defCount, uint64_t (S::*)() const);
KORVEL_SIG(defCategories, StringVector (S::*)());
// The cast to the exact type also selects the overload, so each overload needs its own entry. The
// assertion message holds only the method name; when one of a pair fails, the reported line tells
// which.
KORVEL_SIG(defs, NodeVector (S::*)(String));
KORVEL_SIG(defs, NodeVector (S::*)(LibInfo));
KORVEL_SIG(clearDefs, uint64_t (S::*)());
KORVEL_SIG(parseDefs, bool (S::*)(String));
KORVEL_SIG(loadDefs, bool (S::*)(String));
KORVEL_SIG(defineNode, Node (S::*)(String));
KORVEL_SIG(findDef, Node (S::*)(String));
KORVEL_SIG(findDef, Node (S::*)(uint64_t));
KORVEL_SIG(nodeCount, uint64_t (S::*)() const);
// Default arguments are not part of a function's type. Calls elsewhere pass only two strings, and
// a changed or removed default would not be noticed by this entry.
KORVEL_SIG(createNode, Node (S::*)(String, String, String));
KORVEL_SIG(convertNode, Node (S::*)(Node, String));
// Both flags are plain bools, so exchanging their meaning would leave the type the same and pass
// this check; it guards types and their order, not what the arguments do.
KORVEL_SIG(cloneNode, Node (S::*)(Node, bool, bool));
KORVEL_SIG(cloneNode, Node (S::*)(String, bool, bool));
KORVEL_SIG(cloneNodes, NodeVector (S::*)(StringVector, bool, bool));
KORVEL_SIG(clearNodes, uint64_t (S::*)(bool, StringVector));
KORVEL_SIG(canRemoveNode, bool (S::*)(Node) const);
KORVEL_SIG(removeNode, bool (S::*)(Node));
KORVEL_SIG(removeNode, bool (S::*)(String));
KORVEL_SIG(removeNodes, StringVector (S::*)(String));
KORVEL_SIG(removeNodes, StringVector (S::*)(StringVector));
KORVEL_SIG(removeNodes, StringVector (S::*)(NodeVector));
KORVEL_SIG(restoreNode, Node (S::*)(String));
KORVEL_SIG(findNode, Node (S::*)(String));
KORVEL_SIG(findNodes, NodeVector (S::*)(StringVector, bool, bool));
KORVEL_SIG(nodeTypes, StringVector (S::*)());
KORVEL_SIG(nodeNames, StringVector (S::*)(String));
KORVEL_SIG(nodeNames, StringVector (S::*)(StringVector));
KORVEL_SIG(nodes, NodeVector (S::*)(String, bool));
KORVEL_SIG(nodes, NodeVector (S::*)(StringVector, bool));
KORVEL_SIG(nodes, NodeVector (S::*)(LibInfo));
KORVEL_SIG(paths, PathVector (S::*)(String, bool));
KORVEL_SIG(paths, PathVector (S::*)(StringVector, bool));
KORVEL_SIG(pathsTo, PathVector (S::*)(Node, bool));
KORVEL_SIG(pathsTo, PathVector (S::*)(String, bool));
KORVEL_SIG(firstPathTo, Path (S::*)(Node, bool));
KORVEL_SIG(firstPathTo, Path (S::*)(String, bool));
KORVEL_SIG(parseInputPath, Input (S::*)(String));
KORVEL_SIG(global, Node (S::*)(bool));
KORVEL_SIG(state, Node (S::*)(bool));
KORVEL_SIG(world, Node (S::*)(bool));
KORVEL_SIG(settings, Node (S::*)(bool));
KORVEL_SIG(ocioConfig, String (S::*)());
KORVEL_SIG(applyOcioConfig, String (S::*)());
KORVEL_SIG(colorSpace, String (S::*)());
KORVEL_SIG(camera, Node (S::*)());
KORVEL_SIG(environment, Node (S::*)());
KORVEL_SIG(sun, Node (S::*)());
KORVEL_SIG(solarContext, Node (S::*)());
KORVEL_SIG(groundPlane, Node (S::*)());
// The preprocessor does not treat angle brackets as grouping and splits the type at the comma in
// MatT<4, double>. The macro takes the signature as variadic arguments so that such types arrive
// whole.
KORVEL_SIG(axisSystem, hl::math::MatT<4, double> (S::*)());
KORVEL_SIG(scale, hl::math::VecT<3, double> (S::*)());
KORVEL_SIG(beautyPass, Node (S::*)());
KORVEL_SIG(beautyPasses, NodeVector (S::*)());
KORVEL_SIG(extraPasses, NodeVector (S::*)());
KORVEL_SIG(allPasses, NodeVector (S::*)());
KORVEL_SIG(defaultMaterial, Node (S::*)());
KORVEL_SIG(overrideMaterial, Node (S::*)());
KORVEL_SIG(stateDependencies, NodeVector (S::*)(StringVector, bool));
KORVEL_SIG(unreferencedNodes, NodeVector (S::*)(StringVector));
KORVEL_SIG(parse, bool (S::*)(String));
KORVEL_SIG(serialize, String (S::*)(bool, SceneProgress*));
KORVEL_SIG(supportedFileTypes, StringVector (S::*)());
KORVEL_SIG(canRead, bool (S::*)(String) const);
KORVEL_SIG(read, Node (S::*)(String, bool, SceneProgress*));
// Here the progress pointer comes before the flag, the reverse of read(). A pointer converts
// silently to bool, so pinning the order matters for callers that use both.
KORVEL_SIG(import, Node (S::*)(String, SceneProgress*, bool));
KORVEL_SIG(write, bool (S::*)(String, SceneProgress*));
KORVEL_SIG(clone, Scene (S::*)());
KORVEL_SIG(applyMacros, String (S::*)(String));
KORVEL_SIG(location, String (S::*)(bool));
KORVEL_SIG(setLocation, String (S::*)(String));
KORVEL_SIG(outputName, String (S::*)(bool));
KORVEL_SIG(outputDir, String (S::*)(bool));
KORVEL_SIG(outputPath, String (S::*)(Node));
KORVEL_SIG(resolveInputPath, String (S::*)(Node, bool));
KORVEL_SIG(resolveInputPaths, bool (S::*)(bool));
KORVEL_SIG(numThreads, uint64_t (S::*)(bool) const);
KORVEL_SIG(ksiPath, String (S::*)(Node));
KORVEL_SIG(ksiTempPath, String (S::*)(Node));
KORVEL_SIG(canResumeKsi, bool (S::*)(Node) const);
KORVEL_SIG(htmlHelp, String (S::*)(String));
// The first parameter is a non-const reference through which an error text can be passed back; the
// null-handle table checks that it stays unchanged there.
KORVEL_SIG(writeHtmlHelp, String (S::*)(String&, String));
KORVEL_SIG(showHtmlHelp, bool (S::*)(String&, String));
KORVEL_SIG(enableUndo, void (S::*)());
KORVEL_SIG(disableUndo, void (S::*)());
KORVEL_SIG(undoEnabled, bool (S::*)() const);
KORVEL_SIG(undoLimit, int64_t (S::*)() const);
KORVEL_SIG(setUndoLimit, void (S::*)(int64_t));
KORVEL_SIG(clearUndo, void (S::*)());
KORVEL_SIG(canUndo, bool (S::*)() const);
KORVEL_SIG(canRedo, bool (S::*)() const);
KORVEL_SIG(undo, bool (S::*)(uint64_t));
KORVEL_SIG(redo, bool (S::*)(uint64_t));
KORVEL_SIG(undoList, StringVector (S::*)());
KORVEL_SIG(redoList, StringVector (S::*)());
KORVEL_SIG(pushUndoGroup, void (S::*)());
KORVEL_SIG(popUndoGroup, void (S::*)(String, String));
KORVEL_SIG(inUndoGroup, bool (S::*)() const);
KORVEL_SIG(enableEvents, void (S::*)());
KORVEL_SIG(disableEvents, void (S::*)());
KORVEL_SIG(eventsEnabled, bool (S::*)() const);
KORVEL_SIG(pushEventGroup, void (S::*)());
KORVEL_SIG(popEventGroup, void (S::*)());
KORVEL_SIG(inEventGroup, bool (S::*)() const);
KORVEL_SIG(isDirty, bool (S::*)() const);
KORVEL_SIG(allResources, StringVector (S::*)(bool));
KORVEL_SIG(referencedResources, StringVector (S::*)(bool));
KORVEL_SIG(missingResources, StringVector (S::*)(bool));
KORVEL_SIG(gatherResources, bool (S::*)(bool));
KORVEL_SIG(cameraPath, Path (S::*)());
KORVEL_SIG(sunPath, Path (S::*)());
// The entries from here on are static members, whose address is an ordinary function pointer.
// Turning one into an instance method would fail the check, since the types are unrelated.
KORVEL_SIG(instanceCount, int64_t (*)());
KORVEL_SIG(computeNumThreads, uint64_t (*)(int64_t));
KORVEL_SIG(findSvg, String (*)(String));
KORVEL_SIG(svgIconNames, StringVector (*)());
KORVEL_SIG(renderSvg, Svg (*)(String, int, int, unsigned int, bool));
KORVEL_SIG(resolution, hl::math::VecT<2, unsigned> (*)(Node, bool, bool));
KORVEL_SIG(region, hl::math::RegionT<int> (*)(Node, bool, bool, bool));

#undef KORVEL_SIG

// One row of the null-handle table: a label for the failure message and a predicate that is true
// when the answer is the expected one. The predicate takes a mutable Scene because many of the
// methods are not const.
struct NullAnswer {
    const char* method;
    std::function<bool(Scene&)> holds;
};

bool noString(const String& s) { return s.isEmpty(); }

// Copies the strings in order into standard types, so that EXPECT_EQ compares the whole list,
// order included, and can print both sides when they differ.
std::vector<std::string> texts(const StringVector& v) {
    std::vector<std::string> out;
    for (uint64_t i = 0; i < v.size(); ++i) out.emplace_back(v[i].buf());
    return out;
}

// Runs every row of the table against one null Scene, then checks that none of the calls logged
// anything. A method must therefore give its neutral answer quietly, without reporting the missing
// scene as an error.
TEST(SceneHandleAudit, NullSceneAnswersEachMethodWithoutLogging) {
    // A null handle has no settings to read, so its thread count falls back to the machine's
    // logical processors. The value is read once here and captured by copy in the numThreads row.
    const uint64_t processors = uint64_t(hl::os::numLogicalProcessors(-1));
    // Some rows test related methods together under one label. The && stops at the first wrong
    // answer, so a failure names the row but not which of its calls went wrong. Most neutral
    // answers are empty, null, zero or false; the exceptions are fixed texts, -1, an identity
    // matrix and a unit scale.
    const NullAnswer answers[] = {
        {"id", [](Scene& s) { return s.id() == -1; }},
        {"hash", [](Scene& s) { return s.hash({}) == 0; }},
        {"fileVersion", [](Scene& s) { return s.fileVersion() == 0; }},
        {"fileTime", [](Scene& s) { return noString(s.fileTime()); }},
        {"fileComments", [](Scene& s) { return s.fileComments().empty(); }},
        {"subscribe", [](Scene& s) { return !s.subscribe(nullptr); }},
        {"unsubscribeAll", [](Scene& s) { return !s.unsubscribeAll(); }},
        {"libIDs", [](Scene& s) { return s.libIDs().empty() && s.libPaths().empty(); }},
        {"defCategories", [](Scene& s) { return s.defCategories().empty(); }},
        {"defs", [](Scene& s) { return s.defs("").empty() && s.defs(LibInfo()).empty(); }},
        {"clearDefs", [](Scene& s) { return s.clearDefs() == 0; }},
        {"parseDefs", [](Scene& s) { return !s.parseDefs("") && !s.loadDefs(""); }},
        {"defineNode", [](Scene& s) { return s.defineNode("thing").isNull(); }},
        {"findDef", [](Scene& s) { return s.findDef("mesh").isNull() && s.findDef(0).isNull(); }},
        {"createNode", [](Scene& s) { return s.createNode("mesh", "m", "").isNull(); }},
        {"convertNode", [](Scene& s) { return s.convertNode(Node(), "mesh").isNull(); }},
        {"cloneNode", [](Scene& s) { return s.cloneNode("m", true, true).isNull(); }},
        {"cloneNodes", [](Scene& s) { return s.cloneNodes({"m"}, false, false).empty(); }},
        {"clearNodes", [](Scene& s) { return s.clearNodes(false, {}) == 0; }},
        {"canRemoveNode", [](Scene& s) { return !s.canRemoveNode(Node()); }},
        {"removeNode", [](Scene& s) { return !s.removeNode(Node()) && !s.removeNode("m"); }},
        {"removeNodes", [](Scene& s) { return s.removeNodes(StringVector{"m"}).empty(); }},
        {"restoreNode", [](Scene& s) { return s.restoreNode("m").isNull(); }},
        {"findNodes", [](Scene& s) { return s.findNodes({"m"}, true, true).empty(); }},
        {"nodeTypes", [](Scene& s) { return s.nodeTypes().empty() && s.nodeNames("m").empty(); }},
        {"nodes", [](Scene& s) { return s.nodes("mesh", false).empty(); }},
        {"pathsTo", [](Scene& s) { return s.pathsTo("m", false).empty(); }},
        {"firstPathTo", [](Scene& s) { return s.firstPathTo("m", false).isNull(); }},
        {"parseInputPath", [](Scene& s) { return s.parseInputPath("m.radius").isNull(); }},
        {"global", [](Scene& s) { return s.global(true).isNull() && s.settings(true).isNull(); }},
        {"ocioConfig", [](Scene& s) { return s.ocioConfig() == "OCIO"; }},
        {"applyOcioConfig",
         [](Scene& s) { return s.applyOcioConfig() == "Cannot apply OCIO config."; }},
        {"colorSpace", [](Scene& s) { return s.colorSpace() == "sRGB"; }},
        {"camera", [](Scene& s) { return s.camera().isNull() && s.solarContext().isNull(); }},
        {"axisSystem", [](Scene& s) { return s.axisSystem() == Mat4::identity(); }},
        {"scale",
         [](Scene& s) {
             // The neutral scale is one on each axis, not zero, so multiplying by it leaves
             // lengths unchanged.
             return s.scale() == Vec3{1, 1, 1};
         }},
        {"allPasses", [](Scene& s) { return s.allPasses().empty() && s.beautyPass().isNull(); }},
        {"stateDependencies", [](Scene& s) { return s.stateDependencies({}, true).empty(); }},
        {"unreferencedNodes", [](Scene& s) { return s.unreferencedNodes({}).empty(); }},
        {"parse", [](Scene& s) { return !s.parse("mesh m {}"); }},
        {"serialize", [](Scene& s) { return noString(s.serialize(true, nullptr)); }},
        {"supportedFileTypes", [](Scene& s) { return s.supportedFileTypes().empty(); }},
        {"canRead", [](Scene& s) { return !s.canRead("x.ksx"); }},
        {"read", [](Scene& s) { return s.read("x.ksx", false, nullptr).isNull(); }},
        {"import", [](Scene& s) { return s.import("x.ksx", nullptr, false).isNull(); }},
        {"write", [](Scene& s) { return !s.write("x.ksx", nullptr); }},
        {"clone", [](Scene& s) { return s.clone().isNull(); }},
        {"applyMacros", [](Scene& s) { return noString(s.applyMacros("$camera.png")); }},
        {"location", [](Scene& s) { return noString(s.location(true)); }},
        {"setLocation", [](Scene& s) { return noString(s.setLocation("/tmp")); }},
        {"outputName", [](Scene& s) { return noString(s.outputName(true)); }},
        {"outputPath", [](Scene& s) { return noString(s.outputPath(Node())); }},
        {"resolveInputPath", [](Scene& s) { return noString(s.resolveInputPath(Node(), true)); }},
        {"numThreads", [=](Scene& s) { return s.numThreads(false) == processors; }},
        {"ksiPath", [](Scene& s) { return noString(s.ksiPath(Node())); }},
        {"canResumeKsi", [](Scene& s) { return !s.canResumeKsi(Node()); }},
        {"htmlHelp", [](Scene& s) { return noString(s.htmlHelp("mesh")); }},
        {"writeHtmlHelp",
         [](Scene& s) {
             // A preset text shows whether either call writes to its error argument. The && runs
             // left to right, so both calls are finished when the text is compared.
             String error("untouched");
             return noString(s.writeHtmlHelp(error, "mesh")) && !s.showHtmlHelp(error, "") &&
                    error == "untouched";
         }},
        {"undoEnabled", [](Scene& s) { return !s.undoEnabled(); }},
        {"undoLimit", [](Scene& s) { return s.undoLimit() == -1; }},
        {"undo", [](Scene& s) { return !s.canUndo() && !s.undo(1) && !s.redo(1); }},
        {"undoList", [](Scene& s) { return s.undoList().empty() && s.redoList().empty(); }},
        {"inUndoGroup",
         [](Scene& s) {
             // Pushing a group on a null handle must be accepted without effect: if it counted the
             // group, inUndoGroup() would turn true.
             s.pushUndoGroup();
             return !s.inUndoGroup();
         }},
        {"eventsEnabled",
         [](Scene& s) {
             // Enabling events has nothing to act on here, so the query must still answer false
             // afterwards.
             s.enableEvents();
             return !s.eventsEnabled();
         }},
        {"inEventGroup",
         [](Scene& s) {
             s.pushEventGroup();
             return !s.inEventGroup();
         }},
        {"isDirty", [](Scene& s) { return !s.isDirty(); }},
        {"missingResources", [](Scene& s) { return s.missingResources(false).empty(); }},
        {"gatherResources", [](Scene& s) { return !s.gatherResources(true); }},
        {"sunPath", [](Scene& s) { return s.sunPath().isNull() && s.cameraPath().isNull(); }},
    };
    ::LogCapture log;
    // Passing nullptr gives a handle without a scene, unlike the default constructor, which the
    // other tests use to get a working scene.
    Scene none(nullptr);
    // All rows share this one handle, so the answers must hold whatever calls the earlier rows
    // have made on it.
    for (const NullAnswer& answer : answers) EXPECT_TRUE(answer.holds(none)) << answer.method;
    // The streamed part is evaluated only when the expectation fails, that is, when there is at
    // least one line, so front() is not reached on an empty list.
    EXPECT_TRUE(log.lines.empty()) << log.lines.front();
}

// Shows that numThreads() reads the settings node the scene state uses, and that its flag switches
// between the threads and iprThreads inputs.
TEST(SceneHandleAudit, ThreadCountFollowsTheCurrentSettingsNode) {
    Scene s;
    ASSERT_TRUE(s.loadDefs("load-core-nodes-only"));
    // A loose settings node made first is not the state's settings.
    Node loose = s.createNode("settings", "loose", "");
    // The value 5 differs from the 3 set below, so reading the wrong settings node would show up
    // in the result.
    ASSERT_TRUE(loose.input("threads").setInt(5));
    Node settings = s.settings(true);
    // Stops here if settings(true) returns the loose node, because the values written next would
    // then overwrite the 5 and the test would prove nothing.
    ASSERT_TRUE(settings && settings != loose);
    ASSERT_TRUE(settings.input("threads").setInt(3));
    ASSERT_TRUE(settings.input("iprThreads").setInt(-1));
    EXPECT_EQ(s.numThreads(false), 3u);
    // The input's -1 is not returned as it is but goes through computeNumThreads(). Comparing with
    // that function instead of a number keeps the test independent of the machine.
    EXPECT_EQ(s.numThreads(true), Scene::computeNumThreads(-1));
}

TEST(SceneHandleAudit, SupportedFileTypesComeFromTheScene) {
    Scene s;
    const StringVector types = s.supportedFileTypes();
    bool ksx = false;
    // The search looks for the extension inside each entry, so it does not depend on the entry's
    // exact form or its place in the list.
    for (uint64_t i = 0; i < types.size(); ++i) ksx = ksx || types[i].contains("ksx");
    EXPECT_TRUE(ksx);
}

// Uses two scenes with the same content, one emptied through handles and the other through names,
// and expects the same returned list and the same remaining nodes from both.
TEST(SceneHandleAudit, RemovingANodeVectorRemovesByTheNodesIds) {
    Scene byHandle;
    Scene byName;
    // The scenes are filled by the same steps in the same order, so any difference later comes
    // from the removal call alone.
    for (Scene* s : {&byHandle, &byName}) {
        ASSERT_TRUE(s->loadDefs("load-core-nodes-only"));
        for (const char* name : {"a", "b", "c"}) ASSERT_TRUE(s->createNode("sphere", name, ""));
    }
    // The null handle in the middle must neither stop the removal nor keep c from being removed.
    const StringVector removed =
        byHandle.removeNodes(NodeVector{byHandle.findNode("a"), Node(), byHandle.findNode("c")});
    // The null handle corresponds to the empty name in the other list, so both calls must treat
    // that entry alike.
    EXPECT_EQ(texts(removed), texts(byName.removeNodes(StringVector{"a", "", "c"})));
    // Without this, two empty lists would satisfy the comparison above even if nothing had been
    // reported as removed.
    EXPECT_FALSE(removed.empty());
    EXPECT_EQ(texts(byHandle.nodeNames("sphere")), texts(byName.nodeNames("sphere")));
    // Equal lists alone could both be wrong, so the survivor is also checked by name: of a, b and
    // c only b is left.
    EXPECT_EQ(texts(byHandle.nodeNames("sphere")), std::vector<std::string>{"b"});
}

TEST(SceneHandleAudit, CameraAndSunPathsAreTheirFirstPaths) {
    Scene s;
    ASSERT_TRUE(s.loadDefs("load-core-nodes-only"));
    Node world = s.world(true);
    Node settings = s.settings(true);
    ASSERT_TRUE(world && settings);
    // A settings node without a camera gives a null path, so the later result must come from the
    // links made below.
    EXPECT_TRUE(s.cameraPath().isNull());
    Node group = s.createNode("xform", "group", "");
    Node cam = s.createNode("camera", "cam", "");
    Node sun = s.createNode("sun", "sun", "");
    // The camera sits two levels below the world, through group, and the sun directly under it, so
    // both a nested and a direct path are covered.
    ASSERT_TRUE(group.parentTo(world) && cam.parentTo(group) && sun.parentTo(world));
    // Being in the hierarchy is not enough: the settings inputs name the nodes whose paths are
    // looked up, so both have to be linked before the queries.
    ASSERT_TRUE(settings.input("camera").setNode(cam));
    ASSERT_TRUE(settings.input("sun").setNode(sun));
    Path camPath = s.cameraPath();
    // A fatal check, because leaf() and path() below are meaningful only on a path that was found.
    ASSERT_FALSE(camPath.isNull());
    EXPECT_EQ(camPath.leaf(), cam);
    EXPECT_EQ(camPath.path(), s.firstPathTo(cam, false).path());
    // The camera comparison looks its node up by handle, this one by name, so both firstPathTo()
    // overloads are used.
    EXPECT_EQ(s.sunPath().path(), s.firstPathTo("sun", false).path());
}

}  // namespace
