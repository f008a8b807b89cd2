// The host classes the stand-in seeds: the scene, shading and render-settings classes that a
// plug-in reads, each with the attributes it reads and their defaults.

#include <algorithm>

#include "scene_state.h"

using namespace rara_host::detail;
using rara_host::ClassAttribute;

namespace {

// One host class as addClass() takes it. Listing kDagNode in fns also brings in the attributes of
// dagAttributes(), so a row names only what the class has beyond those.
struct ClassRow {
    const char* name;
    MFn::Type apiType;
    std::vector<MFn::Type> fns;
    std::vector<ClassAttribute> attributes;
};

// The kind has to be one of the strings makeAttribute() tests for, or the whole class is refused.
// Numbers left out default to 0, and a kind with fewer components ignores the rest: a "double2"
// reads a and b only.
ClassAttribute A(const char* name, const char* kind, double a = 0, double b = 0, double c = 0) {
    ClassAttribute attr;
    attr.name = name;
    attr.kind = kind;
    attr.defaults[0] = a;
    attr.defaults[1] = b;
    attr.defaults[2] = c;
    return attr;
}

// For attributes whose default is a text; makeAttribute() reads it from text and ignores the
// numbers.
ClassAttribute S(const char* name, const char* text) {
    ClassAttribute attr = A(name, "string");
    attr.text = text;
    return attr;
}

constexpr double kInch = 25.4;

/// The attributes every DAG class has.
std::vector<ClassAttribute> dagAttributes() {
    // Objects start visible; the other flags start at 0. addClass() puts these ahead of the
    // class's own attributes.
    return {A("visibility", "bool", 1), A("template", "bool"), A("intermediateObject", "bool"),
            A("drawOverride", "message"), A("instObjGroups", "message[]")};
}

// White colour and intensity 1 for each light, followed by whatever the particular light adds. A
// plain call gives just those two.
std::vector<ClassAttribute> lightAttributes(std::vector<ClassAttribute> more = {}) {
    std::vector<ClassAttribute> out{A("color", "color", 1, 1, 1), A("intensity", "double", 1)};
    out.insert(out.end(), more.begin(), more.end());
    return out;
}

// Built once, on the first call, and handed out by reference. A row with kDagNode must not repeat
// a name from dagAttributes(), since addClass() does not look for duplicates; displayLayer lists
// its own visibility because it is not a DAG class.
const std::vector<ClassRow>& classRows() {
    using namespace MFn;
    // One class per row reads better than the formatter's layout.
    // clang-format off
    static const std::vector<ClassRow> rows = {
        {"transform", kTransform, {kDagNode, kGroup},
         {A("translate", "double3"), A("rotate", "double3"), A("scale", "double3", 1, 1, 1),
          A("rotateOrder", "int")}},
        {"camera", kCamera, {kDagNode},
         {A("focalLength", "double", 35), A("filmFit", "int"), A("orthographic", "bool"),
          A("orthographicWidth", "double", 30),
          A("cameraAperture", "double2", 36 / kInch, 24 / kInch), A("filmOffset", "double2"),
          A("shakeEnabled", "bool"), A("horizontalShake", "double"),
          A("verticalShake", "double"), A("centerOfInterest", "double", 5),
          A("cameraScale", "double", 1), A("renderable", "bool", 1)}},
        {"mesh", kMesh, {kDagNode},
         {A("inMesh", "message"), A("displaySmoothMesh", "int"), A("smoothLevel", "int", 2),
          A("renderSmoothLevel", "int", 2), A("useSmoothPreviewForRender", "bool", 1),
          A("osdVertBoundary", "int", 1), A("osdFvarBoundary", "int", 2),
          A("osdFvarPropagateCorners", "int"), A("osdSmoothTriangles", "int"),
          A("osdCreaseMethod", "int"), S("currentUVSet", "map1"), A("uvSet", "uvSet[]")}},
        {"nurbsSurface", kNurbsSurface, {kDagNode},
         {A("edgeSwap", "bool"), A("smoothEdge", "bool"), A("numberU", "int", 3),
          A("numberV", "int", 3), A("smoothEdgeRatio", "double", 0.99)}},
        {"subdiv", kSubdiv, {kDagNode}, {A("depth", "int"), A("sampleCount", "int", 4)}},
        {"instancer", kInstancer, {kDagNode}, {A("inputHierarchy", "message[]")}},
        {"pointLight", kPointLight, {kDagNode, kLight}, lightAttributes()},
        {"spotLight", kSpotLight, {kDagNode, kLight},
         lightAttributes({A("coneAngle", "double", 0.6981317007977318),
                          A("penumbraAngle", "double"), A("dropoff", "double")})},
        {"areaLight", kAreaLight, {kDagNode, kLight}, lightAttributes()},
        {"directionalLight", kDirectionalLight, {kDagNode, kLight}, lightAttributes()},
        {"polyCube", kPolyCube, {kPolyCreator},
         {A("width", "float", 1), A("height", "float", 1), A("depth", "float", 1),
          A("output", "message")}},
        {"polySphere", kPolySphere, {kPolyCreator},
         {A("radius", "float", 1), A("output", "message")}},
        {"polyCylinder", kPolyCylinder, {kPolyCreator},
         {A("radius", "float", 1), A("height", "float", 2), A("output", "message")}},
        {"polyPlane", kPolyPlane, {kPolyCreator},
         {A("width", "float", 1), A("height", "float", 1), A("output", "message")}},
        {"polyDisc", kPolyDisc, {kPolyCreator}, {A("radius", "float", 1), A("output", "message")}},
        {"lambert", kLambert, {},
         {A("color", "color", 0.5, 0.5, 0.5), A("transparency", "color"),
          A("ambientColor", "color"), A("incandescence", "color"), A("translucence", "double"),
          A("diffuse", "double", 0.8), A("outColor", "color")}},
        {"standardSurface", kStandardSurface, {},
         {A("base", "double", 1), A("baseColor", "color", 0.8, 0.8, 0.8),
          A("diffuseRoughness", "double"), A("specular", "double", 1),
          A("specularColor", "color", 1, 1, 1), A("specularRoughness", "double", 0.2),
          A("transmission", "double"), A("transmissionColor", "color", 1, 1, 1),
          A("transmissionExtraRoughness", "double"), A("subsurfaceColor", "color", 1, 1, 1),
          A("coatColor", "color", 1, 1, 1), A("emission", "double"),
          A("emissionColor", "color", 1, 1, 1), A("outColor", "color")}},
        {"file", kFileTexture, {kTexture2d},
         {S("fileTextureName", ""), A("defaultColor", "color", 0.5, 0.5, 0.5),
          S("colorSpace", "sRGB"), A("uvCoord", "float2"), A("outColor", "color"),
          A("outAlpha", "float")}},
        {"checker", kChecker, {kTexture2d},
         {A("color1", "color", 1, 1, 1), A("color2", "color"), A("invert", "bool"),
          A("uvCoord", "float2"), A("outColor", "color")}},
        {"grid", kGrid, {kTexture2d},
         {A("lineColor", "color", 1, 1, 1), A("fillerColor", "color"),
          A("uWidth", "double", 0.1), A("vWidth", "double", 0.1), A("uvCoord", "float2"),
          A("outColor", "color")}},
        {"place2dTexture", kPlace2dTexture, {},
         {A("coverage", "float2", 1, 1), A("translateFrame", "float2"),
          A("rotateFrame", "double"), A("mirrorU", "bool"), A("mirrorV", "bool"),
          A("wrapU", "bool", 1), A("wrapV", "bool", 1), A("stagger", "bool"),
          A("repeatUV", "float2", 1, 1), A("offset", "float2"), A("rotateUV", "double"),
          A("uvCoord", "float2"), A("outUV", "float2")}},
        {"uvChooser", kUvChooser, {}, {A("uvSets", "string[]"), A("outUv", "float2")}},
        {"shadingEngine", kShadingEngine, {kSet},
         {A("surfaceShader", "color"), A("miMaterialShader", "color"),
          A("dagSetMembers", "message[]")}},
        {"displayLayer", kDisplayLayer, {},
         {A("visibility", "bool", 1), A("displayType", "int"), A("drawInfo", "message")}},
        {"renderGlobals", kRenderGlobals, {}, {A("resolution", "message")}},
        {"resolution", kResolution, {},
         {A("width", "int", 640), A("height", "int", 480),
          A("deviceAspectRatio", "double", 640.0 / 480.0), A("pixelAspect", "double", 1)}},
        {"unitConversion", kUnitConversion, {},
         {A("input", "double"), A("output", "double"), A("conversionFactor", "double", 1)}},
    };
    // clang-format on
    return rows;
}

// Base for the attributes that are not plain numbers. The class tables carry one name per
// attribute, so it serves as both the long and the short name.
std::shared_ptr<AttrEntity> attrEntity(MFn::Type t, AttrKind k, const std::string& name) {
    auto a = std::make_shared<AttrEntity>(t, k);
    a->longName = a->shortName = name;
    a->added = true;
    return a;
}

// A single number, used both for an attribute of its own and for a component of a compound. A bool
// or int default also arrives as a double.
std::shared_ptr<AttrEntity> leaf(const std::string& name, MFnNumericData::Type t, double v) {
    auto a = numericLeaf(name, name, t, v);
    a->added = true;
    return a;
}

// Builds a parent with one child per component, named by a suffix: baseColor gets baseColorR,
// baseColorG and baseColorB, each 0.8, while cameraAperture gets only cameraApertureX and
// cameraApertureY. The count must be 2 or 3, because the type tables hold two entries and are
// indexed with count - 2.
std::shared_ptr<AttrEntity> numericCompound(const ClassAttribute& c, int count, bool isFloat,
                                            bool color) {
    static const MFn::Type kFloatTypes[] = {MFn::kAttribute2Float, MFn::kAttribute3Float};
    static const MFn::Type kDoubleTypes[] = {MFn::kAttribute2Double, MFn::kAttribute3Double};
    static const MFnNumericData::Type kFloatData[] = {MFnNumericData::k2Float,
                                                      MFnNumericData::k3Float};
    static const MFnNumericData::Type kDoubleData[] = {MFnNumericData::k2Double,
                                                       MFnNumericData::k3Double};
    auto a = attrEntity(isFloat ? kFloatTypes[count - 2] : kDoubleTypes[count - 2],
                        AttrKind::Numeric, c.name);
    // The data type must match the attribute type chosen above, so both use the same index: a
    // count of 2 reads entry 0 and a count of 3 reads entry 1.
    a->numericType = isFloat ? kFloatData[count - 2] : kDoubleData[count - 2];
    a->usedAsColor = color;
    a->defaultCount = count;
    const char* suffixes = color ? "RGB" : "XYZ";
    for (int i = 0; i < count; ++i) {
        // The default is stored twice, on the parent and on the child, so both agree from the
        // start.
        a->defaults[i] = c.defaults[i];
        adopt(*a, leaf(c.name + suffixes[i],
                       isFloat ? MFnNumericData::kFloat : MFnNumericData::kDouble, c.defaults[i]));
    }
    return a;
}

// Turns the kind string into an attribute entity, comparing it with one known kind after another.
// A new kind used in the class table needs a branch here.
std::shared_ptr<AttrEntity> makeAttribute(const ClassAttribute& c) {
    const std::string& k = c.kind;
    if (k == "bool") return leaf(c.name, MFnNumericData::kBoolean, c.defaults[0]);
    if (k == "int") return leaf(c.name, MFnNumericData::kInt, c.defaults[0]);
    if (k == "float") return leaf(c.name, MFnNumericData::kFloat, c.defaults[0]);
    if (k == "double") return leaf(c.name, MFnNumericData::kDouble, c.defaults[0]);
    if (k == "float2") return numericCompound(c, 2, true, false);
    if (k == "double2") return numericCompound(c, 2, false, false);
    if (k == "float3") return numericCompound(c, 3, true, false);
    if (k == "double3") return numericCompound(c, 3, false, false);
    // A colour is a float triple with the colour mark set, which also switches the child suffixes
    // from XYZ to RGB. A "float3" differs from it in just those two points.
    if (k == "color") return numericCompound(c, 3, true, true);
    if (k == "string" || k == "string[]") {
        auto a = attrEntity(MFn::kTypedAttribute, AttrKind::Typed, c.name);
        a->dataType = MFnData::kString;
        a->defaultText = c.text;
        // The array form differs from the single one only in this flag; the default text is set
        // for both.
        a->array = k == "string[]";
        return a;
    }
    if (k == "message" || k == "message[]") {
        auto a = attrEntity(MFn::kMessageAttribute, AttrKind::Message, c.name);
        a->array = k == "message[]";
        return a;
    }
    if (k == "uvSet[]") {
        // A mesh's UV sets: elements whose "uvSetName" feeds the nodes that read the set.
        auto a = attrEntity(MFn::kCompoundAttribute, AttrKind::Compound, c.name);
        a->array = true;
        auto name = attrEntity(MFn::kTypedAttribute, AttrKind::Typed, c.name + "Name");
        name->dataType = MFnData::kString;
        adopt(*a, name);
        return a;
    }
    // Null means an unknown kind; addClass() turns it into kInvalidParameter.
    return nullptr;
}

// Makes all attributes before it touches the host, so an unknown kind returns with no class half
// entered. Does not check whether the name is taken; addHostClass() does that for its callers.
MStatus addClass(const std::string& name, MFn::Type apiType, std::vector<MFn::Type> fns,
                 const std::vector<ClassAttribute>& attributes) {
    std::vector<ClassAttribute> all;
    // Read here because fns is moved away further down.
    if (std::find(fns.begin(), fns.end(), MFn::kDagNode) != fns.end()) all = dagAttributes();
    all.insert(all.end(), attributes.begin(), attributes.end());
    std::vector<std::shared_ptr<AttrEntity>> made;
    for (const ClassAttribute& c : all) {
        auto a = makeAttribute(c);
        if (!a) return MS::kInvalidParameter;
        made.push_back(a);
    }
    seedClass(name, apiType, std::move(fns));
    // The entry is dereferenced at once, so seedClass() has to run first. The new attributes go
    // behind any the type already holds, with the DAG ones leading for a DAG class.
    NodeType& t = *host().types[name];
    t.attributes.insert(t.attributes.end(), made.begin(), made.end());
    return MS::kSuccess;
}

}  // namespace

