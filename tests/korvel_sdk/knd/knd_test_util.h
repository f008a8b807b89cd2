/*
 * Helpers with which a test builds a scene, feeds it KND text and looks up what came out by plain
 * C strings. SceneHolder keeps the scene alive through its reference count, parseDoc fills that
 * scene, and defInput and infoOf step from a type name to an input and on to its attribute info.
 */
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "../../../korvel_sdk/src/korvel_sdk/impl/attr_info.h"
#include "../../../korvel_sdk/src/korvel_sdk/impl/input.h"
#include "../../../korvel_sdk/src/korvel_sdk/impl/node.h"
#include "../../../korvel_sdk/src/korvel_sdk/impl/scene.h"
#include "../../../korvel_sdk/src/korvel_sdk/knd/knd_reader.h"
#include "../../../korvel_sdk/src/korvel_sdk/knd/lib_info.h"
#include "../scene/scene_test_util.h"

namespace korvel_test {

namespace impl = hl::korvel_sdk::impl;

/// A scene held for one test.
struct SceneHolder {
    SceneHolder() : scene(new impl::Scene()) { scene->incRef(); }
    ~SceneHolder() { scene->decRef(); }
    impl::Scene* operator->() const { return scene; }
    impl::Scene* scene;
};

/// Reads a document without a library; the log lines go to log.
inline bool parseDoc(impl::Scene* scene, const std::string& text, std::string* log = nullptr) {
    // The capture has to exist before the parse starts, or the parse's log lines would be missed.
    LogCapture capture;
    const bool ok = impl::parseKnd(scene, hl::String(text.c_str()), nullptr);
    if (log) *log = capture.text();
    return ok;
}

// An unknown type gives null just as an unknown input does; infoOf passes that null on.
inline impl::Input* defInput(impl::Scene* scene, const char* type, const char* name) {
    impl::Node* def = scene->findDef(hl::String(type));
    return def ? def->findInputByName(hl::String(name)) : nullptr;
}

inline impl::AttrInfo* infoOf(impl::Input* in) {
    return in ? static_cast<impl::AttrInfo*>(in->attrInfo()) : nullptr;
}

}  // namespace korvel_test
