#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "hl/bufref.h"
#include "hl/string_vector.h"
#include "hl/vector.h"
#include "knd_common.h"
#include "korvel_sdk/attr_type.h"
#include "korvel_sdk/interfaces/i_input_container.h"

namespace hl::korvel_sdk::impl {

class Input;
class Layout;
class LibInfo;
class Node;
class Output;
class Scene;
struct Value;

// ---- Type names of knd documents ----

/// One of the 19 attribute-type names ("null" ... "object").
HL_API bool isAttrTypeName(const hl::String& name);
/// The attribute type of a name; Null for a name outside the map.
HL_API AttrType attrTypeFromName(const hl::String& name);
/// A scalar ("float") or vector ("vec3f") buffer element name.
HL_API bool isDataTypeName(const hl::String& name);
HL_API bool isScalarDataTypeName(const hl::String& name);
HL_API hl::DataType dataTypeFromName(const hl::String& name);
/// Vec2 to Rgba.
HL_API bool isVectorAttrType(AttrType type);

/// The zero value of a type: 0, zero vectors, (0,0,0,1) for Quat and Rgba, identity matrices.
HL_API void initValue(Value& value, AttrType type);
/// Chooses a step from the span when |step| < 1e-12.
HL_API void defaultStep(double& step, double low, double high);

// ---- Inputs, outputs, values, enumerations and limits ----

/// Reads an "inputs" object into the container (a definition node or an object input).
HL_API bool parseInputs(interfaces::IInputContainer* container, const Json& inputs, void* module);
HL_API bool parseAccepts(Input* input, const Json& value);
/// Normalises limits, chooses a step, sets the input to its default and gives it an English
/// label.
HL_API bool checkInputInfo(Input* input);
HL_API bool readValue(const hl::String& path, const Json& value, Value& out);
HL_API bool parseValue(Input* input, const Json& value);
/// Sets a definition's prototype input to a value of its own type.
bool storeOnInput(Input* input, const Value& v);
HL_API bool parseEnum(Input* input, const Json& value, void* module);
/// Gives a limit field the scalar type of the definition's type ("min", "maxex", ...).
HL_API bool prepareLimit(AttrType type, Value& limit, const char* memberName);
/// direction: 0 inclusive, +1 exclusive lower bound, -1 exclusive upper bound.
HL_API bool parseLimit(Value& limit, const Json& value, int direction);

// ---- Documents and node types ----

/// The dependency graph of the node types of one document.
class HL_API DefGraph {
public:
    struct Vertex {
        hl::String name;
        std::vector<hl::String> bases;
        int32_t mark = 0;
    };

    void addVertex(const hl::String& name);
    bool hasVertex(const hl::String& name) const { return findVertex(name) != nullptr; }
    Vertex* findVertex(const hl::String& name);
    const Vertex* findVertex(const hl::String& name) const;
    /// False, adding nothing more, when base is the type or already one of its bases.
    bool addEdge(const hl::String& type, const hl::String& base);
    bool hasEdge(const hl::String& type, const hl::String& base) const;
    /// addEdge for each of the bases, in their order.
    void addEdges(const hl::String& type, const hl::StringVector& bases);
    std::vector<Vertex*> neighbours(const Vertex& vertex);
    /// Every ancestor of the vertex once, depth first in the order of the bases; each base is
    /// walked once, so the cost is linear in the base links below the vertex.
    void collectAncestors(const Vertex& vertex, std::vector<hl::String>& list) const;
    /// The vertices in insertion order; their names must not change.
    std::vector<Vertex>& vertices() { return m_vertices; }

private:
    std::vector<Vertex> m_vertices;
    std::unordered_map<std::string, size_t> m_index;  // name -> position in m_vertices
};

/// Reads an "outputs" object onto a definition.
HL_API bool parseOutputs(Node* def, const Json& outputs);
HL_API bool checkOutputInfo(Output* output);
/// Gives def every output of base that it lacks (name and type).
HL_API bool inheritOutputs(Node* def, Node* base);
// ---- Editor layouts ----

/// Reads a "layout" array into items under parent. Names are looked up in the context, else as
/// input paths on the node; bases are the type's ancestors, whose layouts in document can lend
/// headers and object groups.
HL_API bool parseLayout(Node* node, Node* context, Layout* parent, const Json& layout,
                        const Json& document, const hl::StringVector& bases);
HL_API bool parseLayout(Node* node, Input* context, Layout* parent, const Json& layout,
                        const Json& document, const hl::StringVector& bases);
/// Reads a header's texts by language; "en" defaults to the first text in the map's order.
HL_API bool parseLayoutHeader(const Json& header, const hl::String& contextName, TextMap& labels);
/// Searches a base's layout, depth first, for the header whose English text is headerName.
HL_API bool findLayoutHeader(const hl::String& baseName, const hl::String& headerName,
                             const Json& baseLayout, const hl::String& contextName, TextMap& labels,
                             bool& expand, const Json*& layout);
/// Searches the top level of a base's layout for the group of the named object input.
HL_API bool findLayoutObject(const hl::String& baseName, const hl::String& inputName,
                             const Json& baseLayout, const hl::String& contextName,
                             const Json*& layout);
/// The name messages give a layout context: the node's name, the input's path, or "(null)".
HL_API hl::String layoutContextName(const Node* context);
HL_API hl::String layoutContextName(const Input* context);
/// The node's input at a dotted path ("b.c", "steps[0].x"), which may begin with the node's
/// name, type or a base; null when a step is missing. Arrays are not grown.
HL_API Input* layoutInputPath(Node* node, const hl::String& path);

/// Builds def's editor layout from its "layout" array (root, "name" first, then the items).
HL_API bool buildLayout(Node* def, const Json& layout, const Json& document);
/// A definition without a layout takes the one of the last base in its bases that has one.
HL_API void inheritLayout(Scene* scene, Node* def);

/// Reads one node-type object onto its definition: inputs, outputs, icon, labels and help.
HL_API bool parseNodeType(Node* def, const Json& object, void* module);
/// Turns a checked document into the scene's definitions (order, define, inherit, stamp,
/// layouts).
HL_API bool resolveNodeTypes(Scene* scene, DefGraph& graph, const Json& document, LibInfo* lib);
/// Every ancestor definition of def, depth first, each once.
HL_API void collectBaseDefs(Scene* scene, std::vector<Node*>& list, Node* def);
/// Reads a knd document into the scene's definitions; with a library its stored text is read.
HL_API bool parseKnd(Scene* scene, const hl::String& text, LibInfo* lib);

/// The inflated text of the built-in document, inflated once per process.
HL_API const hl::ds::Vector<unsigned char>& coreNodeDefsText();

}  // namespace hl::korvel_sdk::impl
