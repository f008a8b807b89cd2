#pragma once

#include <cstdint>

#include "hl/string.h"
#include "hl/vector.h"
#include "rara/MDagPath.h"
#include "rara/MFnDependencyNode.h"
#include "rara/MObject.h"
#include "rara/MPlug.h"
#include "rara/MString.h"

namespace hl::korvel_rara {

/// One row of the light table.
struct LightTypeRow {
    MObjectHandle node;
    hl::String raraType;
    int32_t filter = 0;
};

/// One row of the primitive table, and what findPrimitiveCreator finds.
struct PrimitiveCreator {
    MObjectHandle node;
    hl::String engineType;
    hl::String raraType;
    int32_t filter = 0;
};

template <class Row>
struct RowTable {
    const Row* rows;
    int count;
};

/// The plug's partial name with long attribute names, without node name or indices.
hl::String plugName(MPlug plug);
/// For a transform with "dir", "file" and "ext", the file they name.
bool getTransformFile(MObjectHandle node, hl::String& path);
/// The camera to render: the script layer's render camera, else the active view's.
MDagPath renderCamera(bool skipMel);
/// The resolution settings node of the render globals.
MStatus resolutionNode(MFnDependencyNode& node);
/// The render size, scaled by the Render View's test resolution.
MStatus renderResolution(int& width, int& height);
/// The valid node has every attribute of the list (an empty list: true).
bool hasAllAttributes(MObjectHandle node, const hl::ds::Vector<MString>& names);
bool isInteractive();

bool isAreaLight(MObjectHandle node);
bool isArnoldAreaLight(MObjectHandle node);
bool isArnoldMeshLight(MObjectHandle node);
bool isPhotometricLight(MObjectHandle node);
bool isArnoldLight(MObjectHandle node);
bool isIesLight(MObjectHandle node);
bool isDirectionalLight(MObjectHandle node);
bool isPointLight(MObjectHandle node);
bool isSpotLight(MObjectHandle node);
/// The lights the exporter supports; mesh lights are not among them.
bool isLight(MObjectHandle node);
bool isRaraLightNode(MObjectHandle node);
bool isKorvelNode(MObjectHandle node);
bool isGeometryShape(MDagPath path);
bool isIntermediateObject(MObjectHandle node);
bool isRaraPrimitive(MObjectHandle node);

bool hasLambertAttributes(MObjectHandle node);
bool hasStandardSurfaceAttributes(MObjectHandle node);
bool hasKAttributes(MObjectHandle node);
bool isRaraChecker(MObjectHandle node);
bool isRaraFileTexture(MObjectHandle node);
bool isRaraGrid(MObjectHandle node);
bool isRaraPlace2dTexture(MObjectHandle node);
bool isRaraMaterial(MObjectHandle node);

bool isLayerVisible(MObjectHandle node);
bool isVisible(MDagPath path);
bool isNodeVisible(MObjectHandle node);

/// Frames per second of Rara's time unit (24 when it cannot be told).
double timeUnitFps();
/// Metres per Rara length unit (0.01 when it cannot be told).
double linearUnitScale();
hl::String nodeTypeName(MObjectHandle node);
/// The type of the node of that name, else of the node class of that name.
hl::String raraTypeName(const hl::String& name);
/// Rara's colour-management configuration file; with load, also made the one in use.
hl::String cmConfigFilePath(bool load);

RowTable<LightTypeRow> raraLightType();
RowTable<PrimitiveCreator> raraPrimitiveType();

}  // namespace hl::korvel_rara
