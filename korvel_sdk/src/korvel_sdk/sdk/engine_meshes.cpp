/*
 * Passes mesh checks and mesh optimization from the public engine calls on to the implementation.
 * The plain functions at the end wrap raw node pointers in Node handles and then use the same
 * Engine methods, so both routes behave alike.
 */
#include "hl/log.h"
#include "korvel/core/geometry/mesh_optimize.h"
#include "korvel_sdk/engine.h"
#include "korvel_sdk/impl/mesh_check.h"
#include "korvel_sdk/impl/node.h"

namespace hl::korvel_sdk {

namespace {

// The downcast is unchecked: it holds only while the node's INode really is an impl::Node.
impl::Node* modelOf(const Node& node) {
    return static_cast<impl::Node*>(const_cast<interfaces::INode*>(node.impl()));
}

}  // namespace

hl::String Engine::checkMesh(const Node& node) { return impl::checkMeshReport(modelOf(node)); }

hl::StringVector Engine::checkMeshes(const NodeVector& nodes) {
    hl::ds::Vector<impl::Node*> list;
    for (const Node& n : nodes) list.push_back(modelOf(n));
    return impl::checkMeshes(list);
}

bool Engine::optimizeMesh(const Node& node) { return impl::optimizeMeshes(NodeVector{node}); }

bool Engine::optimizeMeshes(const NodeVector& nodes) { return impl::optimizeMeshes(nodes); }

}  // namespace hl::korvel_sdk

bool EngineOptimizeMesh(hl::korvel_sdk::interfaces::INode* node) {
    return hl::korvel_sdk::Engine::optimizeMesh(hl::korvel_sdk::Node(node));
}

bool EngineOptimizeMeshes(hl::korvel_sdk::interfaces::INode** nodes, uint32_t count) {
    // Zero is settled before the null test, so a null array with count 0 is a valid empty call and
    // logs nothing.
    if (count == 0) return hl::korvel_sdk::Engine::optimizeMeshes({});
    if (!nodes) {
        hl::logError("EngineOptimizeMeshes: no node array for %u nodes.", count);
        return false;
    }
    hl::korvel_sdk::NodeVector list;
    list.reserve(count);
    for (uint32_t i = 0; i < count; ++i) list.push_back(hl::korvel_sdk::Node(nodes[i]));
    return hl::korvel_sdk::Engine::optimizeMeshes(list);
}
