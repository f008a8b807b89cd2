/*
 * Loads a node library, either the built-in one, a .knd text or a .knl module, and keeps its
 * description and entry points. load() starts by unloading the record, then settles path, hash and
 * module, obtains and parses the definition text, checks its libInfo block and only then runs the
 * module's libInit. A mutex and a table of use counts are shared by all records, so libInit runs
 * for the first user of a path and libFree after the last. The parsed document can be taken once
 * with takeParsedText(), and node functions are available only after resolveNodeFunctions() for
 * their type.
 */
#include "lib_info.h"

#include <cstdio>
#include <mutex>
#include <string>

#include "hl/digest.h"
#include "hl/fs.h"
#include "hl/log.h"
#include "hl/os.h"
#include "hl/path.h"
#include "hl/string_io.h"
#include "hl/string_vector.h"
#include "hl/version.h"
#include "knd_common.h"
#include "../impl/scene.h"

namespace hl::korvel_sdk::impl {

namespace {

// One lock and one table for every record of every scene: libInit and libFree run once per
// library path per process.
std::mutex& libraryLoadMutex() {
    // A local static is created at its first use, and the language makes that creation
    // thread-safe.
    static std::mutex m;
    return m;
}

hl::ds::HashMap<hl::String, int64_t>& libraryUseCounts() {
    static hl::ds::HashMap<hl::String, int64_t> counts;
    return counts;
}

// Runs libInit or libFree; an exception counts as -1.
int callLibFunction(LibInitFn fn) {
    // unload() also runs from the destructor, where an escaping exception would end the process. A
    // library that returns -1 itself is reported as an exception too.
    try {
        return fn();
    } catch (...) {
        return -1;
    }
}

hl::String readWholeFile(const hl::String& path) {
    // Binary mode keeps the bytes as they are in the file. A file that cannot be opened gives an
    // empty text, which load() reports as missing KND text.
    FILE* f = hl::fs::Fopen(path, hl::String("rb"));
    if (!f) return hl::String();
    std::string text;
    char chunk[65536];
    for (;;) {
        // A short read is not the end, only a read of 0 is: 100000 bytes can arrive as 65536 and
        // then 34464.
        const uint64_t n = hl::fs::Fread(chunk, 1, sizeof chunk, f);
        if (n == 0) break;
        text.append(chunk, n);
    }
    hl::fs::Fclose(f);
    return textOf(text);
}

// Third-party modules run code when opened, so they are taken only from the nodes folders.
bool inNodesFolder(const hl::String& libPath) {
    // Both sides are made canonical before comparing, so another spelling of the same folder still
    // matches. The folders must be equal; a module in a subfolder is refused.
    const hl::String folder = hl::Path::canonical(hl::Path::dir(libPath, true));
    hl::String nodesDir;
    if (hl::fs::getKorvelNodesDir(nodesDir, false) && hl::Path::canonical(nodesDir) == folder)
        return true;
    const hl::String envDir = hl::os::getEnv(hl::String("KORVEL_NODES_DIR"));
    return !envDir.isEmpty() && hl::Path::canonical(envDir) == folder;
}

}  // namespace

// The key is the path as load() stores it, canonical except for the built-in library. Only
// libraries with a libInit are counted, so a .knd file gives 0.
int64_t libraryUseCount(const hl::String& path) {
    std::lock_guard<std::mutex> lock(libraryLoadMutex());
    const auto* entry = libraryUseCounts().find(path);
    return entry ? entry->value : 0;
}

LibInfo::~LibInfo() { unload(); }

void LibInfo::incRef() { m_refs.fetch_add(1); }

void LibInfo::decRef() {
    // fetch_sub returns the count before the subtraction, so 1 means this was the last reference.
    // The record must therefore come from new, and the caller must not touch it afterwards.
    if (m_refs.fetch_sub(1) == 1) delete this;
}

// Returns false so that load() can leave in one statement. Path, hash and an opened module stay in
// the record until unload().
bool LibInfo::fail(hl::String text) {
    m_status = text;
    m_ok = false;
    return false;
}

bool LibInfo::load(hl::String path) {
    // With no text passed in, the definition is taken from the library itself.
    const bool ok = load(path, hl::String());
    // No definitions read follows a load of the record alone.
    m_parsed.reset();
    return ok;
}

bool LibInfo::load(hl::String path, hl::String text) {
    // Has to come first: it lowers the use count under the old path and closes the old module
    // before the members are overwritten.
    unload();
    m_kndText = text;

    // Where the library lives.
    const bool core = path == hl::String(kCoreLibPath);
    const hl::String fileName = hl::Path::file(path, false, true);
    if (core) {
        m_libPath = path;
    } else {
        m_libPath = hl::Path::canonical(path);
        if (!hl::fs::isFile(m_libPath))
            return fail(kndFormat("failed to find %s: %s", fileName.buf(), m_libPath.buf()));
    }

    // What kind of library it is.
    if (core) {
        // The digest is put off until libHash() is asked for it.
        m_hashesProgram = true;
        m_module = hl::os::dlOpen(hl::String(), hl::StringVector());
    } else if (m_libPath.endsWith(hl::String(".knd"), true)) {
        m_libHash = hl::sha256(m_libPath);
    } else if (m_libPath.endsWith(hl::String(".knl"), true)) {
        m_libHash = hl::sha256(m_libPath);
        // This must stay ahead of dlOpen, since opening a module already runs its static
        // initialisers.
        if (!inNodesFolder(m_libPath))
            return fail(kndFormat("failed to load %s: %s (%s)", fileName.buf(),
                                  "modules load only from the nodes folder", m_libPath.buf()));
        m_module = hl::os::dlOpen(m_libPath, hl::StringVector());
        if (!m_module)
            return fail(kndFormat("failed to load %s: %s (%s)", fileName.buf(),
                                  hl::os::currentErrorMessage().buf(), m_libPath.buf()));
        hl::logInfo("Opened nodelib module: %s", m_libPath.buf());
    } else {
        return fail(kndFormat("unknown file type (must be %s or %s): %s (%s)", ".knd", ".knl",
                              fileName.buf(), m_libPath.buf()));
    }

    // The definition text.
    if (m_kndText.isEmpty()) {
        // A module supplies its text through the exported function kndText; one without it ends in
        // the error for missing text below.
        if (m_module) {
            using KndTextFn = const char* (*)();
            if (auto fn = reinterpret_cast<KndTextFn>(
                    hl::os::dlSym(hl::String("kndText"), m_module))) {
                if (const char* t = fn()) m_kndText = hl::String(t).trim(true, true);
            }
        } else {
            m_kndText = readWholeFile(m_libPath).trim(true, true);
        }
    } else {
        m_kndText = m_kndText.trim(true, true);
    }
    if (m_kndText.isEmpty()) return fail(hl::String("failed to get KND text."));

    // The "libInfo" block.
    Json doc;
    hl::String parseError;
    if (!parseKndJson(m_kndText, doc, parseError))
        return fail(kndFormat("failed to parse KND: %s", parseError.buf()));
    if (!doc.is_object()) return fail(hl::String("KND doc is invalid (not a JSON object)."));
    const Json* info = member(doc, "libInfo");
    if (!info || info->is_null()) return fail(hl::String("KND must provide a libInfo object."));
    if (!info->is_object()) return fail(hl::String("KND libInfo must be an object."));
    // The fields are filled before they are checked, so summary() can show them for a library that
    // is then rejected.
    m_name = stringMember(*info, "name").trim(true, true);
    m_author = stringMember(*info, "author").trim(true, true);
    m_description = stringMember(*info, "description").trim(true, true);
    m_url = stringMember(*info, "url").trim(true, true);
    m_prefix = stringMember(*info, "prefix").trim(true, true);
    m_version = stringMember(*info, "version").trim(true, true);
    m_sdkVersion = stringMember(*info, "sdkVersion").trim(true, true);
    m_svgIcon = stringMember(*info, "svgIcon").trim(true, true);

    // Missing entries are collected so that one message names them all, for example "prefix,
    // version". A name is not required.
    hl::StringVector missing;
    // A prefix that is given but empty is not missing: the message says what is wrong with it.
    const bool prefixGiven = member(*info, "prefix") != nullptr;
    if (m_prefix.isEmpty() && !core && !prefixGiven) missing.push_back(hl::String("prefix"));
    if (m_version.isEmpty()) missing.push_back(hl::String("version"));
    if (m_sdkVersion.isEmpty()) missing.push_back(hl::String("sdkVersion"));
    if (!missing.empty())
        return fail(kndFormat("KND libInfo missing required attrs: %s",
                              missing.join(hl::String(", ")).buf()));
    if (m_prefix.isEmpty() && !core)
        return fail(hl::String(
            "KND libInfo prefix is empty: only the built-in library korvel_nodes.knd may have an "
            "empty prefix."));
    // The built-in library may leave its prefix empty, but a prefix it does give must pass the
    // same test.
    if (!m_prefix.isEmpty() && !m_prefix.isSimpleCID())
        return fail(
            kndFormat("KND libInfo prefix '%s' is not a valid C identifier.", m_prefix.buf()));
    const hl::Version wanted(m_sdkVersion);
    // Only a newer SDK version is refused; an equal or older one loads.
    if (wanted > hl::korvelSdkVersion())
        return fail(kndFormat("KND SDK version %s is too new for Korvel SDK version %s.",
                              wanted.toString(true).buf(),
                              hl::korvelSdkVersion().toString(true).buf()));

    // Kept so that takeParsedText() can hand over the document without parsing the text again.
    // After the move doc is empty, so all reads of libInfo have to come before it.
    m_parsed = std::make_unique<Json>(std::move(doc));

    // Module set-up, once per path per process.
    {
        // The lock is held while libInit runs, so another thread loading the same path waits until
        // set-up is finished. The mutex is not recursive: libInit must not load or unload a
        // library or ask for a use count on this thread.
        std::lock_guard<std::mutex> lock(libraryLoadMutex());
        int64_t& count = libraryUseCounts()[m_libPath];
        if (m_module) {
            m_libInit = reinterpret_cast<LibInitFn>(hl::os::dlSym(hl::String("libInit"), m_module));
            m_libFree = reinterpret_cast<LibInitFn>(hl::os::dlSym(hl::String("libFree"), m_module));
            if (m_libInit && !m_libFree)
                hl::logWarning("Found libInit function, but not libFree: %s.", m_libPath.buf());
            // Remembers that this record raised the count, so that unload() lowers it exactly
            // once.
            if (m_libInit) m_counted = true;
            // The first record sees 0, runs libInit and leaves 1; a second one sees 1, leaves 2
            // and skips the call. The count stays raised when libInit reports an error.
            if (m_libInit && count++ == 0) {
                const int result = callLibFunction(m_libInit);
                if (result == -1)
                    m_status = hl::String("exception in libInit()");
                else if (result != 0)
                    m_status = kndFormat("libInit() returned %d", result);
            }
        }
    }
    // Earlier errors have already returned, so a status set here can only come from libInit.
    m_ok = m_status.isEmpty();
    return m_ok;
}

// The order matters: libFree is code inside the module and must run before dlClose, and m_libPath
// is the key to the count, so it is cleared only afterwards. The result is that of closing the
// module.
bool LibInfo::unload() {
    {
        std::lock_guard<std::mutex> lock(libraryLoadMutex());
        if (!m_libPath.isEmpty()) {
            if (auto* entry = libraryUseCounts().find(m_libPath)) {
                // Only a record whose load raised the count lowers it, so a failed load cannot
                // take another record's libFree away from it.
                if (m_counted) {
                    // The count drops even when there is no libFree. Going from 2 to 1 calls
                    // nothing; going from 1 to 0 calls libFree.
                    if (entry->value-- == 1 && m_libFree) {
                        const int result = callLibFunction(m_libFree);
                        if (result == -1)
                            hl::logError("Exception in libFree() for %s", m_libPath.buf());
                        else if (result != 0)
                            hl::logError("libFree() returned %d for %s", result,
                                         m_libPath.buf());
                    }
                }
            }
        }
    }
    const bool closed = hl::os::dlClose(m_module);
    m_ok = false;
    for (hl::String* s : {&m_status, &m_name, &m_author, &m_description, &m_url, &m_prefix,
                          &m_version, &m_sdkVersion, &m_libPath, &m_libHash, &m_kndText,
                          &m_svgIcon})
        *s = hl::String();
    m_module = nullptr;
    m_libInit = nullptr;
    m_libFree = nullptr;
    m_counted = false;
    m_hashesProgram = false;
    m_parsed.reset();
    // These pointers lead into the closed module and must not outlive it.
    m_nodeFunctions = hl::ds::HashMap<hl::String, NodeFunctions>();
    return closed;
}

hl::String LibInfo::libHash() const {
    if (!m_hashesProgram) return m_libHash;
    // Reading the whole program costs milliseconds at every start, and only a scene write
    // asks for its digest.
    static const hl::String program = hl::sha256(hl::fs::exePath());
    return program;
}

// Works once per load: the document is moved out, and a second call returns false and leaves out
// alone.
bool LibInfo::takeParsedText(Json& out) {
    if (!m_parsed) return false;
    out = std::move(*m_parsed);
    m_parsed.reset();
    return true;
}

// Looks up the symbols named by the type plus a suffix, so type "blur" gives "blurInit",
// "blurPrep" and so on. True means only that there is a module; single entries may still be null.
// A library without a module returns false.
bool LibInfo::resolveNodeFunctions(hl::String type) {
    if (!m_module) return false;
    auto sym = [&](const char* suffix) { return hl::os::dlSym(type + suffix, m_module); };
    NodeFunctions f;
    f.init = reinterpret_cast<NodeInitFn>(sym("Init"));
    f.prep = sym("Prep");
    f.eval = sym("Eval");
    f.modify = sym("Modify");
    f.changed = sym("Changed");
    f.free = reinterpret_cast<NodeFreeFn>(sym("Free"));
    m_nodeFunctions[type] = f;
    return true;
}

namespace {

// One entry point of a type's record, or null without a record.
template <class T>
T entryOf(const NodeFunctions* f, T NodeFunctions::*entry) {
    return f ? f->*entry : nullptr;
}

}  // namespace

// The pointer leads into the table that unload() replaces, so it must not be kept beyond that.
const NodeFunctions* LibInfo::functions(const hl::String& type) const {
    const auto* entry = m_nodeFunctions.find(type);
    return entry ? &entry->value : nullptr;
}

// Null means either that the type was not resolved or that the module has no such function; the
// other getters behave the same way.
NodeInitFn LibInfo::nodeInit(hl::String type) const {
    return entryOf(functions(type), &NodeFunctions::init);
}
void* LibInfo::nodePrep(hl::String type) const {
    return entryOf(functions(type), &NodeFunctions::prep);
}
void* LibInfo::nodeEval(hl::String type) const {
    return entryOf(functions(type), &NodeFunctions::eval);
}
void* LibInfo::nodeModify(hl::String type) const {
    return entryOf(functions(type), &NodeFunctions::modify);
}
void* LibInfo::nodeChanged(hl::String type) const {
    return entryOf(functions(type), &NodeFunctions::changed);
}
NodeFreeFn LibInfo::nodeFree(hl::String type) const {
    return entryOf(functions(type), &NodeFunctions::free);
}

// The ID comes from the file name alone, cut at the first '-', so it stays the same when the
// content changes, unlike the hash.
hl::String LibInfo::id() const {
    const hl::String stem = hl::Path::file(m_libPath, false, false).toFirst('-', true);
    if (stem.isEmpty()) return hl::String();
    return hl::sha256(stem.buf(), std::char_traits<char>::length(stem.buf()));
}

hl::String LibInfo::file() const {
    // Empty until a load has read a libInfo with a name, even if the path is already known.
    if (m_name.isEmpty()) return hl::String();
    return hl::Path::file(m_libPath, false, false);
}

hl::String LibInfo::summary(interfaces::IScene* scene) const {
    hl::StringIO io;
    io.printLn("%s", hl::Path::file(m_libPath, false, true).buf());
    io.printLn("%s", "");
    io.printLn("   Name:          %s", m_name.buf());
    io.printLn("   Author:        %s", m_author.buf());
    io.printLn("   Description:   %s", m_description.buf());
    io.printLn("   URL:           %s", m_url.buf());
    io.printLn("   Path:          %s", m_libPath.buf());
    io.printLn("   ID:            %s", id().buf());
    // Uses the stored hash rather than libHash(), so printing the built-in library does not read
    // the whole program; its line stays blank.
    io.printLn("   Hash:          %s", m_libHash.buf());
    if (!isCore()) io.printLn("   Prefix:        %s", prefix().buf());
    io.printLn("   Version:       %s", m_version.buf());
    io.printLn("   SDK Version:   %s", m_sdkVersion.buf());
    io.printLn("   Status:        %s", m_status.isEmpty() ? "OK" : m_status.buf());
    if (!isCore()) {
        // Without a scene the list stays empty, since the types come from the definitions the
        // scene holds for this library. Abstract and internal ones are left out.
        hl::StringVector types;
        // Every IScene of the SDK is an impl::Scene.
        if (scene) {
            for (const auto& def : static_cast<Scene*>(scene)->defs(this)) {
                if (!def->isAbstract() && !def->isInternal()) types.push_back(def->type());
            }
        }
        io.printLn("   Types:         %s", types.join(", ").buf());
    }
    return hl::String(io.buf());
}

}  // namespace hl::korvel_sdk::impl
