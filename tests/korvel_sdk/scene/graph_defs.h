/*
 * Supplies a small set of node type definitions as text, and a fixture that parses them into a
 * fresh scene for each test. Nodes are then created by type name, and the static helpers reach
 * into them: from a node to an input, from an array to an element, from an object to a member. The
 * helpers that append children and motion steps build on those lookups and do not check them for
 * null, so the node's type must define the input concerned.
 */
#pragma once

#include "../../../korvel_sdk/src/korvel_sdk/knd/knd_reader.h"
#include "korvel_sdk/impl/input_path.h"
#include "korvel_sdk/impl/output.h"
#include "korvel_sdk/impl/path.h"
#include "korvel_sdk/impl/path_iterator.h"
#include "korvel_sdk/instance_counts.h"
#include "scene_test_util.h"

namespace korvel_test {

// The scene-graph and render-settings types, as small as the tests need them.
inline const char* kGraphDefs = R"({"node": {},
  "xform": {"inputs": {"children": {"type": "node[]"}, "visibility": {"type": "string"},
      "material": {"type": "node"}, "subdivision": {"type": "node"},
      "steps": {"type": "object[]", "inputs": {"time": {"type": "real"}, "xform": {"type": "mat4"}}}}},
  "instancer": {"bases": ["xform"], "inputs": {"steps": {"type": "object[]", "inputs": {
      "time": {"type": "real"}, "xform": {"type": "mat4"}, "instances": {"type": "mat4f[]"}}}}},
  "geometry": {},
  "mesh": {"bases": ["geometry"], "inputs": {"renderAs": {"type": "string", "value": "mesh"},
      "polygons": {"type": "vec4u[]"},
      "steps": {"type": "object[]", "inputs": {"points": {"type": "pos3f[]"},
          "normals": {"type": "vec3f[]"}, "uvs": {"type": "vec2f[]"}, "tangents": {"type": "vec4f[]"}}}}},
  "material": {}, "texture": {}, "subdivision": {}, "camera": {}, "sun": {}, "groundPlane": {},
  "environment": {}, "skyDome": {"bases": ["environment"]},
  "imageDome": {"bases": ["environment"], "inputs": {"overrides": {"type": "object", "inputs": {
      "illumination": {"type": "node"}}}}},
  "renderPass": {}, "beautyPass": {"bases": ["renderPass"]},
  "global": {"inputs": {"states": {"type": "node[]"}, "currentState": {"type": "uint"},
      "writeMinimalKsz": {"type": "bool", "value": true}}},
  "state": {"inputs": {"world": {"type": "node"}, "settings": {"type": "node"}}},
  "settings": {"inputs": {"camera": {"type": "node"}, "environment": {"type": "node"},
      "sun": {"type": "node"}, "groundPlane": {"type": "node"}, "beautyPass": {"type": "node"},
      "extraPasses": {"type": "node[]"}, "defaultMaterial": {"type": "node"},
      "overrideMaterial": {"type": "node"}, "colorSpace": {"type": "string", "value": "sRGB"},
      "ocioConfig": {"type": "string", "value": "OCIO"}, "threads": {"type": "int"},
      "iprThreads": {"type": "int"}}},
  "path": {"inputs": {"dir": {"type": "string"}, "file": {"type": "string"},
      "ext": {"type": "string"}}},
  "inputPath": {"bases": ["path"]},
  "inputImagePath": {"bases": ["inputPath"], "inputs": {"ext": {"type": "string",
      "value": ".png", "enum": {"values": [".png", ".jpg", ""]}}}}
})";

namespace gimpl = hl::korvel_sdk::impl;
using hl::korvel_sdk::Mat4;

/// A scene with the graph types defined; nodes are created through the scene.
class GraphScene : public testing::Test {
public:
    GraphScene() : scene(static_cast<gimpl::Scene*>(impl_createScene())) {
        // This reference keeps the scene alive for the whole test and is dropped in the
        // destructor. Nodes from make() are not released one by one here, so their pointers must
        // not be used after the fixture is gone.
        scene->incRef();
        LogCapture quiet;
        // ASSERT macros cannot be used in a constructor, so the result is stored and a test
        // asserts it before relying on the types.
        defined = gimpl::parseKnd(scene, hl::String(kGraphDefs), nullptr);
    }
    ~GraphScene() override { scene->decRef(); }

    /// A new node; its "steps" start empty (a definition gives new nodes one step).
    gimpl::Node* make(const char* type, const char* name) {
        gimpl::Node* n = scene->createNode(hl::String(type), hl::String(name), hl::String());
        // Types without "steps" and a failed creation are both passed over. clearContents() is
        // used because clearInputs() keeps the first element of an object array; with the array
        // empty, the first addStep() makes steps[0].
        if (gimpl::Input* steps = n ? in(n, "steps") : nullptr) steps->clearContents();
        return n;
    }
    static gimpl::Input* in(gimpl::Node* n, const char* name) {
        return n->findInputByName(hl::String(name));
    }
    /// Appends child to parent's "children".
    static void hang(gimpl::Node* child, gimpl::Node* parent) {
        // The parent has to be an xform or a type based on it, such as instancer, since only those
        // define "children".
        auto* e = static_cast<gimpl::Input*>(in(parent, "children")->appendElement());
        e->setNode(child);
    }
    /// The same without the setter's checks, as a scene file reader stores it (cycles pass).
    static void hangRaw(gimpl::Node* child, gimpl::Node* parent) {
        auto* e = static_cast<gimpl::Input*>(in(parent, "children")->appendElement());
        Value v(AttrType::Node);
        // The Value carries the pointer as plain bits and cannot count it, so the reference that
        // goes with the stored node is taken by hand.
        child->incRef();
        // The cast to INode must come before the one to an integer: a base class can lie at
        // another address than the whole object, and once the pointer is a number no later cast
        // can adjust it.
        v.w[0] = reinterpret_cast<uint64_t>(static_cast<hl::korvel_sdk::interfaces::INode*>(child));
        e->assign(v);
    }
    static gimpl::Input* element(gimpl::Input* array, uint64_t k) {
        // Calling through a const pointer limits the choice to the const overload of input(); the
        // outer cast then gives back the concrete class. The index counts from 0.
        return static_cast<gimpl::Input*>(static_cast<const gimpl::Input*>(array)->input(k));
    }
    static gimpl::Input* member(gimpl::Input* object, const char* name) {
        return static_cast<gimpl::Input*>(object->input(hl::String(name)));
    }
    /// Appends a motion step {time, xform} to an xform node.
    static gimpl::Input* addStep(gimpl::Node* n, double time, const Mat4& m) {
        // Works for types whose "steps" elements have both members, so xform and instancer but not
        // mesh. Steps are appended in call order and not sorted by time.
        auto* e = static_cast<gimpl::Input*>(in(n, "steps")->appendElement());
        member(e, "time")->setReal(time);
        member(e, "xform")->setMat4(m);
        return e;
    }
    static hl::String str(const char* s) { return hl::String(s); }

    gimpl::Scene* scene;
    bool defined = false;
};

}  // namespace korvel_test
