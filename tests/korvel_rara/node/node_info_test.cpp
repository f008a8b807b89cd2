/*
 * Checks the table of node types: lookup by name, hashes and ids, the one-time building of the
 * records, copying, and the derived classification, base and accepted-type lists. buildNodeInfos()
 * gives the primary registry, nodeInfos() a separate working one, and each type's info() the
 * record it was built with. Most rule tests go through record(), which reads the primary registry.
 * Expected lists are compared as whole vectors, so order counts as well as content.
 */
#include "node_info.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "rara_node_types.h"

using namespace hl::korvel_rara::nodes;

namespace {

// The two overloads turn the engine's and the host's string lists into standard strings, which
// compare by text and print readably when a check fails.
std::vector<std::string> texts(const hl::StringVector& list) {
    std::vector<std::string> out;
    for (const hl::String& s : list) out.emplace_back(s.buf());
    return out;
}

std::vector<std::string> texts(const hl::ds::Vector<MString>& list) {
    std::vector<std::string> out;
    for (const MString& s : list) out.emplace_back(s.asUTF8());
    return out;
}

const NodeInfo& record(const char* name) {
    NodeInfoRegistry::Entry* e = findNodeInfo(buildNodeInfos(), name);
    if (e == nullptr) {
        // Records a failure but lets the test go on. The empty record is static because a
        // reference to it is returned and must outlive the call.
        ADD_FAILURE() << name << " is not in the registry";
        static NodeInfo none;
        return none;
    }
    return e->record;
}

std::vector<std::string> accepted(const char* type, const char* key) {
    // A missing key and a key with an empty list both come back as an empty vector. A test that
    // has to tell them apart must call find() on the record itself.
    const auto* e = record(type).acceptedTypes.find(key);
    return e ? texts(e->value) : std::vector<std::string>{};
}

uint64_t keyCount(const NodeInfo& info) { return info.acceptedTypes.size(); }

}  // namespace

TEST(NodeInfoRegistry, FindsRecordsByNameAndNothingElse) {
    NodeInfoRegistry::Entry* aces = findNodeInfo(buildNodeInfos(), "korvelAces");
    ASSERT_NE(aces, nullptr);
    EXPECT_STREQ(aces->key.asUTF8(), "korvelAces");
    EXPECT_STREQ(aces->record.shortName.asUTF8(), "aces");
    EXPECT_EQ(aces->record.typeId, MTypeId(kTypeIdPrefix, 93));
    EXPECT_EQ(aces->record.initialize, &korvelAces::initialize);
    EXPECT_EQ(aces->record.nodeType, 0);

    // The match is exact: the short name, another letter case and the empty string all miss.
    for (const char* missing : {"korvelNoSuchType", "", "aces", "KorvelAces"}) {
        EXPECT_EQ(findNodeInfo(nodeInfos(), missing), nullptr) << missing;
        NodeInfo& empty = nodeInfo(nodeInfos(), missing);
        // Every miss returns the same empty record, so its address can be compared. It is not
        // const, and a write through one failed lookup would show in all later ones.
        EXPECT_EQ(&empty, &nodeInfo(nodeInfos(), "korvelNoSuchOther"));
        EXPECT_STREQ(empty.typeName.asUTF8(), "");
        EXPECT_EQ(empty.creator, nullptr);
        EXPECT_EQ(empty.typeId, MTypeId());
    }
    EXPECT_EQ(&nodeInfo(nodeInfos(), "korvelAces"),
              &findNodeInfo(nodeInfos(), "korvelAces")->record);
}

