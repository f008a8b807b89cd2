#pragma once

// A scene test under the standard session with strict commands, a capture of the plug-in's
// log, and registration of plug-in node types with only the attributes a test gives them.

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "hl/log.h"
#include "node_info.h"
#include "rara/MFnAttribute.h"
#include "rara/MFnPlugin.h"
#include "scene_fixture.h"

namespace shell_test {

inline std::function<MStatus()> typeBody;

inline MStatus runTypeBody() { return typeBody ? typeBody() : MStatus(MS::kSuccess); }

class ShellTest : public SceneTest {
protected:
    void SetUp() override {
        SceneTest::SetUp();
        rara_host::standardSession();
        rara_host::setStrictCommands(true);
        hl::flushStartupMessages();
        hl::logNewLine();  // a line an earlier test logged must not hide the same line here
        hl::subscribeLog(this, collect);
    }
    void TearDown() override {
        hl::unsubscribeLog(this);
        typeBody = nullptr;
        SceneTest::TearDown();
    }

    /// Registers a plug-in type of the registry whose initialisation runs body.
    static void registerType(const char* typeName, std::function<MStatus()> body = nullptr) {
        using namespace hl::korvel_rara::nodes;
        const NodeInfo& info = nodeInfo(nodeInfos(), typeName);
        ASSERT_NE(info.creator, nullptr) << typeName;
        typeBody = std::move(body);
        MFnPlugin fn(rara_host::pluginObject("/plugins"), "Korvel", "1", "Any");
        ASSERT_EQ(fn.registerNode(info.typeName, info.typeId, info.creator, runTypeBody),
                  MS::kSuccess);
        typeBody = nullptr;
    }
    /// A message attribute of that name for the type being registered.
    static MStatus addMessage(const char* name) {
        MFnMessageAttribute fn;
        return MPxNode::addAttribute(fn.create(name, name));
    }

    /// Lines logged at that level containing text.
    int logged(hl::LogType type, const std::string& text) const {
        std::lock_guard<std::mutex> lock(linesMutex);
        int n = 0;
        for (const auto& line : lines)
            if (line.first == type && line.second.find(text) != std::string::npos) ++n;
        return n;
    }
    int countOf(hl::LogType type) const {
        std::lock_guard<std::mutex> lock(linesMutex);
        int n = 0;
        for (const auto& line : lines) n += line.first == type;
        return n;
    }
    /// The lines logged at that level, one a line (for failure messages).
    std::string linesOf(hl::LogType type) const {
        std::lock_guard<std::mutex> lock(linesMutex);
        std::string out;
        for (const auto& line : lines)
            if (line.first == type) out += line.second + "\n";
        return out;
    }
    /// Texts of the script commands run, in order.
    static std::vector<std::string> commandTexts() {
        std::vector<std::string> out;
        for (const auto& c : rara_host::commands()) out.push_back(c.text);
        return out;
    }
    static int apiErrors() { return static_cast<int>(calls("MStatus::pAPIerror").size()); }

    std::vector<std::pair<hl::LogType, std::string>> lines;
    /// Engine threads log too.
    mutable std::mutex linesMutex;

private:
    static void collect(void* key, hl::LogType type, const char* text) {
        auto* self = static_cast<ShellTest*>(key);
        std::lock_guard<std::mutex> lock(self->linesMutex);
        self->lines.emplace_back(type, text);
    }
};

}  // namespace shell_test
