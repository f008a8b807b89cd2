/*
 * Keeps one slot for the preview that receives edits and passes each edit on to it. Setting,
 * clearing, testing and forwarding all take the same mutex, and an edit that finds the slot empty
 * is dropped.
 */
#include "renderer/active_preview.h"

#include <mutex>

namespace hl::korvel_rara {

namespace {

// Recursive: a preview's own work may forward further edits while it holds the slot.
std::recursive_mutex previewMutex;
PreviewTarget* activePreview = nullptr;

// The lock stays held while the call runs, so another thread that replaces or clears the slot
// waits until the edit in progress is done with the preview.
template <class F>
void forward(F&& call) {
    std::lock_guard<std::recursive_mutex> lock(previewMutex);
    if (activePreview) call(*activePreview);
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

bool previewActive() {
    std::lock_guard<std::recursive_mutex> lock(previewMutex);
    return activePreview != nullptr;
}

void previewAttributeChanged(const PlugChange& change) {
    forward([&](PreviewTarget& p) { p.attributeChanged(change); });
}

void previewConnectionMade(const PlugChange& change) {
    forward([&](PreviewTarget& p) { p.connectionMade(change); });
}

void previewConnectionBroken(const PlugChange& change) {
    forward([&](PreviewTarget& p) { p.connectionBroken(change); });
}

void previewShadingGroupChanged(const MObjectHandle& group) {
    forward([&](PreviewTarget& p) { p.shadingGroupChanged(group); });
}

}  // namespace hl::korvel_rara
