#pragma once

#include "rara/MDagPath.h"

/// A set of shapes (or some of their faces); shading groups are the renderable sets.
class RARA_API MFnSet : public MFnDependencyNode {
public:
    enum Restriction {
        kNone = 0,
        kVerticesOnly = 1,
        kEdgesOnly = 2,
        kFacetsOnly = 3,
        kEditPointsOnly = 4,
        kRenderableOnly = 5
    };
    MFnSet() = default;
    explicit MFnSet(const MObject& set, MStatus* status = nullptr);
    MFn::Type type() const override { return MFn::kSet; }
    /// kRenderableOnly for a shading group, kNone for other sets.
    Restriction restriction(MStatus* status = nullptr) const;
    /// Whether the path (any of its faces) is a member.
    bool isMember(const MDagPath& path, MStatus* status = nullptr) const;
};

/// The render layer: one default layer holding every node the test did not take out.
class RARA_API MFnRenderLayer : public MFnDependencyNode {
public:
    MFnRenderLayer() = default;
    explicit MFnRenderLayer(const MObject& layer, MStatus* status = nullptr);
    MFn::Type type() const override { return MFn::kRenderLayer; }
    static MObject currentLayer(MStatus* status = nullptr);
    /// False when any node on the path is out of the layer.
    bool inCurrentRenderLayer(const MDagPath& path, MStatus* status = nullptr) const;
    bool inLayer(const MObject& node, MStatus* status = nullptr) const;
};
