// The facade's icon and help-page methods of Node and Scene.
#include "../help/node_help.h"
#include "../icons/icon_registry.h"
#include "../impl/node.h"
#include "korvel_sdk/node.h"
#include "korvel_sdk/scene.h"

namespace hl::korvel_sdk {

using hl::String;

// A leading byte order mark is removed, so the text starts with the markup itself.
String Node::svgIcon(bool noFallback) const {
    return impl::nodeSvgIcon(static_cast<const impl::Node*>(m_ptr), noFallback).removeUtf8Bom();
}

Svg Node::renderSvg(int width, int height, unsigned int bg, bool bgr) const {
    // The typed null selects the pointer constructor and yields a handle without an image, whereas
    // the default-built Svg below is drawn into.
    if (!m_ptr) return Svg(static_cast<interfaces::ISvg*>(nullptr));
    Svg image;
    // Passing false allows the fallback icon for a node that has none of its own.
    image.render(width, height, svgIcon(false), bg, bgr);
    return image;
}

// The unnamed last argument has no effect on the page.
String Node::htmlHelp(bool standalone, String) const {
    return m_ptr ? impl::nodeHtmlHelp(*this, standalone) : String();
}

String Scene::findSvg(String name) { return impl::findSvg(name); }

hl::StringVector Scene::svgIconNames() { return impl::svgIconNames(); }

Svg Scene::renderSvg(String name, int width, int height, unsigned int bg, bool bgr) {
    return Svg(impl::renderSvg(name, width, height, bg, bgr));
}

}  // namespace hl::korvel_sdk
