#include "korvel_sdk/scene_globals.h"

#include <cstring>

namespace hl::korvel_sdk {

namespace {

hl::StringVector listOf(std::initializer_list<const char*> items) {
    hl::StringVector list;
    for (const char* item : items) list.push_back(hl::String(item));
    return list;
}

// The extension of the file part, with its dot; empty when there is none.
hl::String extensionOf(const hl::String& path) {
    const char* text = path.buf();
    const char* dot = nullptr;
    for (const char* p = text; *p; ++p) {
        if (*p == '/' || *p == '\\') dot = nullptr;
        else if (*p == '.') dot = p;
    }
    return dot ? hl::String(dot) : hl::String();
}

bool hasTypeIn(const hl::StringVector& list, const hl::String& path) {
    const hl::String ext = extensionOf(path);
    return !ext.isEmpty() && list.contains(ext, true);
}

}  // namespace

const hl::String& undoAddMarker() {
    static const hl::String marker("$undo_add$");
    return marker;
}

const hl::String& redoAddMarker() {
    static const hl::String marker("$redo_add$");
    return marker;
}

const hl::String& undoRemoveMarker() {
    static const hl::String marker("$undo_remove$");
    return marker;
}

const hl::String& redoRemoveMarker() {
    static const hl::String marker("$redo_remove$");
    return marker;
}

const hl::StringVector& nativeSceneFileTypes() {
    static const hl::StringVector list = listOf({".ksa", ".ksx", ".ksz"});
    return list;
}

const hl::StringVector& usdFileTypes() {
    static const hl::StringVector list = listOf({".usd", ".usda", ".usdc", ".usdz", ".abc"});
    return list;
}

const hl::StringVector& interchangeFileTypes() {
    static const hl::StringVector list =
        listOf({".3ds", ".blend", ".dae", ".fbx", ".obj", ".stl"});
    return list;
}

hl::StringVector supportedFileTypes() {
    hl::StringVector all;
    for (const hl::StringVector* list :
         {&nativeSceneFileTypes(), &usdFileTypes(), &interchangeFileTypes()})
        for (uint64_t k = 0; k < list->size(); ++k) all.push_back((*list)[k]);
    return all;
}

bool isNativeSceneFile(const hl::String& path) { return hasTypeIn(nativeSceneFileTypes(), path); }
bool isUsdFile(const hl::String& path) { return hasTypeIn(usdFileTypes(), path); }
bool isInterchangeFile(const hl::String& path) { return hasTypeIn(interchangeFileTypes(), path); }

const hl::math::AabbT<float>& zeroBoundingBox() {
    static const hl::math::AabbT<float> box{};
    return box;
}

}  // namespace hl::korvel_sdk