TEST(NodeInfoRegistry, HoldsEveryTypeOnceWithItsOwnIdAndHash) {
    NodeInfoRegistry& registry = buildNodeInfos();
    ASSERT_EQ(registry.size(), 137u);
    std::set<unsigned> ids;
    std::set<uint64_t> hashes;
    int deprecated = 0;
    for (size_t b = 0; b < NodeInfoRegistry::kBucketCount; ++b) {
        for (const NodeInfoRegistry::Entry& e : registry.bucket(b)) {
            // The bucket is the low byte of the hash: a hash ending in 0x5d belongs in bucket
            // 0x5d, or 93. An entry filed elsewhere would not be found by name.
            EXPECT_EQ(e.hash & 0xffu, b);
            EXPECT_EQ(e.hash, NodeInfoRegistry::hashOf(e.key));
            EXPECT_TRUE(e.key == e.record.typeName);
            // names by rule: "korvel" and the engine type with its first letter upper-cased
            std::string engine = e.record.shortName.asUTF8();
            // For example "aces" becomes "Aces", and the key must then be "korvelAces".
            engine[0] = static_cast<char>(std::toupper(engine[0]));
            EXPECT_EQ(std::string(e.key.asUTF8()), "korvel" + engine);
            // Unsigned, so an id below the prefix wraps to a huge number and fails the upper limit
            // rather than slipping through.
            const unsigned id = e.record.typeId.id() - kTypeIdPrefix;
            EXPECT_GE(id, 1u);
            EXPECT_LE(id, 142u);
            ids.insert(id);
            hashes.insert(e.hash);
            deprecated += e.record.deprecated;
            EXPECT_TRUE(e.record.enumValues.empty() && e.record.enumLabels.empty());
            const bool hasOverride = e.record.drawClassification.length() > 0;
            // The registrant id and the draw classification go together: a type has both or
            // neither.
            EXPECT_EQ(e.record.registrantId == (e.record.typeName + "Shader"), hasOverride);
        }
    }
    // Sets drop duplicates, so 137 members from 137 entries prove that no id or hash occurs twice.
    EXPECT_EQ(ids.size(), 137u);
    EXPECT_EQ(hashes.size(), 137u);
    // The range 1 to 142 less these five gives 137, so together with the checks above every other
    // number is taken exactly once. A new type changes these counts.
    for (unsigned unused : {7u, 13u, 48u, 63u, 82u}) EXPECT_EQ(ids.count(unused), 0u) << unused;
    EXPECT_EQ(deprecated, 24);
}

TEST(NodeInfoRegistry, TypeIdsFollowRegistryOrder) {
    const hl::ds::Vector<MTypeId>& ids = nodeTypeIds();
    ASSERT_EQ(ids.size(), 137u);
    // The list is allocated at its exact size, with no spare room from growth.
    EXPECT_EQ(ids.capacity(), ids.size());
    // Repeated calls return the same object; the list is not collected anew.
    EXPECT_EQ(&collectNodeTypeIds(), &collectNodeTypeIds());
    std::vector<unsigned> inOrder;
    NodeInfoRegistry& registry = nodeInfos();
    uint64_t i = 0;
    for (size_t b = 0; b < NodeInfoRegistry::kBucketCount; ++b) {
        for (const NodeInfoRegistry::Entry& e : registry.bucket(b)) {
            // Checked before indexing, because i counts entries over all buckets and a longer
            // registry would run past the list.
            ASSERT_LT(i, ids.size());
            EXPECT_EQ(ids[i++], e.record.typeId) << e.key.asUTF8();
            inOrder.push_back(e.record.typeId.id());
        }
    }
    // The ids follow the buckets, hence the hashes, and are not in numeric order. This confirms
    // that the comparison above can tell the two orders apart.
    EXPECT_FALSE(std::is_sorted(inOrder.begin(), inOrder.end()));
}

