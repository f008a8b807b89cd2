#include <algorithm>
#include <mutex>
#include <new>
#include <vector>

#include "../icons/icon_registry.h"
#include "../knd/knd_reader.h"
#include "../knd/lib_info.h"
#include "hl/file.h"
#include "hl/fs.h"
#include "hl/log.h"
#include "hl/os.h"
#include "hl/path.h"
#include "hl/path_text.h"
#include "hl/platform/fs_posix.h"
#include "node.h"
#include "scene.h"

namespace hl::korvel_sdk::impl {

namespace {

using Lock = std::lock_guard<std::recursive_mutex>;
using KndTextFn = const char* (*)();

hl::String withoutBom(const hl::String& text) {
    return text.startsWith(hl::String("\xEF\xBB\xBF")) ? text.substring(3) : text;
}

bool hasExt(const hl::String& path, const char* ext) {
    return path.endsWith(hl::String(ext), true);
}

// Whether a library's text is the embedded built-in one (blanks at the ends and a BOM aside).
bool isCoreDefsText(const hl::String& text) {
    const hl::ds::Vector<unsigned char>& core = coreNodeDefsText();
    if (core.size() == 0) return false;
    const hl::String coreText(reinterpret_cast<const char*>(core.data()), core.size());
    return withoutBom(text).trim(true, true) == withoutBom(coreText).trim(true, true);
}

// Keeps the scene alive and silent (no events, no undo) while a library loads, and puts both
// states back on every way out.
class QuietLoad {
public:
    explicit QuietLoad(Scene* scene) : m_scene(scene), m_undo(scene->undoEnabled()) {
        m_scene->incRef();
        if (m_undo) m_scene->disableUndo();
        m_scene->disableEvents();
    }
    ~QuietLoad() {
        m_scene->enableEvents();
        if (m_undo) m_scene->enableUndo();
        m_scene->decRef();
    }
    QuietLoad(const QuietLoad&) = delete;
    QuietLoad& operator=(const QuietLoad&) = delete;

private:
    Scene* m_scene;
    bool m_undo;
};

// The knd text a module exports; logs and gives an empty text when there is none.
hl::String moduleText(const hl::String& path, const char* caller) {
    hl::os::clearCurrentError();
    void* module = hl::os::dlOpen(path, hl::StringVector());
    hl::os::captureCurrentError(hl::String(caller));
    if (!module) {
        hl::logError("Failed to open %s [error: %s]", path.buf(),
                     hl::os::currentErrorMessage().buf());
        return hl::String();
    }
    hl::String text;
    auto fn = reinterpret_cast<KndTextFn>(hl::os::dlSym(hl::String("kndText"), module));
    if (!fn) {
        hl::logError("Failed to find kndText() function in %s", path.buf());
    } else {
        if (const char* t = fn()) text = hl::String(t);
        if (text.isEmpty()) hl::logError("Blank text returned by kndText() in %s", path.buf());
    }
    hl::os::dlClose(module);
    return text;
}

// Whether the file lies directly in the nodes folder (or the one KORVEL_NODES_DIR names).
bool inNodesFolder(const hl::String& path) {
    const hl::String folder = hl::Path::canonical(hl::Path::dir(path, true));
    hl::String nodesDir;
    if (hl::fs::getKorvelNodesDir(nodesDir, false) && hl::Path::canonical(nodesDir) == folder)
        return true;
    const hl::String envDir = hl::os::getEnv(hl::String("KORVEL_NODES_DIR"));
    return !envDir.isEmpty() && hl::Path::canonical(envDir) == folder;
}

// Library order: the built-in one first, the others by file name ignoring case.
std::vector<LibInfo*> orderedLibs(const hl::ds::HashMap<hl::String, LibInfo*>& libs) {
    std::vector<LibInfo*> list;
    LibInfo* core = nullptr;
    for (const auto& entry : libs) {
        if (entry.key == hl::String(kCoreLibPath))
            core = entry.value;
        else
            list.push_back(entry.value);
    }
    std::sort(list.begin(), list.end(), [](LibInfo* a, LibInfo* b) {
        return hl::Path::file(a->libPath(), false, true)
                   .compareNoCase(hl::Path::file(b->libPath(), false, true)) < 0;
    });
    if (core) list.insert(list.begin(), core);
    return list;
}

}  // namespace

bool Scene::loadDefs(hl::String arg) {
    try {
        return loadDefsFrom(arg);
    } catch (const std::bad_alloc&) {
        hl::logError("Cannot load the node definitions: out of memory after %llu of them.",
                     (unsigned long long)defCount());
        return false;
    }
}

bool Scene::loadDefsFrom(hl::String arg) {
    const bool verbose = hl::os::getEnv(hl::String("KORVEL_DEBUG_NODE_LOADING")) == hl::String("1");
    if (arg == hl::String("load-none")) return true;
    if (arg == hl::String("load-core-nodes-only")) {
        if (defCount() > 0) return true;
        return loadDefsInternal(hl::String());
    }
    if (defCount() == 0 && !loadDefsInternal(hl::String())) return false;
    if (!arg.isEmpty()) return loadDefsInternal(arg);

    hl::String dir;
    if (!hl::fs::getKorvelNodesDir(dir, false)) {
        if (verbose) hl::logWarning("No 'nodes' dir found, not loading any 3rd party nodes.");
        return true;
    }
    if (verbose) hl::logInfo("Loading 3rd party nodes from '%s'.", dir.buf());
    hl::StringVector filters;
    filters.push_back(hl::String(".knd"));
    filters.push_back(hl::String(".knl"));
    const hl::StringVector files = hl::fs::listFiles(dir, filters);
    if (files.empty()) return true;
    if (!copyFolderDefs(dir, files, verbose)) loadFolderLibraries(files, verbose);
    return true;
}

void Scene::loadFolderLibraries(const hl::StringVector& files, bool verbose) {
    hl::StringVector loaded;
    for (uint64_t k = 0; k < files.size(); ++k) {
        const hl::String& path = files[k];
        // Libraries are registered under their canonical path; a folder reached through a link
        // lists them under another.
        if (m_libs.contains(hl::Path::canonical(path))) continue;
        if (hasExt(path, ".knd")) {
            if (verbose) hl::logInfo("Loading 3rd party nodelib: %s", path.buf());
            if (loadDefsInternal(path))
                loaded.push_back(path);
            else
                hl::logError("Failed to load node defs from %s", path.buf());
        } else if (hasExt(path, ".knl")) {
            if (verbose) hl::logInfo("Loading 3rd party nodelib: %s", path.buf());
            // A first look at the module: only one that exports its text is handed on (the
            // library record opens it again for itself).
            hl::os::clearCurrentError();
            void* module = hl::os::dlOpen(path, hl::StringVector());
            hl::os::captureCurrentError(hl::String("loadDefs"));
            if (!module) {
                hl::logError("Failed to open %s [error: %s]", path.buf(),
                             hl::os::currentErrorMessage().buf());
                continue;
            }
            if (!hl::os::dlSym(hl::String("kndText"), module)) {
                hl::logError("Failed to find kndText() function in %s", path.buf());
            } else if (loadDefsInternal(path)) {
                loaded.push_back(path);
            } else {
                hl::logError("Failed to load node defs from %s", path.buf());
            }
            hl::os::dlClose(module);
        }
    }
    if (verbose)
        for (uint64_t k = 0; k < loaded.size(); ++k)
            hl::logInfo("Loaded nodelib: %s (%s)", hl::Path::file(loaded[k], false, true).buf(),
                        loaded[k].buf());
}

bool Scene::loadDefsInternal(hl::String path) {
    if (path.isEmpty() && defCount() == 0 && m_libs.empty()) return copyCoreDefs();
    return readDefsLibrary(path);
}

namespace {

// The built-in definitions as read once in this process, in a scene of their own that lives until
// the process ends. The embedded text never changes, so every fresh scene gets the same result;
// copying it costs a few milliseconds where reading the text costs a hundred or more.
struct CoreDefsPrototype {
    std::mutex mutex;
    Scene* scene = nullptr;
    bool tried = false;
};

CoreDefsPrototype& coreDefsPrototype() {
    static CoreDefsPrototype* prototype = new CoreDefsPrototype();
    return *prototype;
}

}  // namespace

bool Scene::copyCoreDefs() {
    CoreDefsPrototype& prototype = coreDefsPrototype();
    Scene* source = nullptr;
    {
        // Released before this scene's locks are taken: an import holds them and then makes
        // its template scene's definitions through here.
        std::lock_guard<std::mutex> prototypeLock(prototype.mutex);
        if (!prototype.tried) {
            prototype.tried = true;
            auto* made = new Scene();
            made->incRef();
            if (made->readDefsLibrary(hl::String())) {
                prototype.scene = made;
            } else {
                made->decRef();
            }
        }
        source = prototype.scene;
    }
    // Without a prototype the scene reads the text itself and reports what fails.
    if (!source) return readDefsLibrary(hl::String());

    // The prototype is never changed once made, so it is read without its lock.
    QuietLoad quiet(this);
    Lock lock(m_defsMutex);
    // As a clone copies them, with the icons the load filled in.
    copyDefinitionsFrom(*source, true);
    return true;
}

namespace {

// The nodes folder's libraries as loaded once in this process, for the files the folder held
// then: every scene of a program gets the same definitions, and a refused library is reported
// once instead of once per scene. Files that change (or a folder named anew) load again.
struct FolderDefsPrototype {
    std::mutex mutex;
    hl::String signature;
    Scene* scene = nullptr;
    std::vector<Scene*> former;  // kept: the scenes that copied them may point into their types
};

FolderDefsPrototype& folderDefsPrototype() {
    static FolderDefsPrototype* prototype = new FolderDefsPrototype();
    return *prototype;
}

// The folder and its libraries' names, sizes, nanosecond times and inodes: what decides whether
// a load still holds. Whole seconds would miss a library rewritten at the same size within one.
hl::String folderSignature(const hl::String& dir, const hl::StringVector& files) {
    hl::String signature = hl::Path::canonical(dir);
    for (uint64_t k = 0; k < files.size(); ++k) {
        const hl::String& path = files[k];
        hl::platform::FileStat st;
        if (!hl::platform::statPath(hl::pathtext::toStd(hl::Path::canonical(path)), st))
            st = hl::platform::FileStat();
        signature += hl::String::format(
            "\n%s %llu %llu %llu %llu %llu", path.buf(), (unsigned long long)st.size,
            (unsigned long long)st.mtimeNanos, (unsigned long long)st.changeNanos,
            (unsigned long long)st.device, (unsigned long long)st.inode);
    }
    return signature;
}

}  // namespace

bool Scene::copyFolderDefs(const hl::String& dir, const hl::StringVector& files, bool verbose) {
    // Only a scene that holds the built-in library alone, every type of it adopted, can take
    // the loaded folder as it is: anything else loads the libraries it lacks itself.
    if (m_libs.size() != 1 || !m_libs.contains(hl::String(kCoreLibPath))) return false;
    {
        Lock lock(m_defsMutex);
        for (Node* def : m_defs)
            if (!def->libInfo()) return false;
    }
    FolderDefsPrototype& prototype = folderDefsPrototype();
    Scene* source = nullptr;
    {
        // Released before this scene's locks are taken, as for the built-in prototype.
        std::lock_guard<std::mutex> prototypeLock(prototype.mutex);
        const hl::String signature = folderSignature(dir, files);
        if (!prototype.scene || prototype.signature != signature) {
            auto* made = new Scene();
            made->incRef();
            made->disableEvents();
            made->disableUndo();
            if (!made->loadDefsInternal(hl::String())) {
                made->decRef();
                return false;
            }
            made->loadFolderLibraries(files, verbose);
            if (prototype.scene) prototype.former.push_back(prototype.scene);
            prototype.scene = made;
            prototype.signature = signature;
        }
        source = prototype.scene;
    }
    {
        QuietLoad quiet(this);
        Lock lock(m_defsMutex);
        Lock sourceLock(source->m_defsMutex);
        for (Node* def : source->m_defs) {
            if (m_defMap.find(def->type())) continue;
            Node* copy = def->instantiate(this, def->type());
            copy->svgIconText = def->svgIconText;
            m_defs.push_back(copy);
            m_defMap.set(copy->type(), copy);
        }
        for (const auto& entry : source->m_libs) {
            if (m_libs.contains(entry.key)) continue;
            entry.value->incRef();
            m_libs.set(entry.key, entry.value);
        }
    }
    return true;
}

bool Scene::readDefsLibrary(hl::String path) {
    QuietLoad quiet(this);
    if (!path.isEmpty() && defCount() == 0) {
        hl::logError("You must load default nodes before attempting to load '%s'.", path.buf());
        return false;
    }
    if (hl::Path::isFile(path, true)) path = hl::Path::canonical(path);
    if (!path.isEmpty() && m_libs.contains(path)) return true;

    hl::String text;
    if (path.isEmpty()) {
        path = hl::String(kCoreLibPath);
        const hl::ds::Vector<unsigned char>& core = coreNodeDefsText();
        text = hl::String(reinterpret_cast<const char*>(core.data()), core.size());
    } else if (!hl::Path::isFile(path, true)) {
        hl::logError("Nodelib not found: %s.", path.buf());
        return false;
    } else if (hasExt(path, ".knd")) {
        hl::File file;
        if (!file.openReadText(path)) {
            hl::logError("Nodelib could not be opened: %s.", path.buf());
            return false;
        }
        text = file.read();
        file.close();
        // The built-in library's own file (a copy of korvel_nodes.knd) holds the definitions
        // this scene already has; read as a library of its own, it would be refused for its
        // empty prefix.
        if (isCoreDefsText(text)) {
            hl::logInfo("%s is the built-in node library; its definitions are loaded.",
                        path.buf());
            return true;
        }
    } else if (hasExt(path, ".knl")) {
        // A module runs code when opened: one outside the nodes folder is left to the library
        // record, which refuses it with its reason.
        if (inNodesFolder(path)) text = moduleText(path, "loadDefsInternal");
    } else {
        hl::logError("Unsupported nodelib file type (must be %s or %s): %s", ".knl", ".knd",
                     path.buf());
        return false;
    }

    LibInfo* lib = nullptr;
    if (!generateLibInfo(text, path, lib)) {
        hl::logError("Failed to load %s.", path.buf());
        return false;
    }
    if (!parseDefsInternal(text, lib)) {
        hl::logError("Failed to parse node defs from %s.", path.buf());
        return false;
    }
    {
        Lock lock(m_defsMutex);
        if (!lib) {
            hl::logError("Failed to load node procs from %s.", path.buf());
            return false;
        }
        // Adoption: types read without a library, and this library's own new types, get their
        // entry points; a type's bases come earlier in the list, so they resolve first.
        for (Node* def : m_defs) {
            if (def->libInfo() && def->libInfo() != lib) continue;
            if (def->libInfo() == lib && (def->hasNodeInit() || def->hasNodeFree() ||
                                          def->hasNodeChanged() || def->hasNodeModify()))
                continue;
            lib->resolveNodeFunctions(def->type());
            def->bindFunctions(lib);
            if (def->hasNodeInit()) def->nodeInit();
        }
    }
    if (lib->libPath() == hl::String(kCoreLibPath)) {
        // Built-in types without an icon of their own show their type's or closest base's.
        Lock lock(m_defsMutex);
        for (Node* def : m_defs) {
            if (!withoutBom(def->svgIconText).trim(true, true).isEmpty()) continue;
            const hl::String icon = builtinDefIcon(def);
            if (!icon.isEmpty()) def->svgIconText = icon;
        }
    }
    return true;
}

bool Scene::generateLibInfo(const hl::String& text, const hl::String& path, LibInfo*& out) {
    out = nullptr;
    if (path.isEmpty()) {
        hl::logError("Cannot to generate LibInfo for an empty path.");
        return false;
    }
    if (auto* entry = m_libs.find(path)) {
        out = entry->value;
        return true;
    }
    auto* lib = new LibInfo();
    lib->incRef();
    m_libs.set(path, lib);
    out = lib;
    const bool ok = lib->load(path, text);
    if (!ok && !lib->status().isEmpty())
        hl::logError("Nodelib load error: %s", lib->status().buf());
    return ok;
}

bool Scene::parseDefs(hl::String text) { return parseDefsInternal(text, nullptr); }

bool Scene::parseDefsInternal(const hl::String& text, LibInfo* lib) {
    hl::RefersTo<Scene> keep(this);
    const bool wasDefining = defining;
    defining = true;
    const bool ok = parseKnd(this, text, lib);
    defining = wasDefining;
    return ok;
}

hl::StringVector Scene::libIDs() const {
    hl::StringVector ids;
    for (LibInfo* lib : orderedLibs(m_libs)) ids.push_back(lib->id());
    return ids;
}

hl::StringVector Scene::libPaths() const {
    hl::StringVector paths;
    for (LibInfo* lib : orderedLibs(m_libs)) paths.push_back(lib->libPath());
    return paths;
}

LibInfo* Scene::libInfo(const hl::String& idOrPath) const {
    for (const auto& entry : m_libs)
        if (entry.value->id() == idOrPath || entry.value->libPath() == idOrPath) return entry.value;
    return nullptr;
}

}  // namespace hl::korvel_sdk::impl
