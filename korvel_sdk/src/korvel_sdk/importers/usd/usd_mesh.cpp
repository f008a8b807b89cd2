// USD meshes: faces of any size become the engine's triangles and quads (a fan of quads around
// each face's first corner), shared points and indexed primvars become per-corner data, and the
// bindings and subsets become the transform's material inputs.

#include "usd_mesh.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "hl/blocks.h"
#include "hl/bufref.h"
#include "hl/log.h"
#include "hl/platform/heap.h"
#include "korvel_sdk/importers/import_builders.h"
#include "korvel_sdk/input.h"
#include "korvel_sdk/usd/material_binding.h"
#include "korvel_sdk/usd/primvar.h"
#include "korvel_sdk/usd/topology.h"
#include "usd_context.h"
#include "usd_diagnostics.h"
#include "usd_fragments.h"
#include "usd_helpers.h"
#include "usd_readers.h"

namespace hl::korvel_sdk::importers {

namespace {

// Turns a USD mesh prim into an engine mesh node and binds its materials. readMesh validates the
// topology, has countPieces work out the output sizes, decides how UVs and normals are looked up,
// and then fills one block per array. Both passes walk the faces through forEachPiece, so the
// sizes counted are exactly the elements written. Subset bindings rely on the same split, through
// firstPolygons, to turn USD face numbers into output polygon numbers. The filled blocks pass to
// the node's inputs, and subdivision and attached nodes are set last.
hl::String text(const std::string& s) { return hl::String(s.c_str()); }

// The attribute's array where the stage keeps it, else an empty one: the topology of a large
// mesh is read in place, not copied.
template <class T>
const usd::Array<T>& arrayOf(const usd::Attribute& attribute) {
    // The result is a reference, so the fallback has to outlive the call, hence the static. An
    // invalid attribute, a missing value and a value of another type all end here, and callers see
    // size 0 in each case.
    static const usd::Array<T> kEmpty;
    const usd::Value* value = attribute.isValid() ? attribute.value() : nullptr;
    const usd::Array<T>* typed = value ? value->get<usd::Array<T>>() : nullptr;
    return typed ? *typed : kEmpty;
}

// A block of n elements (uninitialised) for an input to adopt, so that the large arrays of a
// mesh are built once where they end up. It carries the 32 spare bytes of the inputs' own blocks.
template <class T>
class AdoptedBlock {
public:
    // Zero elements allocate nothing and leave a null pointer, which allocated() tells apart from
    // a failed allocation. The contents start uninitialised, so the build pass has to write each
    // element before the block is handed over.
    explicit AdoptedBlock(size_t n)
        : m_data(n ? static_cast<T*>(hl::blockAllocate(n * sizeof(T) + 32)) : nullptr), m_count(n) {
        hl::platform::preferHugePages(m_data, n * sizeof(T));
    }
    // Frees whatever no input has taken, including on the early return after a failed allocation.
    // After a successful handover the pointer is null.
    ~AdoptedBlock() { hl::blockFree(m_data); }
    // The block has a single owner; a copied pointer would be freed twice.
    AdoptedBlock(const AdoptedBlock&) = delete;
    AdoptedBlock& operator=(const AdoptedBlock&) = delete;

    bool allocated() const { return m_data || m_count == 0; }
    T& operator[](size_t i) { return m_data[i]; }
    bool empty() const { return m_count == 0; }