TEST(NodeInfoRegistry, BuilderMakesOneRecordEvenUnderRacingCalls) {
    // ctest runs each test in a process of its own, so these are first calls racing
    struct Seen {
        const NodeInfo* record = nullptr;
        const NodeInfoRegistry* working = nullptr;
        const hl::ds::Vector<MTypeId>* ids = nullptr;
    };
    // Sized before the threads start: each thread writes only its own slot and nothing
    // reallocates, so no lock is needed. The results are read only after the joins.
    std::vector<Seen> seen(8);
    std::vector<const hl::ds::Vector<MTypeId>*> collected(8);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&seen, &collected, t] {
            seen[t].record = &korvelZPass::info();
            seen[t].working = &nodeInfos();
            seen[t].ids = &nodeTypeIds();
            collected[t] = &collectNodeTypeIds();
        });
    }
    for (std::thread& t : threads) t.join();
    for (const Seen& s : seen) {
        // The address must match a later call too, so a thread that saw a temporary or second
        // object fails here.
        EXPECT_EQ(s.record, &korvelZPass::info());
        EXPECT_EQ(s.working, &nodeInfos());
        EXPECT_EQ(s.ids, &nodeTypeIds());
    }
    for (const hl::ds::Vector<MTypeId>* c : collected) EXPECT_EQ(c, &collectNodeTypeIds());
    // A list filled by two threads would be longer, for instance 274 instead of 137.
    EXPECT_EQ(collectNodeTypeIds().size(), 137u);
    EXPECT_EQ(nodeTypeIds().size(), 137u);
    EXPECT_EQ(&korvelChecker::info(), &korvelChecker::info());
}

TEST(NodeInfoRegistry, WorkingRegistryIsIndependentOfPrimaryAndBuilder) {
    NodeInfo& working = findNodeInfo(nodeInfos(), "korvelChecker")->record;
    const NodeInfo& primary = findNodeInfo(buildNodeInfos(), "korvelChecker")->record;
    const NodeInfo& built = korvelChecker::info();
    // Three copies of one record are in play. Only the working one is changed, and the other two
    // must keep their single "korvelTexform" and empty enum tables.
    ASSERT_NE(&working, &primary);
    working.acceptedTypes.find("uvCoord")->value.push_back("korvelExtra");
    working.enumValues.set("projection", hl::StringVector{"surface", "cubic"});
    // Indexing creates the list when the key is absent, so no set() is needed before it.
    working.enumLabels["projection"].push_back("Surface");

    EXPECT_EQ(texts(working.acceptedTypes.find("uvCoord")->value),
              (std::vector<std::string>{"korvelTexform", "korvelExtra"}));
    for (const NodeInfo* other : {&primary, &built}) {
        EXPECT_EQ(texts(other->acceptedTypes.find("uvCoord")->value),
                  std::vector<std::string>{"korvelTexform"});
        EXPECT_TRUE(other->enumValues.empty());
        EXPECT_TRUE(other->enumLabels.empty());
    }
    // The working registry is shared by the whole process, so the changes are undone for tests
    // that run after this one in the same process.
    working.acceptedTypes.find("uvCoord")->value.pop_back();
    working.enumValues.clear();
    working.enumLabels.clear();
}

TEST(NodeInfoRecord, CopiesAreDeepAndMovesTakeOver) {
    NodeInfo source = korvelBumpMap::info();
    NodeInfo copy(source);
    // A copy is allocated at exactly the size it needs.
    EXPECT_EQ(copy.baseTypes.capacity(), copy.baseTypes.size());
    // From here the copy holds two names and the source one. A shared list would show two in the
    // source as well.
    copy.acceptedTypes.find("uvCoord")->value.push_back("korvelExtra");
    EXPECT_EQ(source.acceptedTypes.find("uvCoord")->value.size(), 1u);
    NodeInfo assigned;
    assigned = source;
    // Assignment is tested on its own, since it is a separate operation from copy construction and
    // could share data where the other does not.
    assigned.acceptedTypes.find("uvCoord")->value.clear();
    EXPECT_EQ(source.acceptedTypes.find("uvCoord")->value.size(), 1u);
    NodeInfo moved;
    // The moved record must carry the copy's changed state, two names rather than one. The copy is
    // not read after this.
    moved = std::move(copy);
    EXPECT_EQ(moved.baseTypes.size(), 7u);
    EXPECT_EQ(moved.acceptedTypes.find("uvCoord")->value.size(), 2u);
    const NodeInfo empty;
    EXPECT_TRUE(empty.baseTypes.empty() && empty.acceptedTypes.empty());
    EXPECT_FALSE(empty.deprecated);
    EXPECT_EQ(empty.creator, nullptr);
}

