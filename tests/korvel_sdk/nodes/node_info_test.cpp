// The record protocol of the node functions, on number nodes: binding, refresh, Eval's reading
// rule and output selection, Free.
#include <cmath>

#include "node_test_util.h"

namespace korvel_test {
namespace {

using kn::NumberNodeInfo;

class NodeInfoProtocol : public NodeLibTest {};

// A number node with one input removed or retyped, or one output removed: Init names the entry,
// binds the ones before it and leaves the ones after it unbound; Prep then names the first
// unbound input.
TEST_F(NodeInfoProtocol, InitStopsAtTheFirstBadEntry) {
    struct Row {
        const char* name;
        ks::AttrType retype;  // Null: removed
        bool output;
        const char* error;
        const char* prepError;  // null: Prep succeeds
    };
    const Row rows[] = {
        {"value", ks::AttrType::Null, false, "Input 'value' not found on node 'n0'.",
         "Cannot prep 'value' due to null input."},
        {"min", ks::AttrType::Null, false, "Input 'min' not found on node 'n1'.",
         "Cannot prep 'min' due to null input."},
        {"max", ks::AttrType::Int, false, "Input 'n2.max' is of type ",
         "Cannot prep 'max' due to null input."},
        {"outPercent", ks::AttrType::Null, true, "Output 'outPercent' not found on node 'n3'.",
         nullptr},
    };
    int k = 0;
    for (const Row& row : rows) {
        const std::string name = "n" + std::to_string(k++);
        ks::Node n = make("number", name.c_str());
        if (row.output) {
            ASSERT_TRUE(n.removeOutput(row.name));
        } else {
            ASSERT_TRUE(n.removeInput(row.name));
            if (row.retype != ks::AttrType::Null) n.createInput(row.name, row.retype);
        }
        void* data = nullptr;
        {
            LogCapture log;
            EXPECT_FALSE(numberInit(n.impl(), &data)) << row.name;
            const std::string text = log.text();
            EXPECT_NE(text.find(row.error), std::string::npos) << text;
            EXPECT_NE(text.find(std::string("nodeInit() failed for ") + row.name),
                      std::string::npos)
                << text;
        }
        ASSERT_NE(data, nullptr);  // the record stays attached
        const auto& r = *static_cast<NumberNodeInfo*>(data);
        const bool valueFails = std::string(row.name) == "value";
        EXPECT_EQ(r.value.input != nullptr, !valueFails) << row.name;
        if (std::string(row.name) == "min") {
            EXPECT_EQ(r.max.input, nullptr);  // after the failing one
        }
        if (row.output) {
            EXPECT_EQ(r.outString.output, nullptr);
        }
        {
            LogCapture log;
            EXPECT_EQ(numberPrep(n.impl(), data), row.prepError == nullptr) << row.name;
            if (row.prepError) {
                const std::string text = log.text();
                EXPECT_NE(text.find(row.prepError), std::string::npos) << text;
                EXPECT_NE(text.find(std::string("nodePrep() failed for ") + row.name),
                          std::string::npos)
                    << text;
            }
        }
        EXPECT_TRUE(numberFree(n.impl(), &data));
        EXPECT_EQ(data, nullptr);
    }
}

TEST_F(NodeInfoProtocol, NullArgumentsAndAbsentRecords) {
    LogCapture log;
    void* data = nullptr;
    EXPECT_FALSE(numberInit(nullptr, &data));
    EXPECT_EQ(data, nullptr);
    ks::Node n = make("number", "n");
    EXPECT_FALSE(numberPrep(nullptr, n.data()));
    EXPECT_FALSE(numberPrep(n.impl(), nullptr));
    EXPECT_TRUE(numberFree(n.impl(), &data));  // nothing to free
    EXPECT_EQ(data, nullptr);
    double v = 1;
    EXPECT_FALSE(numberEval(nullptr, &v));
    ks::EvalCtx empty;
    EXPECT_FALSE(numberEval(&empty, &v));  // no record
    EXPECT_EQ(v, 1);
    const std::string text = log.text();
    EXPECT_NE(text.find("Null node passed to initNodeInfo."), std::string::npos) << text;
    EXPECT_NE(text.find("Null node passed to getNodeInfo."), std::string::npos) << text;
    EXPECT_NE(text.find("Null data passed to getNodeInfo."), std::string::npos) << text;
}

TEST_F(NodeInfoProtocol, SecondInitReusesAndRebindsTheRecord) {
    ks::Node n = make("number", "n");
    void* data = n.data();
    ASSERT_NE(data, nullptr);  // made when the node was created
    auto* r = static_cast<NumberNodeInfo*>(data);
    ASSERT_TRUE(n.nodePrep());
    r->min.input = nullptr;  // as if its input had gone
    r->max.value = 7;
    ASSERT_TRUE(n.removeInput("min"));
    n.createInput("min", ks::AttrType::Real);
    ASSERT_TRUE(numberInit(n.impl(), &data));
    EXPECT_EQ(data, static_cast<void*>(r));
    EXPECT_EQ(r->max.value, 0);  // every entry is reset before it is bound
    EXPECT_EQ(r->min.input, n.input("min").impl());
    EXPECT_FALSE(r->min.isConstant);  // Init leaves every entry to be read until Prep
    EXPECT_EQ(r->outString.output, n.output("outString").impl());
}

// A "uvCoord" input is never constant, even when nothing is connected to it.
TEST_F(NodeInfoProtocol, UvCoordStaysNonConstant) {
    ks::Node n = make("texform", "t");
    void* data = nullptr;
    ASSERT_TRUE(ks::initNodeInfo<kn::TexformNodeInfo>(n.impl(), &data));
    ASSERT_TRUE(ks::getNodeInfo<kn::TexformNodeInfo>(n.impl(), data));
    const auto& r = *static_cast<kn::TexformNodeInfo*>(data);
    EXPECT_TRUE(r.uvCoord.isUvCoord);
    EXPECT_FALSE(r.uvCoord.isConstant);
    EXPECT_TRUE(r.texture.uvCoord.isUvCoord);
    EXPECT_FALSE(r.mirrorU.isUvCoord);
    EXPECT_TRUE(r.mirrorU.isConstant);
    EXPECT_TRUE(ks::freeNodeInfo(&data));
}

TEST_F(NodeInfoProtocol, EvalAnswersOnlyItsOwnOutputs) {
    ks::Node n = make("number", "n");
    ks::Node other = make("number", "other");
    ASSERT_TRUE(n.nodePrep());
    double v = -1;
    ks::EvalCtx ctx;
    ctx.setOutput(other.output("outValue").impl());
    ctx.setData(n.data());  // the record of n, the output of another node
    EXPECT_FALSE(numberEval(&ctx, &v));
    EXPECT_EQ(v, -1);
    EXPECT_FALSE(eval(numberEval, n, "outValue", static_cast<double*>(nullptr)));
    EXPECT_TRUE(eval(numberEval, n, "outValue", &v));
    EXPECT_EQ(v, 50);
}

// A connected input is read at the context; when the upstream Eval fails, the value cached by
// the last Prep serves.
TEST_F(NodeInfoProtocol, ConnectedInputFallsBackToTheCachedValue) {
    ks::Node n = make("number", "n");
    ks::Node up = make("scalarOp", "up");
    ASSERT_TRUE(up.input("valueA").setReal(30));
    ASSERT_TRUE(up.input("valueB").setReal(12));
    ASSERT_TRUE(n.input("value").setReal(70));
    ASSERT_TRUE(up.nodePrep());
    ASSERT_TRUE(up.output("outValue").connect(n.input("value")));
    ASSERT_TRUE(n.nodePrep());
    EXPECT_FALSE(record<NumberNodeInfo>(n).value.isConstant);
    double v = 0;
    ASSERT_TRUE(eval(numberEval, n, "outValue", &v));
    EXPECT_EQ(v, 42);  // 30 + 12 upstream
    ASSERT_TRUE(up.input("operation").setString("no such operation"));
    auto* upRecord = static_cast<kn::ScalarOpNodeInfo*>(up.data());
    upRecord->operationIndex = 10;  // none: the upstream Eval fails
    ASSERT_TRUE(eval(numberEval, n, "outValue", &v));
    EXPECT_EQ(v, 70);  // cached by Prep
}

}  // namespace
}  // namespace korvel_test
