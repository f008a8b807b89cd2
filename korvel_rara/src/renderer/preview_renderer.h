#pragma once

#include <mutex>

#include "exporter/exporter.h"
#include "korvel_sdk/engine.h"
#include "rara/MPxRenderer.h"
#include "renderer/active_preview.h"

namespace hl::korvel_rara {

/// Rara's material preview: its own engine and exporter, filled from the preview scene Rara
/// describes and rendered interactively; each image goes back to Rara from the engine's image
/// thread. Rara's edits reach the preview that started last through the forwarding functions.
class PreviewRenderer : public MPxRenderer,
                        public hl::korvel_sdk::EngineObserver,
                        public PreviewTarget {
public:
    PreviewRenderer() = default;
    /// Unsubscribes before it aborts, so no image arrives once destruction began.
    ~PreviewRenderer() override;

    /// A new preview; watched Rara nodes get their attribute callbacks.
    static MPxRenderer* creator();

    MStatus startAsync(const JobParams& params) override;
    MStatus stopAsync() override;
    bool isRunningAsync() override;
    MStatus beginSceneUpdate() override;
    MStatus translateMesh(const MUuid& id, const MObject& node) override;
    MStatus translateLightSource(const MUuid& id, const MObject& node) override;
    MStatus translateCamera(const MUuid& id, const MObject& node) override;
    MStatus translateEnvironment(const MUuid& id, EnvironmentType type) override;
    MStatus translateTransform(const MUuid& id, const MUuid& childId,
                               const MMatrix& matrix) override;
    MStatus translateShader(const MUuid& id, const MObject& node) override;
    /// Only "imageFile" is acted on: the image dome's file, else the colour dome.
    MStatus setProperty(const MUuid& id, const MString& name, const MString& value) override;
    MStatus setProperty(const MUuid& id, const MString& name, float value) override;
    MStatus setProperty(const MUuid& id, const MString& name, int value) override;
    MStatus setProperty(const MUuid& id, const MString& name, bool value) override;
    MStatus setShader(const MUuid& id, const MUuid& shaderId) override;
    MStatus setResolution(unsigned int width, unsigned int height) override;
    MStatus endSceneUpdate() override;
    MStatus destroyScene() override;
    bool isSafeToUnload() override;

    /// Engine image thread: reports progress and hands Rara the image flipped, alpha 1.
    void onImage(hl::String pass, hl::korvel_sdk::Image image) override;

    void attributeChanged(const PlugChange& change) override;
    void connectionMade(const PlugChange& change) override;
    void connectionBroken(const PlugChange& change) override;
    void shadingGroupChanged(const MObjectHandle& group) override;

    /// Sets the engine scene up once until the next resetScene.
    void initScene();
    /// Unsubscribes, aborts and empties the engine; clears the active preview.
    void resetScene();
    /// Every xform of the preview scene inherits its visibility.
    void inheritVisibility();

    static MObjectHandle nodeFromUuid(const MUuid& id);
    static bool optionVarExists(const MString& name);

    hl::korvel_sdk::Engine engine;
    Exporter exporter;
    JobParams job;
    /// Grows by 0.01 per image; guarded by imageMutex.
    double previewProgress = 0;
    std::mutex imageMutex;
    MObjectHandle shader;
    MUuid cameraId;
    bool initialised = false;
};

}  // namespace hl::korvel_rara
