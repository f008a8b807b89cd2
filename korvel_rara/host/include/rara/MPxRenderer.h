#pragma once

#include "rara/MMatrix.h"
#include "rara/MObject.h"
#include "rara/MStatus.h"
#include "rara/MString.h"
#include "rara/MTypeId.h"

/// A renderer a plug-in gives the host, which drives it through these operations on its main
/// thread (see rara/renderer_control.h for the order of a material preview). `progress` and
/// `refresh` are the renderer's calls back into the host; they may come from any thread.
class RARA_API MPxRenderer {
public:
    /// What the host asks of a render job.
    struct JobParams {
        int type = 0;
        MString description;
        unsigned int maxThreads = 0;  ///< threads the host lets the job use
        unsigned int maxSamples = 0;
        MUuid baseUuid;
    };

    /// The environment kinds `translateEnvironment` names.
    enum EnvironmentType { kEnvNone = 0, kEnvImage = 1 };

    /// A block of finished pixels: bounds are inclusive, rows counted from the bottom; data
    /// holds (right − left + 1) × (top − bottom + 1) pixels of channels × bytesPerChannel bytes,
    /// bottom row first, and is read during the call only.
    struct RefreshParams {
        unsigned int width = 0, height = 0;
        unsigned int left = 0, right = 0, bottom = 0, top = 0;
        unsigned int channels = 0, bytesPerChannel = 0;
        const void* data = nullptr;
    };

    MPxRenderer();
    virtual ~MPxRenderer();
    MPxRenderer(const MPxRenderer&) = delete;
    MPxRenderer& operator=(const MPxRenderer&) = delete;

    virtual MStatus startAsync(const JobParams& params) = 0;
    virtual MStatus stopAsync() = 0;
    virtual bool isRunningAsync() = 0;
    virtual MStatus beginSceneUpdate() = 0;
    virtual MStatus translateMesh(const MUuid& id, const MObject& node) = 0;
    virtual MStatus translateLightSource(const MUuid& id, const MObject& node) = 0;
    virtual MStatus translateCamera(const MUuid& id, const MObject& node) = 0;
    virtual MStatus translateEnvironment(const MUuid& id, EnvironmentType type) = 0;
    /// The transform id, the id of the child it places and the transform's matrix.
    virtual MStatus translateTransform(const MUuid& id, const MUuid& childId,
                                       const MMatrix& matrix) = 0;
    virtual MStatus translateShader(const MUuid& id, const MObject& node) = 0;
    virtual MStatus setProperty(const MUuid& id, const MString& name, const MString& value) = 0;
    virtual MStatus setProperty(const MUuid& id, const MString& name, float value) = 0;
    virtual MStatus setProperty(const MUuid& id, const MString& name, int value) = 0;
    virtual MStatus setProperty(const MUuid& id, const MString& name, bool value) = 0;
    /// Assigns the shading node with shaderId to the object with id.
    virtual MStatus setShader(const MUuid& id, const MUuid& shaderId) = 0;
    virtual MStatus setResolution(unsigned int width, unsigned int height) = 0;
    virtual MStatus endSceneUpdate() = 0;
    virtual MStatus destroyScene() = 0;
    virtual bool isSafeToUnload() = 0;

    /// Tells the host how far the job is (a negative value ends its display). Any thread.
    MStatus progress(const MString& description, float value);
    /// Hands the host new pixels (four float channels only). Any thread; kInvalidParameter for
    /// bounds outside the image or a missing array.
    MStatus refresh(const RefreshParams& params);
};