    // The input takes the block (and `elements` elements of `type` in it); an empty block
    // clears the input.
    bool handTo(Input in, hl::DataType type, uint64_t elements) {
        // The count is in units of the given type, not of T: 12 uint32 values handed over as Vec4u
        // are 3 elements. A null block always passes 0 elements, whatever the caller asked for.
        const bool ok = in.set(hl::BufRef{m_data, type, m_data ? elements : 0, 0, 0, true});
        // Ownership leaves this object only when the input accepted a non-empty buffer. In the
        // other cases the pointer stays here and the destructor frees it.
        if (ok && m_data && elements) m_data = nullptr;
        return ok;
    }

private:
    T* m_data;
    size_t m_count;
};

const char* usageName(UvUsage usage) {
    switch (usage) {
        case UvUsage::PerPoint:
            return "per vertex index";
        case UvUsage::PerFaceVertex:
            return "per vertex";
        default:
            return "none";
    }
}

// Texture coordinates of two or three components, by their type names with and without role.
bool isUvTypeName(const std::string& type) {
    // The comparison is exact and includes the array brackets, so a scalar "float2" or a
    // four-component type does not match.
    static const char* const kNames[] = {
        "Vec2f[]",      "Vec2h[]",      "Vec2d[]",      "Vec3f[]",      "Vec3h[]",
        "Vec3d[]",      "float2[]",     "half2[]",      "double2[]",    "float3[]",
        "half3[]",      "double3[]",    "texCoord2f[]", "texCoord2h[]", "texCoord2d[]",
        "texCoord3f[]", "texCoord3h[]", "texCoord3d[]"};
    for (const char* name : kNames)
        if (type == name) return true;
    return false;
}

bool isUvInterpolation(const std::string& interpolation) {
    // "constant" is absent, so a primvar holding one value for the whole mesh is not taken as a UV
    // set.
    return interpolation == "varying" || interpolation == "uniform" || interpolation == "vertex" ||
           interpolation == "faceVarying";
}

// The member of an object input, made with that type when the object lacks it.
Input memberOf(Input object, const char* name, AttrType type) {
    return object.hasInput(hl::String(name)) ? object.input(name)
                                             : object.createInput(hl::String(name), type);
}

Input nodeInput(Node node, const char* name, AttrType type) {
    return node.hasInput(hl::String(name)) ? node.input(name)
                                           : node.createInput(hl::String(name), type);
}

Input objectArray(Node node, const char* name) {
    return node.hasInput(hl::String(name)) ? node.input(name)
                                           : node.createArray(hl::String(name), AttrType::Object);
}

// The material node of a material prim: from the import's map, read into it when absent.
Node materialNodeFor(UsdImportContext& context, const hl::String& key, const usd::Prim& prim) {
    // An empty key means no material was resolved, so nothing is read and the caller gets an empty
    // node.
    if (key.isEmpty()) return Node();
    if (!context.materials.contains(key)) context.readMaterial(prim);
    // Looked up only after readMaterial, which may have added the entry. If the key is still
    // absent, the result is an empty node and not an error.
    const auto* entry = context.materials.find(key);
    return entry ? entry->value : Node();
}

// The key of the material a subset names: "sg:material:binding" (retried below "/Scene"), else
// the first target of its "material:binding"; empty when it names none.
hl::String subsetMaterialKey(UsdImportContext& context, const usd::Prim& subset,
                             usd::Prim& material, bool& skip) {
    // skip separates two outcomes that both give an empty key: true means the subset names no
    // material at all and is passed over, false means it names one that could not be resolved and
    // still gets its element.
    skip = false;
    const usd::Stage* stage = context.stage.get();
    const hl::String named = tokenAttributeText(subset.attribute("sg:material:binding"), "");
    hl::String key;
    if (!named.isEmpty() && stage) {
        material = stage->primAtPath(usd::SdfPath(named.buf()));
        key = objectNodePath(context.rootId, material);
        if (key.isEmpty()) {
            // "/A/B/C" is looked for again as "/Scene/B/C".
            const std::string path = named.buf();
            // The search starts at 1 to step over the leading slash. A path of one component, such
            // as "/A", has no second slash and is not retried.
            const size_t second = path.size() > 1 ? path.find('/', 1) : std::string::npos;
            if (second != std::string::npos) {
                material = stage->primAtPath(usd::SdfPath("/Scene/" + path.substr(second + 1)));
                key = objectNodePath(context.rootId, material);
            }
        }
    }
    // A named material that gave no key in either place falls through to the relationship, so
    // "sg:material:binding" takes precedence without being final.
    if (!key.isEmpty()) return key;
    const usd::Relationship binding = subset.relationship("material:binding");
    const std::vector<usd::SdfPath> targets = binding.targets();
    if (!binding.isValid() || targets.empty()) {
        skip = true;
        return hl::String();
    }
    material = stage ? stage->primAtPath(targets.front().primPath()) : usd::Prim();
    return objectNodePath(context.rootId, material);
}

// The first output polygon of each face, and one past the last face's: face f became the
// polygons [first[f], first[f + 1]).
std::vector<uint32_t> firstPolygons(const usd::Array<int32_t>& counts) {
    // A running sum with one extra entry at the end, so that a face's range needs no special case
    // for the last one. Counts {4, 5, 2, 3} give {0, 1, 3, 3, 4}: the five-sided face 1 became
    // polygons 1 and 2, and face 2 has an empty range. The (n - 1) / 2 here must stay equal to the
    // piece count in forEachPiece, or subsets would select the wrong polygons.
    std::vector<uint32_t> first(counts.size() + 1, 0);
    for (size_t f = 0; f < counts.size(); ++f)
        first[f + 1] = first[f] + (counts[f] >= 3 ? uint32_t((counts[f] - 1) / 2) : 0u);
    return first;
}

// Face indices counted in USD faces, as the indices of the polygons those faces became; indices
// beyond the faces are dropped.
std::vector<uint32_t> polygonIndices(const usd::Array<int32_t>& faces,
                                     const std::vector<uint32_t>& first) {
    // The table has one entry more than there are faces. With the table {0, 1, 3, 3, 4}, the faces
    // {1, 9} give {1, 2}: face 1 expands to two polygons and 9 is beyond the four faces.
    const size_t faceCount = first.size() - 1;
    std::vector<uint32_t> out;
    out.reserve(faces.size());
    for (int32_t face : faces) {
        // The sign is tested first, because a negative index cast to size_t would become a huge
        // number.
        if (face < 0 || size_t(face) >= faceCount) continue;
        for (uint32_t p = first[size_t(face)]; p < first[size_t(face) + 1]; ++p) out.push_back(p);
    }
    return out;
}

// The transform's material and its subsets' "materials" elements.
void bindMaterials(UsdImportContext& context, const PrimRead& in,
                   const usd::Array<int32_t>& counts) {
    const usd::MaterialBinding binding(in.prim);
    usd::Prim material;
    // The purposes are tried in their listed order and the first that yields a valid material
    // wins.
    for (const hl::String& purpose : context.bindingPurposes) {
        material = binding.computeBoundMaterial(purpose.buf());
        if (material.isValid()) break;
    }
    const hl::String key =
        material.isValid() ? usdPathToNodePath(context.rootId, material.path()) : hl::String();
    // An unbound mesh looks nothing up, but its subsets still bind.
    const Node bound = materialNodeFor(context, key, material);
    // A material equal to the inherited one is not written on the container again.
    if (bound && bound != in.inheritedMaterial) in.container.input("material").setNode(bound);
    // The material in effect for the whole mesh, own or inherited. Subsets are compared against it
    // below.
    const Node main = bound ? bound : in.inheritedMaterial;

    const std::vector<usd::Subset> subsets = binding.materialBindSubsets();
    if (subsets.empty()) return;
    // An unexpected family type is only reported, and only in debug mode; the subsets are still
    // processed.
    const usd::Token family = binding.materialBindSubsetsFamilyType();
    if (family.text != "partition" && family.text != "nonOverlapping" && usdDebugEnabled())
        hl::logCustomTs(
            "Illegal '%s' materialBind familyType on mesh %s. Must be 'partition' or "
            "'nonOverlapping'.",
            family.text.c_str(), in.displayName.buf());

    Input elements;
    std::vector<uint32_t> firstPolygon;
    bool first = true;
    for (size_t i = 0; i < subsets.size(); ++i) {
        const usd::Subset& subset = subsets[i];
        const usd::Token none;
        // An attribute that cannot be read yields the empty token, which matches neither text, so
        // such a subset is skipped.
        if (attrOr(subset.elementTypeAttr(), none).text != "face" ||
            attrOr(subset.familyNameAttr(), none).text != "materialBind" || !subset.prim())
            continue;
        usd::Prim subsetMaterial;
        bool skip = false;
        const hl::String subsetKey =
            subsetMaterialKey(context, subset.prim(), subsetMaterial, skip);
        if (skip) continue;
        const usd::Array<int32_t> faces = attrOr(subset.indicesAttr(), usd::Array<int32_t>());
        Node node = materialNodeFor(context, subsetKey, subsetMaterial);

        // The array is fetched only once a subset has passed the checks, so a mesh whose subsets
        // are all skipped gets no "materials" input from here.
        if (!elements) elements = objectArray(in.container, "materials");
        // The first subset written reuses element 0 if the array already has one; later subsets
        // append. The flag is cleared only here, so subsets skipped earlier do not use up that
        // element.
        Input element = first && elements.inputCount() > 0 ? elements.input(uint64_t(0))
                                                           : elements.appendElement();
        first = false;
        Input materialIn = memberOf(element, "material", AttrType::Node);
        if (node && node == main) {
            if (usdDebugEnabled())
                hl::logCustomTs("Skipping main mat subset %s on %s", node.name().buf(),
                                in.displayName.buf());
            // The element is kept with an empty material, and its face indices are still written
            // below.
            node = Node();
        }
        if (node && node.isTypeOf(hl::String("emitter"))) {
            hl::logWarning(
                "USD: Skipping unsupported assignment of emitter '%s' to geom subset %d of '%s'.",
                node.name().buf(), int(i), in.nodePath.buf());
        } else {
            materialIn.setNode(node);
        }
        // Built once, for the first subset that needs it. The table has at least one entry even
        // for a mesh without faces, so empty() reliably means not built yet.
        if (firstPolygon.empty()) firstPolygon = firstPolygons(counts);
        std::vector<uint32_t> polygons = polygonIndices(faces, firstPolygon);
        // The vector keeps its memory and releases it at the end of this iteration, so the last
        // flag is false here, where AdoptedBlock passes true to give its block away.
        memberOf(element, "indices", AttrType::Buffer)
            .setBuffer(
                hl::BufRef{polygons.data(), hl::DataType::UInt32, polygons.size(), 0, 0, false});
    }
}

// One USD attribute and the engine input it drives. Each token pair holds the USD spelling first
// and the engine's second; the count is stored separately because a pointer to the pairs no longer
// carries the array's length.
struct SubdivisionRow {
    const char* usdName;
    const char* input;
    const char* const (*tokens)[2];
    size_t count;
};

constexpr const char* kSchemes[][2] = {
    {"catmullClark", "catmark"}, {"loop", "catmark"}, {"bilinear", "bilinear"}, {"none", "none"}};
constexpr const char* kBoundaries[][2] = {
    {"none", "none"}, {"edgeOnly", "edgesOnly"}, {"edgeAndCorner", "edgesAndCorners"}};
constexpr const char* kTriangleRules[][2] = {{"catmullClark", "catmark"}, {"smooth", "smooth"}};
constexpr const char* kFaceVarying[][2] = {{"none", "none"},
                                           {"cornersOnly", "cornersOnly"},
                                           {"cornersPlus1", "cornersPlus1"},
                                           {"cornersPlus2", "cornersPlus2"},
                                           {"boundaries", "boundaries"},
                                           {"all", "all"}};

template <size_t N>
constexpr SubdivisionRow row(const char* usdName, const char* input,
                             const char* const (&tokens)[N][2]) {
    // N is deduced from the table passed in, so adding a token pair needs no count to be updated
    // by hand.
    return {usdName, input, tokens, N};
}

constexpr SubdivisionRow kSubdivisionRows[] = {
    row("subdivisionScheme", "scheme", kSchemes),
    row("interpolateBoundary", "vtxBoundaryInterp", kBoundaries),
    row("triangleSubdivisionRule", "triSubdiv", kTriangleRules),
    row("faceVaryingLinearInterpolation", "fvarLinearInterp", kFaceVarying)};

// The mesh's "subdivision" object, its members made with the subdivision node's defaults. The
// memory limit, creases and normals are there too: a member the object lacks reads as zero, and
// a limit of 0 MB would keep every mesh from subdividing.
Input subdivisionObject(UsdImportContext& context, Node mesh) {
    Input object = nodeInput(mesh, "subdivision", AttrType::Object);
    const Node defaults = context.scene.findDef(hl::String("subdivision"));
    for (const char* name :
         {"scheme", "level", "iprLevel", "vtxBoundaryInterp", "triSubdiv", "fvarLinearInterp",
          "maxMemory", "creaseMethod", "crease", "normals"}) {
        // Members already present keep their values; defaults go only into those created here.
        if (object.hasInput(hl::String(name))) continue;
        const Input def =
            defaults && defaults.hasInput(hl::String(name)) ? defaults.input(name) : Input();
        // When the definition lacks the member there is no type to copy, so it is made as a string
        // and left unset.
        Input member = object.createInput(hl::String(name), def ? def.type() : AttrType::String);
        if (def) member.set(def);
    }
    memberOf(object, "override", AttrType::Node);
    return object;
}

void readSubdivision(UsdImportContext& context, const usd::Prim& prim, Node mesh) {
    Input object = subdivisionObject(context, mesh);
    for (const SubdivisionRow& r : kSubdivisionRows) {
        usd::Token token;
        if (!tryGetAttr(prim.attribute(r.usdName), token)) continue;
        Input target = object.input(r.input);
        const hl::String current = stringOr(target, hl::String());
        // Starting from the current value means a token missing from the table changes nothing.
        // For the scheme, "loop" maps to "catmark", so a mesh already on "catmark" is not written
        // again.
        hl::String mapped = current;
        for (size_t t = 0; t < r.count; ++t)
            if (token.text == r.tokens[t][0]) mapped = r.tokens[t][1];
        if (std::string(r.input) == "scheme" && mapped == "none") {
            // The engine has no "none" scheme: the mesh is simply not subdivided.
            object.input("level").setInt(0);
            object.input("iprLevel").setInt(0);
            continue;
        }
        if (mapped != current) target.setString(mapped);
    }
    // -1 stands for an attribute that gave no value, so an explicit 0 is still applied while
    // negative numbers leave the level alone.
    const int32_t level = attrOr(findAttributeByName(prim, "subdivisionLevel"), int32_t(-1));
    const int32_t iprLevel = attrOr(findAttributeByName(prim, "subdivisionIprLevel"), int32_t(-1));
    if (level >= 0) object.input("level").setInt(level);
    if (iprLevel >= 0) object.input("iprLevel").setInt(iprLevel);
}

}  // namespace

UvUsage uvUsage(uint64_t values, uint64_t pointsUsed, uint64_t faceVertices) {
    // Counts decide, not the declared interpolation. A cube of quads uses 8 points and 24
    // face-vertices: 24 values are per face-vertex, 8 are per point, and 5 give none. The chosen
    // usage also guarantees that each lookup in the build pass stays within the values.
    if (pointsUsed <= faceVertices && faceVertices <= values) return UvUsage::PerFaceVertex;
    if (values >= pointsUsed) return UvUsage::PerPoint;
    // Reached when more points are spanned than there are face-vertices. One triangle on points 0,
    // 5 and 9 has V = 10 and F = 3, so 3 values land here while 10 are taken per point.
    if (values >= faceVertices) return UvUsage::PerFaceVertex;
    return UvUsage::None;
}

Node UsdImportContext::readMesh(const PrimRead& in, bool& existed) {
    existed = false;
    const bool debug = usdDebugEnabled();
    if (debug)
        hl::logCustomTs("read mesh %s (name: %s, usdpath: %s)", in.displayName.buf(), in.name.buf(),
                        in.nodePath.buf());
    const usd::Prim& prim = in.prim;

    // Topology.
    const usd::Array<usd::Vec3f>& points = arrayOf<usd::Vec3f>(prim.attribute("points"));
    const usd::Array<int32_t>& indices = arrayOf<int32_t>(prim.attribute("faceVertexIndices"));
    const usd::Array<int32_t>& counts = arrayOf<int32_t>(prim.attribute("faceVertexCounts"));
    std::string reason;
    // Must come before any counting or building, since both use the indices to address arrays
    // without range checks of their own.
    if (!usd::validateTopology(indices, counts, points.size(), &reason)) {
        hl::logError("USD: UsdGeomMesh::ValidateTopology failed: %s",
                     reason.empty() ? "(reason unknown)" : reason.c_str());
        return Node();
    }
    usd::Token orientation;
    // Without a readable orientation the mesh counts as right-handed.
    const bool leftHanded =
        tryGetAttr(prim.attribute("orientation"), orientation) && orientation.text == "leftHanded";

    // Counting pass: the output sizes, so that every array is allocated once.
    const MeshCounts n = countPieces(indices, counts);

    // UV sets.
    std::vector<UvSet> sets;
    sets.reserve(2);
    for (const usd::Primvar& pv : usd::PrimvarsAPI(prim).primvarsWithValues()) {
        const std::string type = pv.typeName().text;
        const std::string interpolation = pv.interpolation().text;
        if (!pv.attribute().hasValue() || !type.ends_with("[]") ||
            !isUvInterpolation(interpolation) || !isUvTypeName(type))
            continue;
        UvSet set;
        set.name = text(pv.primvarName());
        set.interpolation = text(interpolation);
        // Flattening resolves an indexed primvar to its full list of values. The usage has to be
        // worked out from that length, because the build pass indexes the flattened array.
        if (!pv.computeFlattened(set.values) || set.values.empty()) continue;
        set.usage = uvUsage(set.values.size(), n.pointsUsed, n.faceVertices);
        if (set.usage == UvUsage::None) continue;
        set.valid = true;
        if (debug)
            hl::logCustomTs("uvset %llu | name: %s | uvs: %llu | interp: %s | usage: %s",
                            (unsigned long long)sets.size(), set.name.buf(),
                            (unsigned long long)set.values.size(), set.interpolation.buf(),
                            usageName(set.usage));
        sets.push_back(std::move(set));
    }

    // Normals: the primvar when it has a value, else the attribute; a rejected primvar does not
    // fall back.
    usd::Array<usd::Vec3f> normals;
    std::string normalsInterpolation;
    bool normalsRead = false;
    const usd::Primvar normalsPrimvar = usd::PrimvarsAPI(prim).primvar("normals");
    if (normalsPrimvar.isValid() && normalsPrimvar.attribute().hasValue()) {
        normalsRead = normalsPrimvar.computeFlattened(normals);
        normalsInterpolation = normalsPrimvar.interpolation().text;
    } else {
        const usd::Attribute attribute = prim.attribute("normals");
        normalsRead = tryGetAttr(attribute, normals);
        normalsInterpolation = attribute.interpolation().text;
    }
    UvUsage normalsUsage = UvUsage::None;
    // An empty interpolation is accepted and left to the counts. Any other kind, such as
    // "uniform", leaves the usage at None, and the mesh gets no normals.
    const bool interpolationOk = normalsInterpolation.empty() || normalsInterpolation == "vertex" ||
                                 normalsInterpolation == "faceVarying";
    if (normalsRead && !normals.empty() && interpolationOk)
        normalsUsage = uvUsage(normals.size(), n.pointsUsed, n.faceVertices);
    if (debug)
        hl::logCustomTs(
            "%s | verts: %llu | verts used: %llu | normals: %llu | interp: %s | usage: %s",
            leftHanded ? "lh" : "rh", (unsigned long long)n.faceVertices,
            (unsigned long long)n.pointsUsed, (unsigned long long)normals.size(),
            normalsInterpolation.c_str(), usageName(normalsUsage));

    // Runs before the polygon check, so a mesh that ends up skipped for having no polygons has
    // still had its container's materials bound.
    if (in.container) bindMaterials(*this, in, counts);
    if (debug) hl::logCustomTs("up axis: %s", upAxis.buf());

    if (n.polygons == 0) {
        if (debug)
            hl::logCustomTs("Skipping mesh %s because it has 0 polygons.", in.nodePath.buf());
        return Node();
    }

    // Build pass: unwelded corners in the counting pass's order.
    const size_t setCount = sets.size();
    // Widened to size_t before multiplying, so the element counts are not computed in 32 bits.
    AdoptedBlock<uint32_t> polygons(size_t(n.polygons) * 4);
    AdoptedBlock<float> corners(size_t(n.corners) * 3);
    // Without usable normals the block is empty, and handing it over later clears the input. The
    // UV block behaves the same when there are no sets.
    AdoptedBlock<float> cornerNormals(normalsUsage != UvUsage::None ? size_t(n.corners) * 3 : 0);
    AdoptedBlock<float> uvs(size_t(n.corners) * setCount * 2);
    if (!polygons.allocated() || !corners.allocated() || !cornerNormals.allocated() ||
        !uvs.allocated()) {
        hl::logError("USD: Out of memory reading mesh %s.", in.nodePath.buf());
        return Node();
    }
    // The bounds start at the origin. Kept in single precision: widening is exact and keeps the
    // order of every pair, NaN and signed zeros included, so the bounds are those of doubles.
    float lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};
    // Running output positions: o counts corners and p counts polygons, both across all faces.
    uint32_t o = 0, p = 0;
    forEachPiece(counts, leftHanded, [&](const uint32_t* fv, uint32_t size) {
        uint32_t* poly = &polygons[size_t(p++) * 4];
        // Each polygon has four slots, and a triangle repeats its last corner. With o = 8, a quad
        // stores 8, 9, 10, 11 and a triangle 8, 9, 10, 10. This has to precede the corner loop,
        // which advances o.
        for (uint32_t c = 0; c < 4; ++c) poly[c] = o + std::min(c, size - 1);
        // The piece's bounds in locals: the corner stores might alias the captured ones.
        float lx = lo[0], ly = lo[1], lz = lo[2], hx = hi[0], hy = hi[1], hz = hi[2];
        for (uint32_t c = 0; c < size; ++c, ++o) {
            // f is the position in the face-vertex list and v the point found there. Values per
            // face-vertex are looked up with f, values per point with v.
            const uint32_t f = fv[c];
            const uint32_t v = uint32_t(indices[f]);
            const usd::Vec3f& pt = points[v];
            const float x = pt[0], y = pt[1], z = pt[2];
            float* out = &corners[size_t(o) * 3];
            out[0] = x, out[1] = y, out[2] = z;
            lx = std::min(lx, x), ly = std::min(ly, y), lz = std::min(lz, z);
            hx = std::max(hx, x), hy = std::max(hy, y), hz = std::max(hz, z);
            if (normalsUsage != UvUsage::None) {
                const usd::Vec3f& nv = normals[normalsUsage == UvUsage::PerPoint ? v : f];
                for (int k = 0; k < 3; ++k) cornerNormals[size_t(o) * 3 + k] = nv[k];
            }
            for (size_t s = 0; s < setCount; ++s) {
                const UvSet& set = sets[s];
                const usd::Vec2f& uv = set.values[set.usage == UvUsage::PerPoint ? v : f];
                // The sets are interleaved per corner: with two sets, corner 3 of set 1 starts at
                // float (3 * 2 + 1) * 2 = 14. The "channels" names must follow the same set order.
                float* dst = &uvs[(size_t(o) * setCount + s) * 2];
                dst[0] = uv[0];
                dst[1] = uv[1];
            }
        }
        // Written back after each piece so that the next one continues from these bounds. As they
        // began at zero, a mesh spanning x from 2 to 5 gets 0 to 5.
        lo[0] = lx, lo[1] = ly, lo[2] = lz, hi[0] = hx, hi[1] = hy, hi[2] = hz;
    });