TEST(NodeInfoRules, ClassificationForms) {
    struct Case {
        const char* type;
        const char* classification;
        const char* draw;
        bool deprecated;
    };
    // A current utility type has one part, "rendernode/korvel/" plus category and name. Deprecated
    // types get "deprecated/" after "korvel/", but their draw part stays without it. Where a draw
    // classification exists, it is also the last part of the full string. korvelChecker and the
    // two texform types use "drawdb/shader/texture/2d", unlike the other textures, and the texform
    // types also lack the leading "texture/2d:".
    const Case cases[] = {
        {"korvelAces", "rendernode/korvel/utility/general/korvelAces", "", false},
        {"korvelBeautyPassDev2",
         "rendernode/korvel/deprecated/utility/general/korvelBeautyPassDev2", "", true},
        {"korvelBlendMaterial",
         "shader/surface:rendernode/korvel/shader/surface/korvelBlendMaterial:"
         "drawdb/shader/surface/korvelBlendMaterial",
         "drawdb/shader/surface/korvelBlendMaterial", false},
        {"korvelCeramic",
         "shader/surface:rendernode/korvel/deprecated/shader/surface/korvelCeramic:"
         "drawdb/shader/surface/korvelCeramic",
         "drawdb/shader/surface/korvelCeramic", true},
        {"korvelColorBlend",
         "texture/2d:rendernode/korvel/texture/2d/korvelColorBlend:drawdb/texture/2d/"
         "korvelColorBlend",
         "drawdb/texture/2d/korvelColorBlend", false},
        {"korvelBitmapTexture",
         "texture/2d:rendernode/korvel/deprecated/texture/2d/korvelBitmapTexture:"
         "drawdb/texture/2d/korvelBitmapTexture",
         "drawdb/texture/2d/korvelBitmapTexture", true},
        {"korvelChecker",
         "texture/2d:rendernode/korvel/texture/2d/korvelChecker:"
         "drawdb/shader/texture/2d/korvelChecker",
         "drawdb/shader/texture/2d/korvelChecker", false},
        {"korvelTexform",
         "rendernode/korvel/texture/2d/korvelTexform:drawdb/shader/texture/2d/korvelTexform",
         "drawdb/shader/texture/2d/korvelTexform", false},
        {"korvelRaraTexform",
         "rendernode/korvel/texture/2d/korvelRaraTexform:drawdb/shader/texture/2d/"
         "korvelRaraTexform",
         "drawdb/shader/texture/2d/korvelRaraTexform", false},
    };
    for (const Case& c : cases) {
        const NodeInfo& info = record(c.type);
        EXPECT_STREQ(info.classification.asUTF8(), c.classification) << c.type;
        EXPECT_STREQ(info.drawClassification.asUTF8(), c.draw) << c.type;
        EXPECT_EQ(info.deprecated, c.deprecated) << c.type;
        // An empty draw text means no registrant id. The temporary string lives until the whole
        // comparison has finished, so its pointer stays valid.
        EXPECT_STREQ(info.registrantId.asUTF8(),
                     *c.draw ? (std::string(c.type) + "Shader").c_str() : "")
            << c.type;
    }
}

