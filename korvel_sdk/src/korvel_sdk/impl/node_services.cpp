// What a node asks of its scene and of the scene writer: conversion, cloning, its text and its
// mesh check.

#include "korvel_sdk/formats/ksa_writer.h"
#include "mesh_check.h"
#include "node.h"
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
    ksa::writeNode(this, text, withDefaults, withDependencies);
    return text.str();
}

hl::String Node::checkMesh() { return checkMeshReport(this); }

}  // namespace hl::korvel_sdk::impl
