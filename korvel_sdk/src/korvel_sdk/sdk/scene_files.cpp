// The Scene handle's file, output-path, resource and help operations.
#include "korvel_sdk/scene.h"
#include "sides.h"

namespace hl::korvel_sdk {

namespace {

impl::Node* implOf(Node& node) { return sdk::node(node.impl()); }

}  // namespace

Node Scene::read(hl::String path, bool merge, SceneProgress* progress) {
    return impl() ? Node(sdk::scene(impl())->read(path, merge, progress)) : Node();
}
bool Scene::canRead(hl::String path) const { return impl() && sdk::scene(impl())->canRead(path); }
void Scene::setKszReplaceAllowed(bool allowed) {
    if (impl()) sdk::scene(impl())->kszReplaceAllowed = allowed;
}
bool Scene::kszReplaceAllowed() const { return impl() && sdk::scene(impl())->kszReplaceAllowed; }
hl::StringVector Scene::supportedFileTypes() {
    return impl() ? sdk::scene(impl())->supportedFileTypes() : hl::StringVector();
}
bool Scene::parse(hl::String text) { return impl() && sdk::scene(impl())->parse(text); }
hl::String Scene::serialize(bool writeDefaults, SceneProgress* progress) {
    return impl() ? sdk::scene(impl())->serialize(writeDefaults, progress) : hl::String();
}
bool Scene::write(hl::String path, SceneProgress* progress) {
    return impl() && sdk::scene(impl())->write(path, progress);
}

#define HL_SCENE_SIDE sdk::scene(m_ptr)

hl::String Scene::outputName(bool resolve) {
    return impl() ? HL_SCENE_SIDE->outputName(resolve) : hl::String();
}
hl::String Scene::outputDir(bool resolve) {
    return impl() ? HL_SCENE_SIDE->outputDir(resolve) : hl::String();
}
hl::String Scene::outputPath(Node pass) {
    return impl() ? HL_SCENE_SIDE->outputPath(implOf(pass)) : hl::String();
}
hl::String Scene::ksiPath(Node pass) {
    return impl() ? HL_SCENE_SIDE->ksiPath(implOf(pass)) : hl::String();
}
hl::String Scene::ksiTempPath(Node pass) {
    return impl() ? HL_SCENE_SIDE->ksiTempPath(implOf(pass)) : hl::String();
}
bool Scene::canResumeKsi(Node pass) const {
    return impl() && HL_SCENE_SIDE->canResumeKsi(implOf(pass));
}
hl::StringVector Scene::allResources(bool includeMissing) {
    return impl() ? HL_SCENE_SIDE->allResources(includeMissing) : hl::StringVector();
}
hl::StringVector Scene::referencedResources(bool includeMissing) {
    return impl() ? HL_SCENE_SIDE->referencedResources(includeMissing) : hl::StringVector();
}
hl::StringVector Scene::missingResources(bool referencedOnly) {
    return impl() ? HL_SCENE_SIDE->missingResources(referencedOnly) : hl::StringVector();
}
bool Scene::gatherResources(bool referencedOnly) {
    return impl() && HL_SCENE_SIDE->gatherResources(referencedOnly);
}
hl::String Scene::htmlHelp(hl::String argument) {
    return impl() ? HL_SCENE_SIDE->htmlHelp(argument) : hl::String();
}
hl::String Scene::writeHtmlHelp(hl::String& error, hl::String argument) {
    return impl() ? HL_SCENE_SIDE->writeHtmlHelp(error, argument) : hl::String();
}
bool Scene::showHtmlHelp(hl::String& error, hl::String argument) {
    return impl() && HL_SCENE_SIDE->showHtmlHelp(error, argument);
}

#undef HL_SCENE_SIDE

}  // namespace hl::korvel_sdk
