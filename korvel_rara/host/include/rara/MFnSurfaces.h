#pragma once

#include "rara/MDagPath.h"

/// Tessellation settings; every setter call is kept in order, and a tessellation journals them.
class RARA_API MTesselationParams {
public:
    enum OutputType { kTriangles = 0, kQuads = 1 };
    enum FormatType { kStandardFitFormat = 1, kGeneralFormat = 2 };
    explicit MTesselationParams(int format = kStandardFitFormat, int output = kTriangles);
    MStatus setOutputType(int type);
    MStatus setFormatType(int type);
    MStatus setUIsoparmType(int type);
    MStatus setVIsoparmType(int type);
    MStatus setUNumber(int number);
    MStatus setVNumber(int number);
    MStatus setSubdivisionFlag(int flag, bool value);
    MStatus setEdgeSmoothFactor(double factor);
    /// "MTesselationParams(1, 0)", then one entry per setter call, such as "setUNumber 3".
    const std::vector<std::string>& calls() const { return calls_; }

private:
    MStatus note(const std::string& call);
    std::vector<std::string> calls_;
};

/// A NURBS surface; its tessellation is the mesh the test gave it (rara_host::setMesh).
class RARA_API MFnNurbsSurface : public MFnDagNode {
public:
    MFnNurbsSurface() = default;
    explicit MFnNurbsSurface(const MObject& surface, MStatus* status = nullptr);
    explicit MFnNurbsSurface(const MDagPath& path, MStatus* status = nullptr);
    MFn::Type type() const override { return MFn::kNurbsSurface; }
    MObject tesselate(const MTesselationParams& params = MTesselationParams(),
                      const MObject& parentOrOwner = MObject::kNullObj, MStatus* status = nullptr);
};

/// A subdivision surface; its tessellation is the mesh the test gave it.
class RARA_API MFnSubd : public MFnDagNode {
public:
    MFnSubd() = default;
    explicit MFnSubd(const MObject& surface, MStatus* status = nullptr);
    explicit MFnSubd(const MDagPath& path, MStatus* status = nullptr);
    MFn::Type type() const override { return MFn::kSubdiv; }
    MObject tesselate(bool uniform, int depth, int sampleCount,
                      const MObject& parentOrOwner = MObject::kNullObj, MStatus* status = nullptr);
};

using MMatrixArray = MValueArray<MMatrix>;

/// A particle instancer; its arrays are the ones the test gave it (rara_host::setInstancer).
class RARA_API MFnInstancer : public MFnDagNode {
public:
    MFnInstancer() = default;
    explicit MFnInstancer(const MObject& instancer, MStatus* status = nullptr);
    explicit MFnInstancer(const MDagPath& path, MStatus* status = nullptr);
    MFn::Type type() const override { return MFn::kInstancer; }
    int particleCount(MStatus* status = nullptr) const;
    MStatus allInstances(MDagPathArray& paths, MMatrixArray& matrices,
                         MIntArray& particlePathStartIndices, MIntArray& pathIndices) const;
};

/// A camera, read from its plugs ("focalLength", "filmFit", "orthographic").
class RARA_API MFnCamera : public MFnDagNode {
public:
    enum FilmFit {
        kFillFilmFit = 0,
        kHorizontalFilmFit = 1,
        kVerticalFilmFit = 2,
        kOverscanFilmFit = 3,
        kInvalid = 4
    };
    MFnCamera() = default;
    explicit MFnCamera(const MObject& camera, MStatus* status = nullptr);
    explicit MFnCamera(const MDagPath& path, MStatus* status = nullptr);
    MFn::Type type() const override { return MFn::kCamera; }
    double focalLength(MStatus* status = nullptr) const;
    FilmFit filmFit(MStatus* status = nullptr) const;
    bool isOrtho(MStatus* status = nullptr) const;
};
