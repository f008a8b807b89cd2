// The frame the material smart nodes share: the outNode record of carPaint, principled and uber,
// Eval of outNode, Free, and the network helpers (mirror, array growth, dependency-order Prep).
#include <dlfcn.h>

#include "node_test_util.h"

namespace korvel_test {
namespace {

class SmartFrame : public NodeLibTest {};

TEST_F(SmartFrame, OutNodeRecordBindsOutNodeAndEvalGivesItsTopName) {
    for (const char* type : {"carPaint", "principled", "uber"}) {
        SCOPED_TRACE(type);
        ks::Node n = make(type, (std::string("frame_") + type).c_str());
        const auto& r = record<kn::OutNodeInfo>(n);
        EXPECT_EQ(r.outNode.output, n.output("outNode").impl());
        EXPECT_TRUE(r.outNodeName.isEmpty());
        // Before any Prep: true, with an empty name.
        hl::String name("old");
        EXPECT_TRUE(eval(principledEval, n, "outNode", &name));
        EXPECT_STREQ(name.buf(), "");
        EXPECT_STREQ(n.output("outNode").asString().buf(), "");
    }
}

TEST_F(SmartFrame, EvalAnswersOnlyOutNode) {
    ks::Node principled = make("principled", "p1");
    ks::Node number = make("number", "n1");
    auto& r = const_cast<kn::OutNodeInfo&>(record<kn::OutNodeInfo>(principled));
    r.outNodeName = "p1_top";

    // Another node's output with this record: false, out untouched.
    // setOutput takes the output's own record; the principled record is put in after it.
    ks::EvalCtx ctx;
    ctx.setOutput(number.output("outValue").impl());
    ctx.setData(&r);
    hl::String out("untouched");
    EXPECT_FALSE(uberEval(&ctx, &out));
    EXPECT_STREQ(out.buf(), "untouched");

    ctx.setOutput(principled.output("outNode").impl());
    EXPECT_EQ(ctx.data(), &r);
    EXPECT_FALSE(uberEval(&ctx, nullptr));
    EXPECT_FALSE(uberEval(nullptr, &out));
    EXPECT_TRUE(carPaintEval(&ctx, &out));
    EXPECT_STREQ(out.buf(), "p1_top");
    ks::EvalCtx noRecord;
    noRecord.setOutput(principled.output("outNode").impl());
    noRecord.setData(nullptr);
    EXPECT_FALSE(carPaintEval(&noRecord, &out));
}

TEST_F(SmartFrame, FreeOnEmptySlotAndSecondInitKeepsTheRecord) {
    void* slot = nullptr;
    for (auto* freeFn : {carPaintFree, principledFree, uberFree}) {
        EXPECT_TRUE(freeFn(nullptr, &slot));
        EXPECT_EQ(slot, nullptr);
    }

    ks::Node n = make("principled", "p2");
    ASSERT_TRUE(principledInit(n.impl(), &slot));
    auto* r = static_cast<kn::OutNodeInfo*>(slot);
    r->outNodeName = "kept";
    r->outNode.output = nullptr;
    EXPECT_TRUE(principledInit(n.impl(), &slot));
    EXPECT_EQ(slot, r);
    EXPECT_STREQ(r->outNodeName.buf(), "kept");
    EXPECT_EQ(r->outNode.output, n.output("outNode").impl());
    EXPECT_TRUE(principledFree(nullptr, &slot));
    EXPECT_EQ(slot, nullptr);
}

TEST_F(SmartFrame, InitOnANodeWithoutOutNodeKeepsTheRecordAndReports) {
    ks::Node lambert = make("lambert", "notSmart");
    void* slot = nullptr;
    {
        LogCapture log;
        EXPECT_FALSE(principledInit(lambert.impl(), &slot));
        const std::string text = log.text();
        EXPECT_NE(text.find("Output 'outNode' not found on node 'notSmart'."), std::string::npos)
            << text;
        EXPECT_NE(text.find("nodeInit() failed for outNode"), std::string::npos) << text;
    }
    ASSERT_NE(slot, nullptr);
    auto* r = static_cast<kn::OutNodeInfo*>(slot);
    EXPECT_EQ(r->outNode.output, nullptr);
    // Eval then answers no output at all.
    ks::EvalCtx ctx;
    ctx.setData(r);
    hl::String out("untouched");
    EXPECT_FALSE(principledEval(&ctx, &out));
    EXPECT_STREQ(out.buf(), "untouched");
    {
        LogCapture log;
        EXPECT_FALSE(principledInit(nullptr, &slot));
        EXPECT_NE(log.text().find("Null node passed to initNodeInfo."), std::string::npos);
    }
    EXPECT_TRUE(principledFree(nullptr, &slot));
}

TEST_F(SmartFrame, MirrorTakesTheStoredValueAndTheConnection) {
    ks::Node glass = make("glass", "mirrorSrc");
    ks::Node ior = make("number", "mirrorIor");
    ks::Node target = make("dielectric", "mirrorDst");
    ASSERT_TRUE(glass["ior"].setReal(1.7));
    ASSERT_TRUE(ior["value"].setReal(3));
    ASSERT_TRUE(glass["ior"].connect(ior.output("outValue")));

    kn::mirrorInput(target["ior"], glass["ior"]);
    EXPECT_EQ(target["ior"].asReal(false), 1.7);  // the stored value, not the connected 3
    EXPECT_EQ(target["ior"].output().impl(), ior.output("outValue").impl());

    glass["ior"].disconnect();
    kn::mirrorInput(target["ior"], glass["ior"]);
    EXPECT_FALSE(target["ior"].connected());
    kn::mirrorInput(ks::Input(), glass["ior"]);  // an empty target does nothing
}

TEST_F(SmartFrame, GrowArrayOnlyAppends) {
    ks::Node blend = make("blendMaterial", "grow");
    ks::Input materials = blend["materials"];
    ASSERT_TRUE(materials.isArray());
    const uint64_t before = materials.inputCount();
    kn::growArray(materials, before + 3);
    EXPECT_EQ(materials.inputCount(), before + 3);
    kn::growArray(materials, 1);  // never shrinks
    EXPECT_EQ(materials.inputCount(), before + 3);
    kn::growArray(ks::Input(), 4);
}

TEST_F(SmartFrame, PrepareWithDependenciesPrepsTheTopAndEveryDependency) {
    // top <- mid <- leaf through connections: each Prep caches its inputs' own values.
    ks::Node leaf = make("number", "depLeaf");
    ks::Node mid = make("number", "depMid");
    ks::Node top = make("number", "depTop");
    ks::Node aside = make("number", "depAside");
    ASSERT_TRUE(leaf["value"].setReal(7));
    ASSERT_TRUE(aside["value"].setReal(9));
    ASSERT_TRUE(mid["value"].connect(leaf.output("outValue")));
    ASSERT_TRUE(top["value"].connect(mid.output("outValue")));
    EXPECT_EQ(record<kn::NumberNodeInfo>(leaf).value.value, 0);

    kn::prepareWithDependencies(top);
    EXPECT_EQ(record<kn::NumberNodeInfo>(leaf).value.value, 7);
    // A connected input caches its own stored value (the default 50); Init left 0.
    EXPECT_EQ(record<kn::NumberNodeInfo>(mid).value.value, 50);
    EXPECT_EQ(record<kn::NumberNodeInfo>(top).value.value, 50);
    EXPECT_EQ(record<kn::NumberNodeInfo>(aside).value.value, 0);  // not a dependency
    kn::prepareWithDependencies(ks::Node());
}

TEST(SmartNodeExports, FoundByNameInTheSdkLibraryWithSharedBodies) {
    // The library that holds the SDK, opened again by the path it was loaded from.
    Dl_info info{};
    ASSERT_NE(dladdr(reinterpret_cast<void*>(&korvelCoreNodesLinked), &info), 0);
    void* sdk = dlopen(info.dli_fname, RTLD_LAZY | RTLD_NOLOAD);
    ASSERT_NE(sdk, nullptr) << info.dli_fname;
    auto find = [&](const char* name) { return dlsym(sdk, name); };
    for (const char* name : {"glassInit", "ceramicPrep", "urethaneEval", "carPaintFree"})
        EXPECT_NE(find(name), nullptr) << name;
    EXPECT_EQ(find("glassInit"), reinterpret_cast<void*>(&glassInit));

    // One Eval and one Free body under several names.
    for (const char* type : {"ceramic", "plastic", "urethane"}) {
        EXPECT_EQ(find((std::string(type) + "Eval").c_str()), find("glassEval")) << type;
        EXPECT_EQ(find((std::string(type) + "Free").c_str()), find("glassFree")) << type;
    }
    for (const char* type : {"principled", "uber"}) {
        EXPECT_EQ(find((std::string(type) + "Eval").c_str()), find("carPaintEval")) << type;
        EXPECT_EQ(find((std::string(type) + "Free").c_str()), find("carPaintFree")) << type;
        EXPECT_NE(find((std::string(type) + "Init").c_str()), nullptr) << type;
    }
    // water and polypropylene have records of their own and bodies of their own.
    EXPECT_NE(find("waterEval"), find("glassEval"));
    EXPECT_NE(find("polypropyleneInit"), nullptr);
    dlclose(sdk);
}

}  // namespace
}  // namespace korvel_test