    // Created only after the last early return, so a rejected or empty mesh leaves no node behind
    // and existed stays false.
    Node mesh = findOrCreateNode("mesh", in.name, in.displayName, &existed);
    mesh.createInput(hl::String("bboxMin"), AttrType::Pos3).set(Pos3{lo[0], lo[1], lo[2]});
    mesh.createInput(hl::String("bboxMax"), AttrType::Pos3).set(Pos3{hi[0], hi[1], hi[2]});
    polygons.handTo(mesh["polygons"], hl::DataType::Vec4u, n.polygons);
    corners.handTo(firstStep(mesh, "points"), hl::DataType::Pos3f, n.corners);
    cornerNormals.handTo(firstStep(mesh, "normals"), hl::DataType::Vec3f, n.corners);
    // One element per corner and set, matching the interleaved layout.
    uvs.handTo(firstStep(mesh, "uvs"), hl::DataType::Vec2f, uint64_t(n.corners) * setCount);
    Input channels = mesh.hasInput(hl::String("channels"))
                         ? mesh.input("channels")
                         : mesh.createArray(hl::String("channels"), AttrType::String);
    // The node may already have existed, and appending to its old names would put them out of step
    // with the new UV data.
    channels.clearInputs();
    for (const UvSet& set : sets) channels.appendElement().setString(set.name);

