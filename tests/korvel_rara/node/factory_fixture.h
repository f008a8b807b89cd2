/*
 * Runs a test's own code inside node initialisation and captures the error lines logged meanwhile.
 * registerWith() stores the body in initBody, then registers FactoryNode, whose initialize() calls
 * it; tests then inspect schema(), apiErrors() and logged().
 */
#pragma once

// A node type whose initialisation runs a test's body, and a capture of the plug-in's log.

#include <functional>
#include <string>
#include <vector>

#include "hl/log.h"
#include "host_fixture.h"
#include "node_info.h"
#include "rara/MFnAttribute.h"
#include "rara/MFnPlugin.h"
#include "rara/MPxNode.h"

namespace factory_test {

// Shared state, because registration takes a plain function pointer that cannot carry a captured
// body.
inline std::function<void()> initBody;

class FactoryNode : public MPxNode {
public:
    static void* creator() { return new FactoryNode; }
    static MStatus initialize() {
        // Success is returned whatever the body does, so a failure inside it shows only through
        // the log, the host's journal or the schema.
        if (initBody) initBody();
        return MS::kSuccess;
    }
};

class FactoryTest : public HostTest {
protected:
    void SetUp() override {
        HostTest::SetUp();
        // Subscribing and flushing come before the clear, so startup errors delivered here are
        // dropped and each test begins with an empty list.
        hl::subscribeLog(this, collect);
        hl::flushStartupMessages();
        errors.clear();
    }
    void TearDown() override {
        hl::unsubscribeLog(this);
        // Releases the body, whose captures may refer to locals of the finished test.
        initBody = nullptr;
        HostTest::TearDown();
    }

    /// Registers "factoryTest", whose initialisation runs body.
    static MStatus registerWith(std::function<void()> body) {
        initBody = std::move(body);
        MFnPlugin fn(rara_host::pluginObject("/plugins"), "Korvel tests", "1", "Any");
        const MString classification("utility/general");
        return fn.registerNode("factoryTest", MTypeId(0x1000, 9), FactoryNode::creator,
                               FactoryNode::initialize, MPxNode::kDependNode, &classification);
    }
    /// Long names of the node type's top-level attributes.
    static std::string schema() { return rara_host::schemaJson("factoryTest"); }
    int apiErrors() const { return static_cast<int>(calls("MStatus::pAPIerror").size()); }
    bool logged(const std::string& text) const {
        for (const std::string& line : errors)
            if (line.find(text) != std::string::npos) return true;
        return false;
    }

    std::vector<std::string> errors;
    hl::korvel_rara::nodes::NodeInfo info;

private:
    static void collect(void* key, hl::LogType type, const char* text) {
        // The subscription key is the fixture itself, which lets a static callback reach its list.
        if (type == hl::LogType::Error) static_cast<FactoryTest*>(key)->errors.push_back(text);
    }
};

}  // namespace factory_test
