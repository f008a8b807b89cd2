#pragma once

#include "hl/export.h"
#include "hl/string.h"

namespace hl::korvel_sdk::impl {

class Input;
class Node;
class Scene;

/// The node named name when it is of type type, else a new node of type under name. When a node
/// of another type holds name, it is left alone and the helper is name + "_" + type, found or
/// created; when that name is held by another type too, null with an error. Null when creation
/// fails.
HL_API Node* findOrCreateNode(Scene* scene, const hl::String& name, const hl::String& type);

/// The node's main colour: Rgba "color", "reflectance", "transmittance" or base.color; null.
Input* mainColorInput(Node* node);

/// Builds the texture network of a principled or uber node from the set of a pbr node.
void convertPbrMaterial(Scene* scene, Node* pbr, Node* layered);

/// Carries normal settings, the colour texture's file and the specular level back to a pbr node.
void convertLayeredToPbr(Node* layered, Node* pbr);

}  // namespace hl::korvel_sdk::impl
