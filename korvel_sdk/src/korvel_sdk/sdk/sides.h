#pragma once

// The second and third interfaces of an object a handle holds. Every object behind INode,
// IInput and IOutput is the scene model's own class, so the other sides are one static cast away
// (no cross-cast lookup per call).

#include "korvel_sdk/impl/input.h"
#include "korvel_sdk/impl/node.h"
#include "korvel_sdk/impl/output.h"
#include "korvel_sdk/impl/path.h"
#include "korvel_sdk/impl/scene.h"

namespace hl::korvel_sdk::sdk {

inline interfaces::IInputContainer* children(interfaces::INode* node) {
    return static_cast<impl::Node*>(node);
}
inline const interfaces::IInputContainer* children(const interfaces::INode* node) {
    return static_cast<const impl::Node*>(node);
}
inline interfaces::IInputContainer* children(interfaces::IInput* input) {
    return static_cast<impl::Input*>(input);
}
inline const interfaces::IInputContainer* children(const interfaces::IInput* input) {
    return static_cast<const impl::Input*>(input);
}
/// The const side, so an index argument never competes with the by-name overload.
template <class T>
const interfaces::IInputContainer* constChildren(const T* p) {
    return children(p);
}
inline interfaces::IAttr* attr(interfaces::IInput* input) {
    return static_cast<impl::Input*>(input);
}
inline const interfaces::IAttr* attr(const interfaces::IInput* input) {
    return static_cast<const impl::Input*>(input);
}
inline interfaces::IAttr* attr(interfaces::IOutput* output) {
    return static_cast<impl::Output*>(output);
}
inline const interfaces::IAttr* attr(const interfaces::IOutput* output) {
    return static_cast<const impl::Output*>(output);
}
inline impl::Scene* scene(interfaces::IScene* s) { return static_cast<impl::Scene*>(s); }
inline const impl::Scene* scene(const interfaces::IScene* s) {
    return static_cast<const impl::Scene*>(s);
}

inline const impl::Path* path(const interfaces::IPath* p) {
    return static_cast<const impl::Path*>(p);
}
inline impl::Node* node(interfaces::INode* n) { return static_cast<impl::Node*>(n); }
inline const impl::Node* node(const interfaces::INode* n) {
    return static_cast<const impl::Node*>(n);
}

}  // namespace hl::korvel_sdk::sdk
