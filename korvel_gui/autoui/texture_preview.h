#pragma once

#include <QWidget>
#include <mutex>

#include "hl/hashmap.h"
#include "korvel_gui/windows/observers.h"
#include "korvel_sdk/color_processing.h"
#include "korvel_sdk/input.h"
#include "korvel_sdk/node.h"
#include "korvel_sdk/output.h"
#include "korvel_sdk/scene.h"

class QGridLayout;
class QLabel;
class QScrollArea;

namespace hl::gui {

class AppCtx;
class NumericSlider;

/// A 340 x 340 image of what a texture node gives over texture coordinates ("outColor"; a
/// texform's "outUV" as red and green), with a "Scale" slider for the repeats across it. The
/// image is computed on a private copy of the node and what it depends on, so that readying it
/// never writes to the nodes a render may be copying.
class TexturePreview : public QWidget {
    Q_OBJECT

public:
    static constexpr int kSize = 340;

    TexturePreview(hl::korvel_sdk::Node node, AppCtx* ctx, QWidget* parent);
    ~TexturePreview() override;

    /// Recomputes and shows the image; nothing while the scene is inside an event group. A
    /// failure is logged and the previous image stays.
    void updatePreview();
    /// The slider's handler: the scale becomes the type's remembered one, and the image is
    /// computed again from the same copy.
    void setScale(double value);

    float scale() const { return m_scale; }
    QLabel* imageLabel() const { return m_label; }
    NumericSlider* scaleSlider() const { return m_slider; }
    /// How many images were computed so far.
    int computeCount() const { return m_computeCount; }

private:
    void compute();
    /// The output of the private, readied copy of the node; null when the copy fails. The copy
    /// is brought up to date after a change was told; a new scale reuses it.
    hl::korvel_sdk::Output copyForPreview();
    /// Copies the node and what it depends on into the private scene and readies them; the
    /// node's copy, null when it cannot be made or readied.
    hl::korvel_sdk::Node refreshCopies();
    static void dropStaleConnections(const hl::korvel_sdk::Input& source,
                                     hl::korvel_sdk::Input copy);
    hl::korvel_sdk::impl::ColorProcessorHandle processorFor(const hl::String& space);
    /// Fills the image from the prepared copy's output; false when an evaluation threw.
    bool fillImage(QImage& image, const hl::korvel_sdk::Output& output,
                   const hl::korvel_sdk::impl::ColorProcessor* processor);
    void onNodeChange();
    void onSceneInputChanged(hl::korvel_sdk::Input input);

    bool m_inEventGroup = false;
    hl::korvel_sdk::Node m_node;
    hl::korvel_sdk::Scene m_scene{nullptr};
    hl::korvel_sdk::Output m_output;
    bool m_isTexform = false;
    bool m_isFileTexture = false;
    std::mutex m_mutex;
    hl::ds::HashMap<hl::String, hl::korvel_sdk::impl::ColorProcessorHandle> m_processors;
    AppCtx* m_ctx = nullptr;
    NodeObserver m_nodeObserver;
    SceneObserver m_sceneObserver;
    /// Holds the copies the image is computed from; made on first use.
    hl::korvel_sdk::Scene m_copyScene{nullptr};
    hl::korvel_sdk::Node m_copy;
    bool m_copyStale = true;
    QLabel* m_label = nullptr;
    QScrollArea* m_scrollArea = nullptr;
    QGridLayout* m_grid = nullptr;
    NumericSlider* m_slider = nullptr;
    float m_scale = 1.0f;
    int m_computeCount = 0;
};

}  // namespace hl::gui
