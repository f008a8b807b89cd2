/*
 * Answers questions about the open scene: what kind a node is, whether it is visible, which camera
 * and resolution to render with, and which units are in use. Node kinds are judged in three ways:
 * by API type, by exact type name, or by the attributes a node carries. Session settings come from
 * Rara commands, and most of those queries fall back to a fixed value when the command fails. The
 * file and graph_lookups call each other: that one uses the type tests and tables here, and this
 * one uses its node lookup by name.
 */
#include "util/scene_queries.h"

#include <cmath>
#include <cstring>

#include "hl/fs.h"
#include "hl/log.h"
#include "hl/path.h"
#include "korvel_sdk/color_config.h"
#include "node_info.h"
#include "rara/M3dView.h"
#include "rara/MGlobal.h"
#include "rara/MNodeClass.h"
#include "util/graph_lookups.h"
#include "util/plug_readers.h"

namespace hl::korvel_rara {

namespace {

bool hasFn(const MObjectHandle& node, MFn::Type type) {
    return node.isValid() && node.object().hasFn(type);
}

// Asks for the exact API type, while hasFn also accepts types that are compatible with the one
// given.
bool apiTypeIs(const MObjectHandle& node, MFn::Type type) {
    return node.isAlive() && node.object().apiType() == type;
}

bool typeNameIs(const MObjectHandle& node, const char* name) {
    return node.isValid() && nodeTypeName(node) == name;
}

// The array size is deduced, so a caller's name list can grow or shrink without a count to
// maintain.
template <size_t N>
bool hasAll(const MObjectHandle& node, const char* const (&names)[N]) {
    hl::ds::Vector<MString> list;
    for (const char* name : names) list.push_back(MString(name));
    return hasAllAttributes(node, list);
}

// Compares exact type names, so a type that is merely derived from one in the table is not found.
template <class Row>
bool typeInTable(const MObjectHandle& node, RowTable<Row> table) {
    if (!node.isValid()) return false;
    const hl::String type = nodeTypeName(node);
    for (int i = 0; i < table.count; ++i)
        if (table.rows[i].raraType == type) return true;
    return false;
}

}  // namespace

hl::String plugName(MPlug plug) {
    return hl::String(plug.partialName(false, false, false, false, false, true).asUTF8());
}

bool getTransformFile(MObjectHandle node, hl::String& path) {
    // Cleared first, so each false return leaves an empty path.
    path = hl::String();
    if (!hasFn(node, MFn::kTransform)) return false;
    MFnDependencyNode fn(node.object());
    const hl::String dir = getStringAttr(fn, "dir", hl::String());
    const hl::String file = getStringAttr(fn, "file", hl::String());
    hl::String ext = getStringAttr(fn, "ext", hl::String());
    // All three parts are required. The file itself is not looked for, so true means only that a
    // path could be built.
    if (dir.isEmpty() || file.isEmpty() || ext.isEmpty()) return false;
    // The dot is optional in the attribute: "abc" and ".abc" both turn the file "car" into
    // "car.abc".
    if (!ext.startsWith(".", false)) ext = hl::String(".") + ext;
    path = hl::Path::join(dir, file + ext);
    return true;
}

// Tries the camera named by the script command first, unless skipMel is set. If the command fails,
// gives no name or names no camera in the scene, the camera of the active view is used. An invalid
// path means that neither was found.
MDagPath renderCamera(bool skipMel) {
    if (!skipMel) {
        MStatus status;
        const MString name = MGlobal::executeCommandStringResult("korvelGetCurrentRenderCamera",
                                                                 false, false, &status);
        if (status && name.length() > 0) {
            for (MItDag it(MItDag::kDepthFirst, MFn::kCamera); !it.isDone(); it.next()) {
                MDagPath path;
                if (!it.getPath(path)) continue;
                if (MFnDependencyNode(path.node()).name() == name) return path;
                // The name may be that of the camera shape or of the transform above it. The
                // parent is taken on a copy because pop shortens the path it is called on, and the
                // full camera path must be returned.
                MDagPath parent = path;
                if (parent.pop(1) && parent.length() > 0 &&
                    MFnDependencyNode(parent.node()).name() == name)
                    return path;
            }
        }
    }
    MStatus status;
    M3dView view = M3dView::active3dView(&status);
    if (!status) {
        // The warning is limited to interactive sessions, as a session without a user interface
        // may have no view at all.
        if (isInteractive()) hl::logWarning("Failed to get active 3D view.");
        return MDagPath();
    }
    MDagPath camera;
    if (view.getCamera(camera)) return camera;
    if (isInteractive()) hl::logWarning("Failed to get active 3D view camera.");
    return MDagPath();
}

// Takes two steps: the default render globals are found by name, then the node feeding their
// "resolution" plug is attached to the caller's function set. Each failure found here logs its own
// message, so the caller only has to pass the status on.
MStatus resolutionNode(MFnDependencyNode& node) {
    MSelectionList list;
    list.add("defaultRenderGlobals");
    MObject globals;
    // The result of add is not looked at; an empty list shows that the name was not found.
    if (list.length() == 0 || !list.getDependNode(0, globals)) {
        hl::logError("Unable to find default render globals node.");
        return MS::kFailure;
    }
    MStatus status;
    const MPlug plug = MFnDependencyNode(globals).findPlug("resolution", true, &status);
    if (!status || plug.isNull()) {
        hl::logError("Unable to find resolution plug on default render globals.");
        return MS::kFailure;
    }
    MPlugArray sources;
    plug.connectedTo(sources, true, false);
    if (sources.length() == 0) {
        hl::logError(
            "Unable to find resolution settings node connected to default render globals.");
        return MS::kFailure;
    }
    const MObject settings = sources[0].node(&status);
    if (!status || settings.isNull()) {
        hl::logError("Unable to find resolution settings node.");
        return MS::kFailure;
    }
    return node.setObject(settings);
}

// The outputs are written only at the end, so a failure leaves the caller's width and height
// alone.
MStatus renderResolution(int& width, int& height) {
    MFnDependencyNode settings;
    const MStatus found = resolutionNode(settings);
    if (!found) return found;
    // These sizes remain for whichever attribute cannot be read, each on its own.
    int w = 640, h = 480;
    getPlugValue(settings, "width", w);
    getPlugValue(settings, "height", h);
    int test = 0;
    // The range check also protects the array index below: 2 maps to the first scale and 8 to the
    // last. A failed command or another value leaves the size unscaled.
    if (MGlobal::executeCommand("optionVar -query renderViewTestResolution;", test, false, false) &&
        test >= 2 && test <= 8) {
        static const double kScales[] = {0.1, 0.25, 0.5, 0.75, 1.1, 1.25, 1.5};
        const double scale = kScales[test - 2];
        // With a test value of 4 the scale is 0.5, and 640 by 480 becomes 320 by 240. Rounding
        // matters because the cast alone would cut off the fraction.
        w = static_cast<int>(std::round(w * scale));
        h = static_cast<int>(std::round(h * scale));
    }
    width = w;
    height = h;
    return MS::kSuccess;
}

// An empty list of names gives true for a valid node.
bool hasAllAttributes(MObjectHandle node, const hl::ds::Vector<MString>& names) {
    if (!node.isValid() || node.object().isNull()) return false;
    const MFnDependencyNode fn(node.object());
    for (const MString& name : names)
        if (!fn.hasAttribute(name)) return false;
    return true;
}

bool isInteractive() { return MGlobal::raraState() == MGlobal::kInteractive; }

bool isArnoldAreaLight(MObjectHandle node) { return typeNameIs(node, "aiAreaLight"); }
bool isArnoldMeshLight(MObjectHandle node) { return typeNameIs(node, "aiMeshLight"); }
bool isPhotometricLight(MObjectHandle node) { return typeNameIs(node, "aiPhotometricLight"); }
bool isAreaLight(MObjectHandle node) {
    return hasFn(node, MFn::kAreaLight) || isArnoldAreaLight(node);
}
// Wider than isLight for one type: aiMeshLight is accepted here but not there.
bool isArnoldLight(MObjectHandle node) {
    return isArnoldAreaLight(node) || isPhotometricLight(node) || isArnoldMeshLight(node);
}
bool isIesLight(MObjectHandle node) { return typeNameIs(node, "korvelIesLight"); }
bool isDirectionalLight(MObjectHandle node) { return hasFn(node, MFn::kDirectionalLight); }
bool isPointLight(MObjectHandle node) { return hasFn(node, MFn::kPointLight); }
bool isSpotLight(MObjectHandle node) { return hasFn(node, MFn::kSpotLight); }
// An aiAreaLight is covered through isAreaLight, and an aiPhotometricLight by its own test.
bool isLight(MObjectHandle node) {
    return isAreaLight(node) || isPointLight(node) || isSpotLight(node) ||
           isDirectionalLight(node) || isPhotometricLight(node);
}

bool isRaraLightNode(MObjectHandle node) { return typeInTable(node, raraLightType()); }

bool isRaraPrimitive(MObjectHandle node) { return typeInTable(node, raraPrimitiveType()); }

// The registry decides, not the "korvel" prefix, so a node whose type is not registered gives
// false whatever its name.
bool isKorvelNode(MObjectHandle node) {
    if (!node.isValid()) return false;
    return nodes::findNodeInfo(nodes::nodeInfos(), MString(nodeTypeName(node).buf())) != nullptr;
}

// Looks at the kind of shape only; hidden and intermediate shapes pass too, and isVisible is the
// test for those.
bool isGeometryShape(MDagPath path) {
    return path.isValid() &&
           (path.hasFn(MFn::kMesh) || path.hasFn(MFn::kSubdiv) || path.hasFn(MFn::kNurbsSurface));
}

// The DAG test must come first, because the flag is read through a DAG function set.
bool isIntermediateObject(MObjectHandle node) {
    return hasFn(node, MFn::kDagNode) && MFnDagNode(node.object()).isIntermediateObject();
}

// Judges by attributes and not by type, so a shader from another plug-in with the same five
// attributes is accepted as well.
bool hasLambertAttributes(MObjectHandle node) {
    static const char* const kNames[] = {"color", "transparency", "ambientColor", "incandescence",
                                         "diffuse"};
    return hasAll(node, kNames);
}

bool hasStandardSurfaceAttributes(MObjectHandle node) {
    static const char* const kNames[] = {"baseColor", "diffuseRoughness", "specularColor",
                                         "transmissionColor", "subsurfaceColor"};
    return hasAll(node, kNames);
}

bool hasKAttributes(MObjectHandle node) {
    static const char* const kNames[] = {"Kd", "Ks", "Kr", "Kt"};
    return hasAll(node, kNames);
}

// The API type settles it at once. Otherwise a node carrying the same attributes counts, unless it
// is one of the plug-in's own types, which could share these names. The file texture, grid and
// placement tests below work the same way.
bool isRaraChecker(MObjectHandle node) {
    static const char* const kNames[] = {"color1", "color2", "invert"};
    if (!node.isAlive()) return false;
    return apiTypeIs(node, MFn::kChecker) || (!isKorvelNode(node) && hasAll(node, kNames));
}

bool isRaraFileTexture(MObjectHandle node) {
    static const char* const kNames[] = {"fileTexture"};
    if (!node.isAlive()) return false;
    return apiTypeIs(node, MFn::kFileTexture) || (!isKorvelNode(node) && hasAll(node, kNames));
}

bool isRaraGrid(MObjectHandle node) {
    static const char* const kNames[] = {"lineColor", "fillerColor", "uWidth", "vWidth"};
    if (!node.isAlive()) return false;
    return apiTypeIs(node, MFn::kGrid) || (!isKorvelNode(node) && hasAll(node, kNames));
}

bool isRaraPlace2dTexture(MObjectHandle node) {
    static const char* const kNames[] = {"mirrorU", "mirrorV", "wrapU",  "wrapV",
                                         "stagger", "repeat",  "offset", "rotate"};
    if (!node.isAlive()) return false;
    return apiTypeIs(node, MFn::kPlace2dTexture) || (!isKorvelNode(node) && hasAll(node, kNames));
}

// Covers more than surface shaders: the four texture and placement kinds count too. The first
// three tests do not exclude the plug-in's own nodes, so one with matching attributes is also
// accepted.
bool isRaraMaterial(MObjectHandle node) {
    return hasLambertAttributes(node) || hasStandardSurfaceAttributes(node) ||
           hasKAttributes(node) || isRaraGrid(node) || isRaraChecker(node) ||
           isRaraFileTexture(node) || isRaraPlace2dTexture(node);
}

bool isLayerVisible(MObjectHandle node) {
    if (!node.isValid()) return false;
    MStatus status;
    const MPlug drawOverride =
        MFnDependencyNode(node.object()).findPlug("drawOverride", true, &status);
    // A node without a "drawOverride" attribute, or with nothing connected to it, belongs to no
    // layer here and counts as visible.
    if (!status || drawOverride.isNull()) return true;
    MPlugArray sources;
    drawOverride.connectedTo(sources, true, false);
    if (sources.length() == 0) return true;
    MFnDependencyNode layer(sources[0].node());
    // The starting values mean visible, so a layer attribute that cannot be read does not hide the
    // node.
    bool visible = true;
    int displayType = 0;
    getPlugValue(layer, "visibility", visible);
    getPlugValue(layer, "displayType", displayType);
    // A displayType of 1 hides the node even when the layer's visibility is on.
    return visible && displayType != 1;
}

bool isNodeVisible(MObjectHandle node) {
    if (!node.isValid()) return false;
    MFnDependencyNode fn(node.object());
    // A node that lacks either attribute keeps these values and is not hidden by it.
    bool visible = true, templated = false;
    getPlugValue(fn, "visibility", visible);
    getPlugValue(fn, "template", templated);
    if (!visible || templated) return false;
    return isLayerVisible(node);
}

// Tests the node at the end of the path. Intermediate objects are refused before their visibility
// attributes are read.
bool isVisible(MDagPath path) {
    if (!path.isValid()) return false;
    const MObjectHandle node(path.node());
    if (isIntermediateObject(node)) return false;
    return isNodeVisible(node);
}

double timeUnitFps() {
    MString unit;
    if (!MGlobal::executeCommand("currentUnit -query -time -fullName", unit, false, false)) {
        hl::logError("Rara currentUnit -query -time command failed, returning film (i.e 24 fps).");
        // Continues with the table below, where "film" gives 24.
        unit = "film";
    }
    static const struct {
        const char* name;
        double fps;
    } kUnits[] = {{"game", 15},      {"film", 24}, {"pal", 25},       {"ntsc", 30},
                  {"show", 48},      {"palf", 50}, {"ntscf", 60},     {"hour", 1.0 / 3600},
                  {"min", 1.0 / 60}, {"sec", 1},   {"millisec", 1000}};
    // Named units are matched first and exactly. Only names that are not in the table reach the
    // digit loop below, where "120fps" builds up 1, 12, 120.
    for (const auto& u : kUnits)
        if (unit == u.name) return u.fps;
    // Custom rates read their leading digits only ("23.976fps" gives 23).
    double leading = 0;
    for (const char* c = unit.asUTF8(); *c >= '0' && *c <= '9'; ++c)
        leading = leading * 10 + (*c - '0');
    // Zero means that the name had no usable leading number, so a rate of 0 is never returned.
    if (leading > 0) return leading;
    hl::logError(
        "Rara returned an unexpected currentUnit -time (%s), falling back to film (i.e. 24 fps).",
        unit.asUTF8());
    return 24;
}

// The result is in metres per scene unit: with "inch", a length of 10 units is 0.254 metres. Both
// fallbacks return the centimetre value, 0.01.
double linearUnitScale() {
    MString unit;
    if (!MGlobal::executeCommand("currentUnit -query -linear -fullName", unit, false, false)) {
        hl::logError("Rara currentUnit -query -linear command failed, returning centimeters.");
        return 0.01;
    }
    static const struct {
        const char* shortName;
        const char* fullName;
        double metres;
    } kUnits[] = {{"mm", "millimeter", 0.001}, {"cm", "centimeter", 0.01}, {"m", "meter", 1.0},
                  {"km", "kilometer", 1000.0}, {"in", "inch", 0.0254},     {"ft", "foot", 0.3048},
                  {"yd", "yard", 0.9144},      {"mi", "mile", 1609.34}};
    // Short and full names are both accepted, so the result does not depend on which form the
    // command returns.
    for (const auto& u : kUnits)
        if (unit == u.shortName || unit == u.fullName) return u.metres;
    hl::logError(
        "Rara returned an unexpected currentUnit -linear (%s), falling back to centimeters.",
        unit.asUTF8());
    return 0.01;
}

hl::String nodeTypeName(MObjectHandle node) {
    if (!node.isValid()) return hl::String();
    return hl::String(MFnDependencyNode(node.object()).typeName().asUTF8());
}

// The text is taken as a node name first and as a type name only when no such node exists. A node
// that has the same name as a type therefore gives its own type.
hl::String raraTypeName(const hl::String& name) {
    const MObjectHandle node = nodeByName(name);
    if (node.isValid()) return nodeTypeName(node);
    const MString type = MNodeClass(MString(name.buf())).typeName();
    return hl::String(type.asUTF8());
}

hl::String cmConfigFilePath(bool load) {
    MStringArray result;
    if (!MGlobal::executeCommand("colorManagementPrefs -query -configFilePath", result, false,
                                 false) ||
        result.length() == 0)
        return hl::String();
    hl::String path = hl::String(result[0].asUTF8()).trim(true, true);
    const char* kResources = "<RARA_RESOURCES>";
    // The placeholder is resolved only when the path is not already a file.
    // "<RARA_RESOURCES>/ocio/a.ocio" loses the placeholder and the slash after it, then is joined
    // to the resources folder beside the program's own directory.
    if (!hl::Path::isFile(path, true) && path.startsWith(kResources, false)) {
        const hl::String rest =
            path.replace(hl::String(kResources), hl::String()).trimCharsStart("/\\");
        const hl::String resources =
            hl::Path::canonical(hl::Path::join(hl::fs::exeDir(), "../resources"));
        const hl::String resolved = hl::Path::canonical(hl::Path::join(resources, rest));
        // If the resolved file does not exist, the path keeps its placeholder and is returned that
        // way, so a caller cannot take a non-empty result as an existing file.
        if (hl::Path::isFile(resolved, true)) path = resolved;
    }
    // The existence check is repeated because the path may have changed above. Loading is a side
    // effect; a caller that only wants the path passes false.
    if (load && hl::Path::isFile(path, true)) hl::korvel_sdk::ColorConfig::loadOcioConfig(path);
    return path;
}

RowTable<LightTypeRow> raraLightType() {
    // Static because the returned table points at these rows, which must outlive the call.
    static const LightTypeRow kRows[] = {
        {MObjectHandle(), "pointLight", 309},       {MObjectHandle(), "spotLight", 310},
        {MObjectHandle(), "areaLight", 305},        {MObjectHandle(), "directionalLight", 308},
        {MObjectHandle(), "aiPhotometricLight", 0},
    };
    // The count is written by hand and must follow the number of rows; typeInTable reads exactly
    // that many.
    return {kRows, 5};
}

RowTable<PrimitiveCreator> raraPrimitiveType() {
    // findPrimitiveCreator tries the rows from top to bottom and compares the "poly" names with
    // node types. Reordering them changes which creator is found when a mesh has several upstream.
    static const PrimitiveCreator kRows[] = {
        {MObjectHandle(), "plane", "polyPlane", 440},
        {MObjectHandle(), "sphere", "polySphere", 441},
        {MObjectHandle(), "disk", "polyDisc", 0},
        {MObjectHandle(), "cylinder", "polyCylinder", 439},
        {MObjectHandle(), "box", "polyCube", 438},
    };
    return {kRows, 5};
}

}  // namespace hl::korvel_rara