    // The optimizer is an optional callback. It runs once the geometry inputs are set, and a
    // failure is logged while the mesh is still returned.
    if (optimizeMesh && !optimizeMesh(mesh.impl()))
        hl::logError("USD: Failed to optimize mesh %s", in.nodePath.buf());

    readSubdivision(*this, prim, mesh);

    hl::StringVector types;
    for (const char* t : {"subdivision", "displacementMap", "grass", "renderFlags"})
        types.push_back(t);
    const PrimKsaNodes ksa = readKsaNodes(prim, types);
    // The "override" member exists by now because readSubdivision created it; this line depends on
    // running after that call.
    if (ksa.subdivision) mesh.input("subdivision").input("override").setNode(ksa.subdivision);
    if (ksa.displacementMap)
        nodeInput(mesh, "displacement", AttrType::Vec3)
            .connect(ksa.displacementMap.output("outDisplacement"));
    if (ksa.grass) mesh.input("grass").setNode(ksa.grass);
    // Render flags belong to the container, not the mesh, so they are dropped when there is none.
    if (ksa.renderFlags && in.container) in.container.input("renderFlags").setNode(ksa.renderFlags);
    return mesh;
}

MeshCounts countPieces(const usd::Array<int32_t>& indices, const usd::Array<int32_t>& counts) {
    MeshCounts n;
    // Sums all faces, including those too small to give a polygon, because their face-vertices
    // still occupy positions in the index list. Faces of 5 and 4 corners give F = 9, P = 3 and K =
    // 4 + 3 + 4 = 11: K exceeds F since the fan repeats corners.
    for (int32_t c : counts) n.faceVertices += uint32_t(c);
    uint32_t largest = 0;
    bool any = false;
    // The orientation does not matter here: walking a face backwards changes neither the piece
    // sizes nor which points are used.
    forEachPiece(counts, false, [&](const uint32_t* fv, uint32_t size) {
        ++n.polygons;
        n.corners += size;
        for (uint32_t c = 0; c < size; ++c) {
            largest = std::max(largest, uint32_t(indices[fv[c]]));
            any = true;
        }
    });
    // This is the length a per-point array needs, not the number of distinct points: corners on
    // points 0, 5 and 9 give 10. The flag keeps a mesh without pieces at 0, where largest + 1
    // would give 1.
    n.pointsUsed = any ? largest + 1 : 0;
    return n;
}

}  // namespace hl::korvel_sdk::importers
