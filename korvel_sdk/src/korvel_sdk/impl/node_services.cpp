// What a node asks of its scene and of the scene writer: conversion, cloning, its text and its
// mesh check.

#include "korvel_sdk/formats/ksa_writer.h"
#include "mesh_check.h"
#include "node.h"
#include "node_iterator.h"
#include "scene.h"

namespace hl::korvel_sdk::impl {

interfaces::INode* Node::convertTo(hl::String type) {
    return m_scene ? m_scene->convertNode(this, type) : nullptr;
}

interfaces::INode* Node::clone(bool deep) {
    return m_scene ? m_scene->cloneNode(this, deep, true) : nullptr;
}

hl::String Node::serialize(bool withDependencies, bool withDefaults) {
    hl::StringIO text;
    ksa::writeNode(this, text, withDefaults, false);
    if (!withDependencies) return text.str();
    // Every node after the nodes it refers to, so the text reads back in one pass.
    hl::StringIO block;
    for (Node* dep : NodeIterator::dependencyOrder(dependencyNodes(false), hl::StringVector())) {
        if (dep == this || ksa::isInternalNode(dep)) continue;
        ksa::writeNode(dep, block, withDefaults, false);
        text.write(block);
    }
    return text.str();
}

hl::String Node::checkMesh() { return checkMeshReport(this); }

}  // namespace hl::korvel_sdk::impl
