// Materials and image files dropped on the render image during interactive rendering: the
// object under the drop point gets the material, or the image as a texture of its material.
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>

#include "hl/log.h"
#include "hl/path.h"
#include "korvel_gui/controls/image_viewer.h"
#include "korvel_gui/windows/app_ctx.h"
#include "korvel_sdk/image_file.h"
#include "korvel_sdk/input.h"
#include "korvel_sdk/output.h"

namespace hl::gui {

using hl::korvel_sdk::Input;
using hl::korvel_sdk::Node;
using hl::korvel_sdk::Scene;

namespace {

const QString kMaterialPrefix = QStringLiteral("KorvelMaterial|");
const QString kFilePrefix = QStringLiteral("file:///");

hl::String toSdk(const QString& text) { return hl::String(text.toUtf8().constData()); }

/// Whether the file of a "file:///" text opens as an image. Anything else (a scene or model
/// file above all) is left to the window, which opens or imports it.
bool namesImage(const QString& text) {
    const QString local = QUrl(text).toLocalFile();
    return !local.isEmpty() && hl::korvel_sdk::canReadImage(toSdk(local));
}

/// The path as texture nodes store it: folder joined with name and dotted extension.
hl::String normalisedPath(const hl::String& text) {
    const hl::Path path(text, true);
    hl::String ext = path.ext(true);
    if (!ext.isEmpty() && !ext.startsWith(".")) ext = hl::String(".") + ext;
    return hl::Path::join(path.dir(), path.file(false) + ext);
}

/// The scene's "fileTexture" that reads `path`; null when none does.
Node textureOf(Scene scene, const hl::String& path) {
    hl::korvel_sdk::NodeVector textures = scene.nodes(hl::String("fileTexture"), false);
    for (size_t i = 0; i < textures.size(); ++i) {
        if (textures[i].asPath() == path) return textures[i];
    }
    return Node();
}

/// `existing`, else a new "fileTexture" of the file once the file opens as an image; null
/// (and nothing made) for an unreadable file.
Node readyTexture(Scene scene, Node existing, const hl::String& path) {
    if (!existing.isNull()) return existing;
    hl::String error;
    if (!hl::korvel_sdk::canReadImage(path, &error)) {
        hl::logWarning("Dropped file '%s' is not a readable image: %s", path.buf(), error.buf());
        return Node();
    }
    Node texture = scene.createNode("fileTexture", "", "");
    if (!texture.isNull()) texture.setPath(path);
    return texture;
}

}  // namespace

void ImageViewer::dragEnterEvent(QDragEnterEvent* event) {
    if (!interactive() || !appCtx() || !appCtx()->engine().interactiveModeEnabled()) return;
    const QMimeData* data = event->mimeData();
    if (!data || !data->hasText()) return;
    const QString text = data->text();
    if (text.startsWith(kMaterialPrefix) || (text.startsWith(kFilePrefix) && namesImage(text)))
        event->acceptProposedAction();
}

bool ImageViewer::dropPixel(QPointF position, int& x, int& y) const {
    QPointF content;
    if (!mapToContent(content, position)) return false;
    const double ratio = devicePixelRatioF();
    x = int(content.x() / ratio);
    y = int(content.y() / ratio);
    return true;
}

void ImageViewer::dropEvent(QDropEvent* event) {
    if (!interactive()) return;
    const QMimeData* data = event->mimeData();
    int x = 0, y = 0;
    bool accepted = false;
    if (appCtx() && appCtx()->engine().interactiveModeEnabled() && data && data->hasText() &&
        dropPixel(event->position(), x, y)) {
        const QString text = data->text();
        if (text.startsWith(kMaterialPrefix)) {
            accepted = dropMaterial(toSdk(text.mid(kMaterialPrefix.size())), x, y);
        } else if (text.startsWith(kFilePrefix)) {
            accepted = dropImageFile(text, x, y);
        }
    }
    event->setAccepted(accepted);
}

bool ImageViewer::dropMaterial(const hl::String& name, int x, int y) {
    // Accepted also when nothing is under the point or nothing matches.
    Node picked = appCtx()->engine().pickInstance(x, y);
    if (picked.isNull() || m_scene.isNull()) return true;
    Node instance = m_scene.findNode(picked.id());
    Node material = m_scene.findNode(name);
    if (!instance.isNull() && !material.isNull()) instance.input("material").setNode(material);
    return true;
}

bool ImageViewer::dropImageFile(const QString& text, int x, int y) {
    // A URL, not a prefix to cut: "%20" and friends are decoded here.
    const QString local = QUrl(text).toLocalFile();
    if (local.isEmpty() || m_scene.isNull()) return false;
    Node pickedInstance, pickedMaterial;
    hl::String part;
    const uint64_t index =
        appCtx()->engine().pickInstanceAndMaterial(pickedInstance, pickedMaterial, part, x, y);
    if (pickedInstance.isNull()) return false;
    // The picks are the engine's copies; the edits and the selection go to the scene's nodes.
    Node instance = m_scene.findNode(pickedInstance.id());
    if (instance.isNull()) return false;

    const hl::String path = normalisedPath(toSdk(local));
    const Node existing = textureOf(m_scene, path);

    if (!pickedMaterial.isNull()) {
        Node material = m_scene.findNode(pickedMaterial.id());
        if (material.isNull()) return true;
        Input target;
        for (const char* name : {"color", "reflectance", "transmittance"}) {
            if (material.hasInput(name)) {
                target = material.input(name);
                break;
            }
        }
        if (target.isNull()) return true;
        if (!existing.isNull() && target.connected() && target.output().node() == existing)
            return false;  // already wired to this very file
        Node texture = readyTexture(m_scene, existing, path);
        if (texture.isNull()) return false;
        target |= texture.output("outColor");
        if (isOverContent()) appCtx()->onPicked(instance, material, part, index, false);
        return true;
    }

    Node texture = readyTexture(m_scene, existing, path);
    if (texture.isNull()) return false;
    Node material = m_scene.createNode("orenNayar", "", "");
    if (material.isNull()) return false;
    material.input("reflectance") |= texture.output("outColor");
    instance.input("material").setNode(material);
    if (isOverContent()) appCtx()->onPicked(instance, material, part, index, false);
    return true;
}

}  // namespace hl::gui
