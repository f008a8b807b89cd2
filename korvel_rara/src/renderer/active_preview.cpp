#include "renderer/active_preview.h"

#include "util/scene_queries.h"

namespace hl::korvel_rara {

namespace {

// Recursive: a preview's own work may forward further edits while it holds the slot.
std::recursive_mutex previewMutex;
PreviewTarget* activePreview = nullptr;

template <class F>
void forward(F&& call) {
    std::lock_guard<std::recursive_mutex> lock(previewMutex);
    if (activePreview) call(*activePreview);
}

bool previewShows(const MObjectHandle& node) {
    if (!node.isValid()) return false;
    const MObject object = node.object();
    for (MFn::Type type :
         {MFn::kLambert, MFn::kTexture2d, MFn::kPlace2dTexture, MFn::kShadingEngine})
        if (object.hasFn(type)) return true;
    return isKorvelNode(node) || isRaraMaterial(node);
}

}  // namespace

void setActivePreview(PreviewTarget* preview) {
    std::lock_guard<std::recursive_mutex> lock(previewMutex);
    activePreview = preview;
}

void clearActivePreview(PreviewTarget* preview) {
    std::lock_guard<std::recursive_mutex> lock(previewMutex);
    if (activePreview == preview) activePreview = nullptr;
}

std::unique_lock<std::recursive_mutex> lockPreviewSlot() {
    return std::unique_lock<std::recursive_mutex>(previewMutex);
}

bool previewActive() {
    std::lock_guard<std::recursive_mutex> lock(previewMutex);
    return activePreview != nullptr;
}

void previewAttributeChanged(PlugChange change) {
    forward([&](PreviewTarget& p) {
        if (previewShows(change.node)) p.attributeChanged(change);
    });
}

void previewConnectionMade(PlugChange change) {
    forward([&](PreviewTarget& p) { p.connectionMade(change); });
}

void previewConnectionBroken(PlugChange change) {
    forward([&](PreviewTarget& p) { p.connectionBroken(change); });
}

void previewShadingGroupChanged(MObjectHandle group) {
    forward([&](PreviewTarget& p) { p.shadingGroupChanged(group); });
}

}  // namespace hl::korvel_rara
