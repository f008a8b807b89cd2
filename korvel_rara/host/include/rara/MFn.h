#pragma once

/// API types. The numbers of the host's own scene types are fixed; the attribute, data and
/// plug-in kinds carry numbers of this layer's own (1000 and up).
namespace MFn {
enum Type {
    kInvalid = 0,
    kBase = 1,
    kDependencyNode = 4,
    kTransform = 110,
    kCamera = 250,
    kNurbsSurface = 294,
    kMesh = 296,
    kShadingEngine = 320,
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
    kPolyCube,
    kPolySphere,
    kPolyCylinder,
    kPolyPlane,
    kPolyDisc,
    kLight,
    kPointLight,
    kSpotLight,
    kAreaLight,
    kDirectionalLight,
    kPhotometricLight,
};
}  // namespace MFn