TEST(NodeInfoRules, BaseLists) {
    struct Case {
        const char* type;
        std::vector<std::string> bases;
    };
    // Indirect bases are listed too, but a type does not name itself. korvelComplexSheet holds all
    // seven bases of korvelComplexLayer, though not in the same order: korvelComplexIor comes
    // after korvelMedium there and before korvelSurface here.
    const Case cases[] = {
        {"korvelSun",
         {"korvelDirectionalLight", "korvelSolarContext", "korvelLight", "korvelProcedural",
          "korvelGeometry", "korvelMaths"}},
        {"korvelComplexSheet",
         {"korvelMaterial", "korvelComplexLayer", "korvelLayer", "korvelSurface", "korvelMedium",
          "korvelComplexIor", "korvelTexture", "korvelInputPath", "korvelPath"}},
        {"korvelComplexLayer",
         {"korvelLayer", "korvelComplexIor", "korvelSurface", "korvelMedium", "korvelTexture",
          "korvelInputPath", "korvelPath"}},
        {"korvelBumpMap",
         {"korvelNormalTexture", "korvelFileTexture", "korvelTexture", "korvelTexture3d",
          "korvelInputImagePath", "korvelInputPath", "korvelPath"}},
        {"korvelSpheres", {"korvelProcedural", "korvelPlane", "korvelGeometry"}},
        {"korvelBevel", {}},
        {"korvelCamera", {}},
        {"korvelDir", {}},
        {"korvelEmitterProjector", {}},
        {"korvelFilterCaustics", {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(texts(record(c.type).baseTypes), c.bases) << c.type;
        if (c.bases.empty()) {
            // A type without bases must not allocate a list at all.
            EXPECT_EQ(record(c.type).baseTypes.capacity(), 0u) << c.type;
        }
    }
}

TEST(NodeInfoRules, AcceptedLists) {
    const std::vector<std::string> material = accepted("korvelGrass", "material");
    ASSERT_EQ(material.size(), 26u);
    // Only the first four of the 26 names are compared, which pins the start of the order; the
    // size covers the rest.
    EXPECT_EQ(std::vector<std::string>(material.begin(), material.begin() + 4),
              (std::vector<std::string>{"korvelMaterial", "korvelPolypropylene", "korvelCeramic",
                                        "korvelSubstrate"}));
    EXPECT_EQ(accepted("korvelAreaLight", "modifiers"),
              (std::vector<std::string>{"korvelModifier", "korvelGrass", "korvelHair",
                                        "korvelSmoothNormals", "korvelSubdivision"}));
    EXPECT_EQ(accepted("korvelCamera", "lens"),
              (std::vector<std::string>{"korvelLens", "korvelThickLens", "korvelThinLens"}));
    EXPECT_EQ(
        accepted("korvelBlendMaterial", "materials_material"),
        (std::vector<std::string>{"korvelSubstrate", "korvelSubsurface", "korvelDielectric",
                                  "korvelComplexMaterial", "korvelConductor", "korvelOrenNayar",
                                  "korvelSheet", "korvelQuickMaterial", "korvelPrincipled",
                                  "korvelUber", "korvelPbr", "korvelCarPaint"}));
    EXPECT_EQ(accepted("korvelDielectric", "layer"),
              (std::vector<std::string>{"korvelLayer", "korvelSheet", "korvelComplexLayer",
                                        "korvelComplexSheet"}));
    const std::vector<std::string> children = accepted("korvelScatter", "children");
    ASSERT_EQ(children.size(), 4u);
    EXPECT_EQ(children, (std::vector<std::string>{"transform", "korvelReference", "korvelInstancer",
                                                  "korvelScatter"}));
    EXPECT_EQ(accepted("korvelScatter", "channels_texture").size(), 31u);
    EXPECT_EQ(accepted("korvelReference", "children").size(), 28u);
    EXPECT_EQ(accepted("korvelSettings", "extraPasses").size(), 15u);
    for (const char* key : {"overrides_illumination", "overrides_background",
                            "overrides_reflection", "overrides_refraction"}) {
        // The dome accepts itself in each of its four override lists. The count of exactly one
        // catches both a missing and a repeated entry.
        const std::vector<std::string> list = accepted("korvelImageDome", key);
        EXPECT_EQ(list.size(), 10u) << key;
        EXPECT_EQ(std::count(list.begin(), list.end(), "korvelImageDome"), 1) << key;
    }
    // Accepting korvelInputPath brings in the types built on it: korvelBumpMap, korvelComplexLayer
    // and korvelComplexSheet all have it in their base lists and all appear here.
    EXPECT_EQ(
        accepted("korvelSpd", "path"),
        (std::vector<std::string>{
            "korvelInputPath", "korvelInputImagePath", "korvelFileTexture", "korvelBumpMap",
            "korvelPbr", "korvelReference", "korvelComplexIor", "korvelNormalMap",
            "korvelImageDome", "korvelComplexMaterial", "korvelComplexLayer", "korvelRefNode",
            "korvelRefMaterial", "korvelIesLight", "korvelComplexSheet", "korvelDisplacementMap"}));

    // value inputs hold the named types only
    EXPECT_EQ(accepted("korvelChecker", "uvCoord"), std::vector<std::string>{"korvelTexform"});
    // korvelBumpMap has korvelNormalTexture among its bases, yet it is not added here, unlike in
    // the path list above.
    EXPECT_EQ(accepted("korvelBlendMaterial", "normal"),
              std::vector<std::string>{"korvelNormalTexture"});
    EXPECT_EQ(accepted("korvelDielectric", "ior"), std::vector<std::string>{"korvelComplexIor"});
    EXPECT_EQ(accepted("korvelConductor", "reflectance"),
              (std::vector<std::string>{"korvelTexture", "korvelMaths", "korvelComplexIor"}));
    EXPECT_EQ(accepted("korvelPbr", "normal"), std::vector<std::string>{"korvelNormalTexture"});

    // Uses find() because accepted() would return an empty vector for an empty list too; here the
    // key itself must be absent.
    EXPECT_EQ(record("korvelDielectric").acceptedTypes.find("scatteringRadius"), nullptr);
    EXPECT_EQ(keyCount(record("korvelSettings")), 10u);
    EXPECT_EQ(keyCount(record("korvelDielectric")), 6u);
    EXPECT_EQ(keyCount(record("korvelSheet")), 4u);
    for (const char* none : {"korvelAces", "korvelBevel", "korvelCameraResponse", "korvelDir"}) {
        EXPECT_EQ(keyCount(record(none)), 0u) << none;
    }
}

TEST(NodeInfoRules, IsAFollowsTheBaseList) {
    // A name matches the type itself or any of its bases, with or without the "korvel" prefix, so
    // "texture" and "korvelTexture" are equal. Letter case matters, and the empty string matches
    // nothing.
    const NodeInfo& checker = record("korvelChecker");
    for (const char* yes :
         {"texture", "korvelTexture", "korvelTexture3d", "korvelChecker", "checker", "texture3d"}) {
        EXPECT_TRUE(checker.isA(yes)) << yes;
    }
    for (const char* no : {"material", "korvelMaterial", "KorvelTexture", "korveltexture", ""}) {
        EXPECT_FALSE(checker.isA(no)) << no;
    }
}

TEST(NodeInfoRegistry, ModuleExportsItsBuildDate) {
    // RTLD_NOW resolves all functions at load, so a missing one is reported here and not at a
    // later call. RTLD_LOCAL keeps the module's symbols from being used to resolve those of
    // libraries loaded later.
    void* module = dlopen(KORVEL_RARA_MODULE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << dlerror();
    using BuildDate = uint64_t (*)();
    auto buildDate = reinterpret_cast<BuildDate>(dlsym(module, "korvelRaraBuildDate"));
    ASSERT_NE(buildDate, nullptr);
    // a build of this code cannot predate 2026 nor lie in the far future
    EXPECT_GT(buildDate(), 1767225600u);
    EXPECT_LT(buildDate(), 4102444800u);
    // Comes last because the function pointer is valid only while the module stays loaded.
    dlclose(module);
}