namespace rara_host::detail {

// The status is not looked at: the kinds used in the table are all known to makeAttribute(). A new
// row has to keep to them, or its class will be absent without a message.
void seedSceneClasses() {
    for (const ClassRow& row : classRows())
        addClass(row.name, row.apiType, row.fns, row.attributes);
}

// Kept out of the class table, so seedSceneClasses() alone does not provide this light. It ends up
// with the DAG attributes, then color and intensity, then the three named here.
void seedPhotometricLight() {
    addClass("aiPhotometricLight", MFn::kPhotometricLight, {MFn::kDagNode, MFn::kLight},
             lightAttributes({S("aiFilename", ""), A("aiUseColorTemperature", "bool"),
                              A("aiColorTemperature", "float", 6500)}));
}

// The type is built for this node alone: it is not entered in host().types, so it cannot be found
// there by name, and it gets no attributes here.
std::shared_ptr<NodeEntity> makeSceneRoot(const std::string& name, MFn::Type apiType,
                                          std::vector<MFn::Type> fns) {
    auto t = std::make_shared<NodeType>();
    t->name = name;
    t->hostClass = true;
    t->apiType = apiType;
    t->fns = std::move(fns);
    auto node = std::make_shared<NodeEntity>();
    node->nodeType = t;
    node->name = name;
    // Generated on each call, so two roots made with the same name still have different ids.
    node->uuid = MUuid::generate();
    return node;
}

}  // namespace rara_host::detail

namespace rara_host {

MStatus addHostClass(const std::string& name, MFn::Type apiType, std::vector<MFn::Type> fns,
                     std::vector<ClassAttribute> attributes) {
    requireMainThread("rara_host::addHostClass");
    // A taken name has to be refused here, because addClass() would go on and append its
    // attributes to the type that is entered under that name.
    if (name.empty() || host().types.count(name)) return MS::kInvalidParameter;
    return addClass(name, apiType, std::move(fns), attributes);
}

}  // namespace rara_host
