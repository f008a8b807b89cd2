#pragma once

/// API types. The numbers of the host's own scene types are fixed (callers compare them as
/// numbers); the attribute, data, plug-in and the other scene kinds carry numbers of this
/// layer's own (1000 and up).
namespace MFn {
enum Type {
    kInvalid = 0,
    kBase = 1,
    kDependencyNode = 4,
    kDagNode = 107,
    kTransform = 110,
    kGroup = 111,  // every transform also has it: any transform may group others
    kCamera = 250,
    kNurbsSurface = 294,
    kMesh = 296,
    kLight = 302,
    kAreaLight = 305,
    kDirectionalLight = 308,
    kPointLight = 309,
    kSpotLight = 310,
    kShadingEngine = 320,
    kLambert = 386,
    kPolyCube = 438,
    kPolyCylinder = 439,
    kPolyPlane = 440,
    kPolySphere = 441,
    kPlace2dTexture = 457,
    kTexture2d = 496,
    kChecker = 498,
    kFileTexture = 500,
    kGrid = 502,
    kUnitConversion = 529,
    kSubdiv = 685,
    kInstancer = 763,

    kAttribute = 1000,
    kNumericAttribute,
    kAttribute2Short,
    kAttribute2Int,
    kAttribute2Float,
    kAttribute2Double,
    kAttribute3Short,
    kAttribute3Int,
    kAttribute3Float,
    kAttribute3Double,
    kAttribute4Double,
    kTypedAttribute,
    kMessageAttribute,
    kCompoundAttribute,
    kLightDataAttribute,

    kData = 1100,
    kNumericData,
    kStringData,

    kPlugin = 1200,
    kPluginDependNode,
    kPolyCreator,
    kPolyDisc,
    kPhotometricLight,

    kWorld = 1300,
    kMeshData,
    kMeshGeom,
    kSet,
    kRenderLayer,
    kDisplayLayer,
    kRenderGlobals,
    kResolution,
    kStandardSurface,
    kUvChooser,
};
}  // namespace MFn
