// Every record of the node library against the built-in definitions: the generic Init binds each
// entry to an input or output of the entry's type, quietly; records free cleanly.
#include <memory>

#include "node_test_util.h"

namespace korvel_test {
namespace {

// Every entry bound, inputs with the one attribute type the entry accepts; leading parts first.
template <class R>
void expectBound(const R& r, const std::string& where) {
    // The walk is handed a mutable record, so the const is cast away; the lambda itself only reads
    // the entries.
    ks::node_info::forEachEntry(const_cast<R&>(r), [&](auto& e) {
        using E = std::remove_reference_t<decltype(e)>;
        // The kind of entry is settled at compile time, because input entries, output entries and
        // leading parts have different members; a plain if would not compile for all of them.
        if constexpr (ks::node_info::IsInput<E>::value) {
            // A failed ASSERT leaves only the lambda, so the null handle is not read below and the
            // walk goes on to the next entry.
            ASSERT_NE(e.input, nullptr) << where << "." << e.name.buf();
            EXPECT_EQ(static_cast<const ks::impl::Input*>(e.input)->type(), E::kType)
                << where << "." << e.name.buf();
            EXPECT_STREQ(static_cast<const ks::impl::Input*>(e.input)->name().buf(), e.name.buf());
        } else if constexpr (std::is_same_v<E, ks::NodeInfoOutput>) {
            // For outputs only the binding is checked; their type is not compared.
            ASSERT_NE(e.output, nullptr) << where << "." << e.name.buf();
        } else {
            // The leading part sits at the record's address, so base functions share it.
            EXPECT_EQ(static_cast<const void*>(&e), static_cast<const void*>(&r)) << where;
            // A leading part is a record of its own, so its entries get the same checks. The label
            // is passed on unchanged: failures inside a part still name the node type.
            expectBound(e, where);
        }
    });
}

using Check = void (*)(ks::Scene&, const char* type);

// Binds a second record, apart from the one the node got when it was created: data starts null, so
// Init has to make it, and this function has to free it. Each instantiation has the plain
// signature of Check, which lets the table hold records of unrelated types.
template <class R>
void checkRecord(ks::Scene& scene, const char* type) {
    // The type is part of the name because all rows create their nodes in one scene.
    ks::Node n = scene.createNode(type, (std::string("rec_") + type).c_str());
    ASSERT_FALSE(n.isNull()) << type;
    void* data = nullptr;
    {
        LogCapture log;
        // EXPECT rather than ASSERT, so that after a failed Init the log text is still compared
        // and shows which entry was at fault.
        EXPECT_TRUE(ks::initNodeInfo<R>(n.impl(), &data)) << type;
        EXPECT_EQ(log.text(), "") << type;
    }
    // Ends this row only; the loop in the test goes on with the next type.
    ASSERT_NE(data, nullptr);
    expectBound(*static_cast<R*>(data), type);
    // Takes the address of the pointer, since freeing also sets it back to null.
    EXPECT_TRUE(ks::freeNodeInfo(&data));
    EXPECT_EQ(data, nullptr);
}

struct Row {
    const char* type;
    Check check;
};

TEST(NodeRecords, EveryRecordBindsToItsBuiltInDefinition) {
    ks::Scene scene;
    ASSERT_TRUE(scene.loadDefs(""));
    const Row rows[] = {
        {"bitmapTexture", checkRecord<kn::BitmapTextureNodeInfo>},
        {"bumpMap", checkRecord<kn::BumpMapNodeInfo>},
        {"ceramic", checkRecord<kn::CeramicNodeInfo>},
        {"checker", checkRecord<kn::CheckerNodeInfo>},
        {"color", checkRecord<kn::ColorNodeInfo>},
        {"colorBlend", checkRecord<kn::ColorBlendNodeInfo>},
        {"colorRamp", checkRecord<kn::ColorRampNodeInfo>},
        {"compare", checkRecord<kn::CompareNodeInfo>},
        {"complexIor", checkRecord<kn::ComplexIorNodeInfo>},
        {"decimalTime", checkRecord<kn::DecimalTimeNodeInfo>},
        {"defaultUVs", checkRecord<kn::DefaultUVsNodeInfo>},
        {"displacementMap", checkRecord<kn::DisplacementMapNodeInfo>},
        {"fileTexture", checkRecord<kn::FileTextureNodeInfo>},
        {"flakes", checkRecord<kn::FlakesNodeInfo>},
        {"glass", checkRecord<kn::GlassNodeInfo>},
        {"gratingFilter", checkRecord<kn::GratingFilterNodeInfo>},
        {"grid", checkRecord<kn::GridNodeInfo>},
        {"impactInfo", checkRecord<kn::ImpactInfoNodeInfo>},
        {"invert", checkRecord<kn::InvertNodeInfo>},
        {"location", checkRecord<kn::LocationNodeInfo>},
        {"raraTexform", checkRecord<kn::RaraTexformNodeInfo>},
        {"metal", checkRecord<kn::MetalNodeInfo>},
        {"namedUV", checkRecord<kn::NamedUVNodeInfo>},
        {"noise", checkRecord<kn::NoiseNodeInfo>},
        {"normalMap", checkRecord<kn::NormalMapNodeInfo>},
        {"number", checkRecord<kn::NumberNodeInfo>},
        {"path", checkRecord<kn::PathNodeInfo>},
        {"pbr", checkRecord<kn::PbrNodeInfo>},
        {"percent", checkRecord<kn::PercentNodeInfo>},
        {"plastic", checkRecord<kn::PlasticNodeInfo>},
        {"polypropylene", checkRecord<kn::PolypropyleneNodeInfo>},
        {"quickMaterial", checkRecord<kn::QuickMaterialNodeInfo>},
        {"randomNumber", checkRecord<kn::RandomNumberNodeInfo>},
        {"refMaterial", checkRecord<kn::RefMaterialNodeInfo>},
        {"reference", checkRecord<kn::ReferenceNodeInfo>},
        {"rgbXform", checkRecord<kn::RgbXformNodeInfo>},
        {"scalarOp", checkRecord<kn::ScalarOpNodeInfo>},
        {"scalarToVector", checkRecord<kn::ScalarToVectorNodeInfo>},
        {"scratches", checkRecord<kn::ScratchesNodeInfo>},
        {"solarContext", checkRecord<kn::SolarContextNodeInfo>},
        {"spd", checkRecord<kn::SpdNodeInfo>},
        {"spectrum", checkRecord<kn::SpectrumNodeInfo>},
        {"temperature", checkRecord<kn::TemperatureNodeInfo>},
        {"texform", checkRecord<kn::TexformNodeInfo>},
        {"thicknessMap", checkRecord<kn::ThicknessMapNodeInfo>},
        {"triplanar", checkRecord<kn::TriplanarNodeInfo>},
        {"urethane", checkRecord<kn::UrethaneNodeInfo>},
        {"vectorOp", checkRecord<kn::VectorOpNodeInfo>},
        {"vectorToScalar", checkRecord<kn::VectorToScalarNodeInfo>},
        {"voronoi", checkRecord<kn::VoronoiNodeInfo>},
        {"water", checkRecord<kn::WaterNodeInfo>},
    };
    // Guards against a row lost in an edit: a new record type needs its row and this number
    // changed together.
    EXPECT_EQ(std::size(rows), 51u);
    for (const Row& row : rows) {
        // Adds the type to failures that carry no label of their own, such as the null checks on
        // data.
        SCOPED_TRACE(row.type);
        row.check(scene, row.type);
    }
}

// No scene and no Init here: these values come from the constructors alone, so they are what a
// record holds before anything is bound to it.
TEST(NodeRecords, ConstructionDefaults) {
    const kn::BumpMapNodeInfo bump;
    EXPECT_EQ(bump.uvScale, (ks::Vec2{1, 1}));
    // Entry names are set at construction, down through the nested parts, and do not depend on a
    // node being there.
    EXPECT_STREQ(bump.fileTexture.texture.texture.outAInv.name.buf(), "outAInv");
    EXPECT_STREQ(bump.fileTexture.settings.colorSpace.buf(), "auto");
    EXPECT_EQ(bump.fileTexture.settings.orientationCode, 1u);
    // A newly constructed entry counts as constant; Init is what switches it to being read, until
    // Prep decides again.
    EXPECT_TRUE(bump.map.isConstant);
    EXPECT_FALSE(bump.map.isUvCoord);
    EXPECT_EQ(kn::VectorToScalarNodeInfo().source, 2);
    EXPECT_EQ(kn::QuickMaterialType().ior, 2.42);
    EXPECT_EQ(kn::QuickMaterialType().transmittance, (ks::Rgba{1, 1, 1, 1}));
    const kn::ReferenceNodeInfo ref;
    // The record has two entries called "dir", one inside its path part and one of its own; both
    // must carry the name.
    EXPECT_STREQ(ref.path.dir.name.buf(), "dir");
    EXPECT_STREQ(ref.dir.name.buf(), "dir");  // its own entry, bound after the path part
}

// A record whose Init failed is freed whole, and a bump map's embedded file-texture part is
// released once (the shared processor's count comes back to one; the sanitizer run would see a
// second release).
TEST(NodeRecords, FailedAndEmbeddedRecordsFreeCleanly) {
    ks::Scene scene;
    ASSERT_TRUE(scene.loadDefs(""));
    ks::Node n = scene.createNode("bumpMap", "bump");
    // Removed after creation, so the node's own record was already bound in full; only the Init
    // below meets the gap.
    ASSERT_TRUE(n.removeInput("strength"));
    void* data = nullptr;
    {
        LogCapture log;
        EXPECT_FALSE(ks::initNodeInfo<kn::BumpMapNodeInfo>(n.impl(), &data));
        EXPECT_NE(log.text().find("nodeInit() failed for strength"), std::string::npos);
    }
    // A failed Init still hands over a record, and the caller has to free it.
    auto* r = static_cast<kn::BumpMapNodeInfo*>(data);
    ASSERT_NE(r, nullptr);
    // Stands in for a colour processor, so that releases can be counted from outside the record.
    auto processor = std::make_shared<int>(0);
    r->fileTexture.file.value = hl::String("stone.png");
    r->fileTexture.settings.sceneColorSpace = hl::String("sRGB");
    std::shared_ptr<int> held = processor;
    // The aliasing constructor shares ownership with held but stores the cast pointer. No
    // ColorProcessor exists behind it, so nothing in this test may dereference it; only the count
    // matters.
    r->fileTexture.toLinear = std::shared_ptr<const ks::impl::ColorProcessor>(
        held, reinterpret_cast<const ks::impl::ColorProcessor*>(held.get()));
    // The three owners are processor, held and the record's toLinear.
    EXPECT_EQ(processor.use_count(), 3);
    held.reset();
    EXPECT_TRUE(ks::freeNodeInfo(&data));
    EXPECT_EQ(data, nullptr);
    // Dropping held left two owners, so one release by the record leaves one. A count of 2 would
    // mean that the record never let go of its share.
    EXPECT_EQ(processor.use_count(), 1);
}

// Never prepared, vectorToScalar reads vec4.
TEST(NodeRecords, UnpreparedVectorToScalarAnswersFromVec4) {
    ks::Scene scene;
    ASSERT_TRUE(scene.loadDefs(""));
    // Prep is left out on purpose from here on; calling it would let the node choose its source
    // from the inputs.
    ks::Node n = scene.createNode("vectorToScalar", "v");
    ASSERT_TRUE(n.input("vec4").setVec4({1, 2, 3, 4}));
    // A decoy: were vec2 the source, the result could not be the 4 expected below.
    ASSERT_TRUE(n.input("vec2").setVec2({9, 9}));
    ks::EvalCtx ctx;
    // Only the output is set; the Eval reaches the record made with the node through it.
    ctx.setOutput(n.output("outW").impl());
    double w = 0;
    ASSERT_TRUE(vectorToScalarEval(&ctx, &w));
    EXPECT_EQ(w, 4);  // read through the handle: nothing is constant before Prep
}

}  // namespace
}  // namespace korvel_test
