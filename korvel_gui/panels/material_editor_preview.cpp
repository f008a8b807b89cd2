/*
 * Renders the current material on a private preview scene and keeps the result with the material.
 * startMaterialIpr saves the camera, stops the engine, loads the preview scene if needed, restores
 * the material's camera, copies the material in and starts the engine. Images come back through
 * onPreviewImage, which shows them and writes the thumbnail that showStoredPreview later reads.
 * m_ipr is the user's switch, m_starting blocks restarts while a start is under way, and
 * m_ignoreImages drops images that may belong to the material shown before. The camera must be
 * saved before m_material changes, because syncPreviewCamera writes to whichever material is
 * current.
 */
#include <QCoreApplication>
#include <QToolButton>
#include <cstring>

#include "hl/log.h"
#include "hl/path.h"
#include "korvel_gui/autoui/to_qstring.h"
#include "korvel_gui/controls/image_viewer.h"
#include "korvel_gui/panels/material_editor.h"
#include "korvel_gui/windows/message_box.h"
#include "korvel_sdk/output.h"
#include "korvel_sdk/path.h"

namespace hl::gui {

using hl::korvel_sdk::AttrType;
using hl::korvel_sdk::Input;
using hl::korvel_sdk::Node;
using hl::korvel_sdk::NodeVector;
using hl::korvel_sdk::Scene;

namespace {

// Both sides of the square image that readPreviewScene asks the preview camera for, so a full
// preview has 370 * 370 = 136900 pixels.
constexpr int kPreviewSize = 370;
// A thumbnail side beyond this comes from a damaged file, not from the preview.
constexpr uint64_t kMaxThumbnailSide = 8192;
// Settings the preview takes over from the user's scene: readPreviewScene copies them once after
// loading, and syncPreviewSetting copies later changes.
const char* const kSyncedSettings[] = {"iprThreads", "iprDenoise", "ocioConfig", "colorSpace"};

bool isSyncedSetting(const hl::String& name) {
    for (const char* synced : kSyncedSettings)
        if (name == hl::String(synced)) return true;
    return false;
}

}  // namespace

// Engine events mainly keep the IPR button current. The preview scene's observer follows the
// engine's scene, subscribed on load and unsubscribed on unload.
void MaterialEditor::connectObservers() {
    m_engine.subscribe(&m_engineObserver);
    connect(&m_engineObserver, &EngineObserver::sceneUnloaded, this, [this](Scene scene) {
        // Unsubscribing comes before the m_closed test, so the observer also leaves the scene when
        // the unload happens during or after shutdown.
        scene.unsubscribe(&m_previewSceneObserver);
        if (!m_closed) updateIprButton();
    });
    connect(&m_engineObserver, &EngineObserver::sceneLoaded, this, [this](Scene scene) {
        // After shutdown nothing may keep the observer in the engine's last scene.
        if (m_closed) return;
        scene.subscribe(&m_previewSceneObserver);
        updateIprButton();
    });
    auto button = [this] {
        if (!m_closed) updateIprButton();
    };
    connect(&m_engineObserver, &EngineObserver::starting, this, button);
    connect(&m_engineObserver, &EngineObserver::started, this, button);
    connect(&m_engineObserver, &EngineObserver::status, this, button);
    connect(&m_engineObserver, &EngineObserver::stopping, this, button);
    connect(&m_engineObserver, &EngineObserver::stopped, this, button);
    connect(&m_engineObserver, &EngineObserver::image, this, &MaterialEditor::onPreviewImage);

    // Both scenes feed the same slots, so a slot must work with nodes of either one. A queued
    // notice can arrive after shutdown, which is one reason the slots test m_closed first.
    for (SceneObserver* bridge : {&m_sceneObserver, &m_previewSceneObserver}) {
        const Qt::ConnectionType type =
            bridge == &m_sceneObserver ? Qt::AutoConnection : Qt::QueuedConnection;
        connect(bridge, &SceneObserver::nodeAdded, this, &MaterialEditor::sceneNodeAdded, type);
        connect(bridge, &SceneObserver::nodeRemoved, this, &MaterialEditor::sceneNodeRemoved,
                type);
        connect(bridge, &SceneObserver::nodeConverted, this,
                &MaterialEditor::sceneNodeConverted, type);
        connect(bridge, &SceneObserver::inputChanged, this, &MaterialEditor::sceneInputChanged,
                type);
        connect(bridge, &SceneObserver::inputConnected, this,
                &MaterialEditor::sceneInputConnected, type);
    }
}

// Finds the two inputs through the camera path: the transform is step 0 of the node above the
// leaf, and the focus distance is step 0 of the lens. The arguments become handles into the
// preview scene, so callers that later assign a matrix or a number to them move the actual camera.
bool MaterialEditor::previewCameraInputs(Input& xform, Input& focus) {
    const hl::korvel_sdk::Path path = m_engine.scene().cameraPath();
    if (path.isNull() || path.leaf().isNull()) return false;
    xform = path.parent(0).input("steps").input(uint64_t(0)).input("xform");
    focus = path.leaf().input("lens").asNode().input("steps").input(uint64_t(0)).input("focusDist");
    return true;
}

Input MaterialEditor::previewInput() const {
    if (m_material.isNull() || !m_material.hasInput(hl::String("preview"))) return Input();
    return m_material.input("preview");
}

// Loads the preview file on the first successful call and afterwards only refreshes the location.
// After a failed read m_previewLoaded stays false, so the next start tries again from a cleared
// scene.
void MaterialEditor::readPreviewScene() {
    Scene preview = m_engine.scene();
    if (!m_previewLoaded) {
        preview.clearNodes(false, hl::StringVector());
        m_previewFileName = hl::String();
        m_defaultCamera = hl::korvel_sdk::Mat4();
        m_defaultFocus = 0.1;
        if (!preview.read(m_previewScenePath, false, nullptr).isNull()) {
            m_previewLoaded = true;
            m_previewFileName = hl::Path::file(m_previewScenePath, false, true);
            Node settings = preview.settings(true);
            settings.input("threads") = int64_t(-1);
            preview.camera().input("resolution") =
                hl::korvel_sdk::Vec2(double(kPreviewSize), double(kPreviewSize));
            settings.input("iprThreads") = int64_t(-1);
            settings.input("iprScale") = 100.0;
            Node mainSettings = m_scene.settings(true);
            // The value is copied first and the connection is then matched, so a setting driven by
            // a node in the user's scene is driven by a node of the same id here.
            for (const char* name : kSyncedSettings) {
                Input src = mainSettings.input(name);
                Input dst = settings.input(name);
                dst.set(src);
                if (!src.connected()) {
                    dst.connect(hl::korvel_sdk::Output());
                    continue;
                }
                const hl::korvel_sdk::Output out = src.output();
                const Node source = out.node();
                // Two settings fed by one source share a single clone: the second finds by id what
                // the first brought in.
                Node target = preview.findNode(source.id());
                if (target.isNull()) target = preview.cloneNode(source, true, true);
                dst.connect(target.output(out.name()));
            }
            Input xform;
            Input focus;
            // Taken before applyPreviewCamera puts a material's own view on this camera, so the
            // defaults are those of the file.
            if (previewCameraInputs(xform, focus)) {
                m_defaultCamera = xform.asMat4();
                m_defaultFocus = focus.asReal();
            }
        }
    }
    // Done on each call, loaded or not, since the user's scene may have moved since the last
    // start.
    preview.setLocation(m_scene.location(true));
}

// Accepts "__preview__" first and "__sphere__" as a fallback, and insists on an xform because the
// caller assigns the material to that node. A scene with no definitions returns null without
// logging; the caller then gives up quietly.
Node MaterialEditor::findPreviewGeometry(Scene scene) {
    Node geometry = scene.findNode(hl::String("__preview__"));
    if (geometry.isNull()) geometry = scene.findNode(hl::String("__sphere__"));
    if (geometry.isNull()) {
        if (scene.defCount() > 0) hl::logError("Failed to find node geometry for preview rendering.");
        return Node();
    }
    if (geometry.type() != hl::String("xform")) {
        hl::logError("Expected to find xform for preview rendering, found %s.",
                     geometry.type().buf());
        return Node();
    }
    return geometry;
}

void MaterialEditor::startMaterialIpr() {
    // Restores the old value on each return path. A nested call therefore leaves m_starting true
    // for the outer call that is still running. Being declared before the EventScope, it is also
    // destroyed after it, so the flag is still set while the event group closes.
    struct RestoreFlag {
        bool& flag;
        bool old;
        ~RestoreFlag() { flag = old; }
    } restore{m_starting, m_starting};
    m_starting = true;

    // Saves the view the user has now; applyPreviewCamera below reads it back after the scene has
    // been prepared.
    syncPreviewCamera();
    m_engine.abort(false);
    updateIprButton();
    Scene preview = m_engine.scene();
    if (preview.isNull()) {
        util::showCritical(QStringLiteral("Error"), QStringLiteral("The Scene is null."), this);
        m_ignoreImages = false;
        updateIprButton();
        return;
    }
    if (m_material.isNull()) {
        m_ignoreImages = false;
        updateIprButton();
        return;
    }
    readPreviewScene();
    Node geometry = findPreviewGeometry(preview);
    if (geometry.isNull()) {
        m_ignoreImages = false;
        updateIprButton();
        return;
    }
    applyPreviewCamera();

    Scene::EventScope events(preview);
    // The material crosses scenes in serialized form and is then looked up by id, so the geometry
    // refers to a node of the preview scene and not to the user's own.
    preview.parse(m_material.serialize(true, true));
    const Node copy = preview.findNode(m_material.id());
    if (!copy.isNull()) {
        m_iprButton->setIcon(m_iprStopIcon);
        m_iprButton->setToolTip(QStringLiteral("Stop Material IPR"));
        m_iprButton->setStatusTip(QStringLiteral("Stop Material IPR"));
        // Lets the button repaint before the start. It also runs queued slots, among them the
        // preview scene's notices, and m_starting keeps those from starting the preview again.
        QCoreApplication::processEvents();
        geometry.input("material") = copy;
        // A preview that cannot start tells why to its observer: the console shows it.
        const QMetaObject::Connection told = connect(
            &m_engineObserver, &EngineObserver::error, this,
            [](QString, QString text) { hl::logError("%s", text.toUtf8().constData()); });
        m_engine.start();
        // The handler lasts for the start call only. Left connected, each restart would add
        // another one and a single error would be logged several times.
        disconnect(told);
    } else {
        util::showCritical(QStringLiteral("Error"),
                           QStringLiteral("Material '%1' was not found in the preview scene.")
                               .arg(toQString(m_material.id())),
                           this);
    }
    // From here on images belong to the current material, so onPreviewImage may show and store
    // them.
    m_ignoreImages = false;
    updateIprButton();
}

// Flips the switch before anything else, since updateIprButton reads it. If the start gives up,
// for example with no material selected, m_ipr stays true, and selecting a material with an empty
// thumbnail then starts the preview.
void MaterialEditor::startStopRender() {
    m_ipr = !m_ipr;
    if (m_ipr) {
        startMaterialIpr();
        return;
    }
    syncPreviewCamera();
    m_engine.abort(false);
    updateIprButton();
}

// Shows the user's switch, not the engine's state: with m_ipr on and the engine idle the button
// still offers to stop.
void MaterialEditor::updateIprButton() {
    const QString text = m_ipr ? QStringLiteral("Stop Material IPR")
                               : QStringLiteral("Start Material IPR");
    if (m_ipr) {
        m_preview->iprOn();
    } else {
        m_preview->iprOff();
    }
    m_iprButton->setIcon(m_ipr ? m_iprStopIcon : m_iprStartIcon);
    m_iprButton->setToolTip(text);
    m_iprButton->setStatusTip(text);
}

// Builds the list from the given nodes plus the preview scene's camera parts and settings. The
// engine receives it as its filter, and restartPreviewIfAffected uses the same list to decide
// whether a change matters.
void MaterialEditor::updatePreviewFilter(const NodeVector& nodes) {
    m_previewFilter = NodeVector();
    for (const Node& n : nodes) m_previewFilter.push_back(n);
    Scene preview = m_engine.scene();
    const Node camera = preview.camera();
    // A preview scene not read yet may lack a camera part: the engine gets no empty handles.
    for (const Node& part : {camera, camera.input("sensor").asNode(), camera.input("lens").asNode(),
                             preview.cameraPath().parent(0), preview.settings(false)})
        if (!part.isNull()) m_previewFilter.push_back(part);
    m_engine.setFilter(m_previewFilter);
}

void MaterialEditor::restartPreviewIfAffected(Input input) {
    // Buffer inputs are skipped, so a change of thumbnail pixels does not cause a new render.
    if (!m_ipr || m_starting || m_engine.running() || input.isBuffer()) return;
    const Node n = input.node();
    if (n.isNull()) return;
    if (n == m_material || n == m_node || m_related.contains(n) || m_previewFilter.contains(n))
        startMaterialIpr();
}

void MaterialEditor::syncPreviewSetting(Input input) {
    // Looked up, not created: this runs inside the scene's own notices.
    const Node settings = m_scene.settings(false);
    // Both the node and the name must match; other settings of the user's scene leave the preview
    // alone.
    if (settings.isNull() || input.node() != settings || !isSyncedSetting(input.name())) return;
    m_engine.scene().settings(true).input(input.name()).set(input);
}

// Does nothing without a material, without its "preview" input or without a preview camera. The
// file name is stored beside the view, because a view only makes sense in the scene it was made
// in.
void MaterialEditor::syncPreviewCamera() {
    Input preview = previewInput();
    Input xform;
    Input focus;
    if (preview.isNull() || !previewCameraInputs(xform, focus)) return;
    // Notices are off in both scenes, so saving the camera is not itself taken for an edit.
    Scene::DisableEvents quietMain(m_scene);
    Scene::DisableEvents quietPreview(m_engine.scene());
    if (!preview.hasInput(hl::String("xform"), AttrType::Mat4))
        preview.createInput(hl::String("xform"), AttrType::Mat4);
    if (!preview.hasInput(hl::String("focusDist"), AttrType::Real))
        preview.createInput(hl::String("focusDist"), AttrType::Real);
    preview.input("xform") = xform.asMat4();
    preview.input("focusDist") = focus.asReal();
    preview.input("scene") = m_previewFileName;
}

void MaterialEditor::applyPreviewCamera() {
    Scene::DisableEvents quietMain(m_scene);
    Scene::DisableEvents quietPreview(m_engine.scene());
    Input preview = previewInput();
    Input xform;
    Input focus;
    if (preview.isNull() || !previewCameraInputs(xform, focus)) return;
    // A stored view is used only if it was made in the same preview file and both inputs have the
    // expected type; otherwise the file's own camera is used.
    if (preview.input("scene").asString() == m_previewFileName &&
        preview.hasInput(hl::String("xform"), AttrType::Mat4) &&
        preview.hasInput(hl::String("focusDist"), AttrType::Real)) {
        xform = preview.input("xform").asMat4();
        focus = preview.input("focusDist").asReal();
        return;
    }
    xform = m_defaultCamera;
    focus = m_defaultFocus;
}

// Drops the stored view and puts the file's camera back. Unlike applyPreviewCamera it leaves
// notices on, so the camera change can reach sceneInputChanged and restart an idle preview while
// IPR is on.
void MaterialEditor::resetPreviewCamera() {
    Input preview = previewInput();
    Input xform;
    Input focus;
    if (preview.isNull() || !previewCameraInputs(xform, focus)) return;
    preview.removeInput(hl::String("xform"));
    preview.removeInput(hl::String("focusDist"));
    xform = m_defaultCamera;
    focus = m_defaultFocus;
}

void MaterialEditor::keyPressed(int key, bool, bool, bool, bool& accepted) {
    if (key != Qt::Key_R) return;
    resetPreviewCamera();
    // Set for R alone; for other keys the caller's value is left as it was.
    accepted = true;
}

void MaterialEditor::onPreviewImage(QString, QImage image) {
    if (m_closed) return;
    updateIprButton();
    if (m_ignoreImages) return;
    if (m_material.isNull()) {
        m_preview->setImage(QImage());
        return;
    }
    m_preview->setImage(image);
    // A null image has been shown by now but must not overwrite the stored thumbnail.
    if (!m_material.hasInput(hl::String("preview"), AttrType::Object) || image.isNull()) return;
    // The thumbnail takes red, green and blue of each RGBA pixel in place.
    if (image.format() != QImage::Format_RGBA8888)
        image = image.convertToFormat(QImage::Format_RGBA8888);
    Scene::DisableEvents quiet(m_material.scene(false));
    Input preview = m_material.input("preview");
    hl::BufRef pixels;
    pixels.ptr = const_cast<uchar*>(image.constBits());
    pixels.type = hl::DataType::Rgb8;
    pixels.count = uint64_t(image.width()) * uint64_t(image.height());
    // Each pixel takes 4 bytes, of which Rgb8 reads the first 3. QImage pads rows to 4 bytes, so
    // RGBA rows have no gaps and the image is one run: 370 x 370 gives 136900 pixels over 547600
    // bytes.
    pixels.stride = 4;
    pixels.offset = 0;
    preview.input("buf").setBuffer(pixels);
    preview.input("xres") = uint64_t(image.width());
    preview.input("yres") = uint64_t(image.height());
    preview.input("bpp") = uint64_t(3);
}

// Returns a view of the pixels, not a copy, so it is meant for immediate use. Missing parts stay
// null or zero, which showStoredPreview treats as no thumbnail.
StoredPreview MaterialEditor::readStoredPreview() {
    StoredPreview stored;
    stored.pixels.type = hl::DataType::Rgb8;
    stored.pixels.stride = 3;
    if (m_material.isNull() || !m_material.hasInput(hl::String("preview"), AttrType::Object))
        return stored;
    Input preview = m_material.input("preview");
    if (preview.hasInput(hl::String("buf"))) {
        hl::BufRef buffer = preview.input("buf").asBuffer();
        const bool rgb8 = buffer.type == hl::DataType::Rgb8 ||
                          (buffer.typeSize() == 3 && buffer.typeElemSize() == 1);
        if (!rgb8) {
            // Turns a count of other elements into a count of 3-byte pixels. For a one-byte type k
            // is 1/3, so 410700 elements become 136900 pixels.
            const double k = double(buffer.typeSize()) / 3.0;
            buffer.count = uint64_t(double(buffer.count) * k);
            buffer.offset = uint64_t(double(buffer.offset) * k);
            buffer.stride = 3;
        }
        buffer.type = hl::DataType::Rgb8;
        // The memory belongs to the material's input; this view must not free it.
        buffer.takeOwnership = false;
        stored.pixels = buffer;
    }
    auto number = [&preview](const char* name) {
        return preview.hasInput(hl::String(name)) ? preview.input(name).asUInt() : uint64_t(0);
    };
    stored.width = number("xres");
    stored.height = number("yres");
    stored.bytesPerPixel = number("bpp");
    if (preview.hasInput(hl::String("scene"))) stored.sceneName = preview.input("scene").asString();
    return stored;
}

// With clearWhenMissing a missing thumbnail empties the viewer, as needed when the material
// changes; without it the current picture stays.
void MaterialEditor::showStoredPreview(bool clearWhenMissing) {
    const StoredPreview stored = readStoredPreview();
    const uint64_t w = stored.width;
    const uint64_t h = stored.height;
    // Sides and count come from the file: a thumbnail that does not fit its buffer is missing.
    const bool usable = stored.pixels.ptr && w >= 1 && h >= 1 && w <= kMaxThumbnailSide &&
                        h <= kMaxThumbnailSide && stored.pixels.count >= w * h;
    if (!usable) {
        if (clearWhenMissing) m_preview->setImage(QImage());
        return;
    }
    QImage image(int(w), int(h), QImage::Format_RGB888);
    const auto* data = static_cast<const uchar*>(stored.pixels.ptr) + stored.pixels.offset;
    const size_t row = size_t(w) * 3;
    // Copied row by row because QImage aligns its rows to 4 bytes: at width 370 the stored row has
    // 1110 bytes and the image row 1112, so one block copy would slant the picture.
    for (uint64_t y = 0; y < h; ++y) std::memcpy(image.scanLine(int(y)), data + y * row, row);
    m_preview->setImage(image);
    m_preview->resetTransform();
    m_preview->forceRepaint();
}

}  // namespace hl::gui
