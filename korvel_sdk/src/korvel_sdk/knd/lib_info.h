#pragma once

#include <nlohmann/json_fwd.hpp>

#include <atomic>
#include <memory>

#include "hl/hashmap.h"
#include "korvel_sdk/interfaces/i_lib_info.h"
#include "../impl/node.h"

namespace hl::korvel_sdk::impl {

/// The name of the built-in library, whose text is embedded in the SDK.
inline constexpr const char* kCoreLibPath = "korvel_nodes.knd";

/// The six entry points of one node type, null where the module does not export them.
struct NodeFunctions {
    NodeInitFn init = nullptr;
    void* prep = nullptr;
    void* eval = nullptr;
    void* modify = nullptr;
    void* changed = nullptr;
    NodeFreeFn free = nullptr;
};

using LibInitFn = int (*)();

/// The record of one loaded node library. Created with a count of 0; whoever keeps it takes a
/// reference.
class HL_API LibInfo : public interfaces::ILibInfo {
public:
    LibInfo() = default;

    void incRef() override;
    void decRef() override;

    bool load(hl::String path) override;
    bool ok() const override { return m_ok; }
    hl::String status() const override { return m_status; }
    hl::String summary(interfaces::IScene* scene) const override;
    hl::String name() const override { return m_name; }
    hl::String author() const override { return m_author; }
    hl::String description() const override { return m_description; }
    hl::String url() const override { return m_url; }
    hl::String prefix() const override { return isCore() ? hl::String() : m_prefix; }
    hl::String version() const override { return m_version; }
    hl::String sdkVersion() const override { return m_sdkVersion; }
    hl::String id() const override;
    hl::String file() const override;
    hl::String libPath() const override { return m_libPath; }
    hl::String libHash() const override;
    hl::String kndText() const override { return isCore() ? hl::String() : m_kndText; }
    hl::String svgIcon() const override { return m_svgIcon; }
    interfaces::ISvg* renderSvg(int width, int height, unsigned int bg, bool bgr) const override;

    /// Loads the library; text is the document when the caller has read it already.
    bool load(hl::String path, hl::String text);
    /// Releases what load set up; the result of closing the module.
    bool unload();
    /// Looks up the six entry points of a node type in the module; false without a module.
    bool resolveNodeFunctions(hl::String type);
    NodeInitFn nodeInit(hl::String type) const;
    void* nodePrep(hl::String type) const;
    void* nodeEval(hl::String type) const;
    void* nodeModify(hl::String type) const;
    void* nodeChanged(hl::String type) const;
    NodeFreeFn nodeFree(hl::String type) const;

    /// Hands over, once, the document that load parsed from the stored text, so that the
    /// definitions are read without parsing the text again. False when there is none.
    bool takeParsedText(nlohmann::json& out);
    /// The stored text, also for the built-in library.
    const hl::String& storedText() const { return m_kndText; }
    /// The stored prefix, also for the built-in library.
    const hl::String& storedPrefix() const { return m_prefix; }
    void* module() const { return m_module; }
    bool isCore() const { return m_libPath == hl::String(kCoreLibPath); }

protected:
    ~LibInfo() override;

private:
    bool fail(hl::String text);
    const NodeFunctions* functions(const hl::String& type) const;

    std::atomic<int32_t> m_refs{0};
    bool m_ok = false;
    hl::String m_status;
    hl::String m_name, m_author, m_description, m_url, m_prefix, m_version, m_sdkVersion;
    hl::String m_libPath, m_libHash, m_kndText, m_svgIcon;
    void* m_module = nullptr;
    LibInitFn m_libInit = nullptr;
    LibInitFn m_libFree = nullptr;
    bool m_counted = false;
    /// The built-in library's digest is the program's, taken on first use.
    bool m_hashesProgram = false;
    std::unique_ptr<nlohmann::json> m_parsed;
    hl::ds::HashMap<hl::String, NodeFunctions> m_nodeFunctions;
};

/// The use count of a library path (libInit has run while it is above 0); for tests.
HL_API int64_t libraryUseCount(const hl::String& path);

}  // namespace hl::korvel_sdk::impl
