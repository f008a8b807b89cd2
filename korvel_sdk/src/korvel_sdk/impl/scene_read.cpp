// Reading scene files: kind by extension, ksz expansion, ksx/ksa by the first bytes, then the
// versioned fix-ups, camera minimums and name registration.
#include <cmath>
#include <mutex>
#include <new>
#include <set>

#include "hl/file.h"
#include "hl/fs.h"
#include "hl/fs_own_folders.h"
#include "hl/log.h"
#include "hl/path.h"
#include "hl/string_io.h"
#include "hl/zip.h"
#include "korvel_sdk/formats/ksa_parser.h"
#include "korvel_sdk/formats/ksa_writer.h"
#include "korvel_sdk/formats/ksx_reader.h"
#include "korvel_sdk/formats/ksx_records.h"
#include "korvel_sdk/impl/fixups_versioned.h"
#include "korvel_sdk/impl/input.h"
#include "korvel_sdk/impl/node.h"
#include "korvel_sdk/impl/scene.h"
#include "korvel_sdk/impl/scene_file_kinds.h"
#include "korvel_sdk/impl/temp_folders.h"
#include "korvel_sdk/importers/import_dispatch.h"
#include "korvel_sdk/knd/lib_info.h"
#include "korvel_sdk/observers.h"
#include "korvel_sdk/sdk/sides.h"

namespace hl::korvel_sdk::impl {

namespace {

// A file of nothing but zero bytes (a preallocated or wiped file): no format reads it as a scene,
// but the text reader would take it for an empty one.
bool isAllZeroBytes(const hl::String& path) {
    FILE* f = hl::fs::Fopen(path, hl::String("rb"));
    if (!f) return false;
    char chunk[1 << 16];
    bool zero = true;
    uint64_t got = 0;
    while (zero && (got = hl::fs::Fread(chunk, 1, sizeof(chunk), f)) > 0) {
        for (uint64_t i = 0; i < got && zero; ++i) zero = chunk[i] == 0;
    }
    hl::fs::Fclose(f);
    return zero;
}

using Lock = std::lock_guard<std::recursive_mutex>;

const char* const kNativeExts[] = {".ksa", ".ksx", ".ksz"};
const char* const kUsdExts[] = {".usd", ".usda", ".usdc", ".usdz", ".abc"};
const char* const kAssimpExts[] = {".3ds", ".blend", ".dae", ".fbx", ".obj", ".stl"};

template <size_t N>
bool extIn(const hl::String& path, const char* const (&list)[N]) {
    const hl::String ext = hl::Path::ext(path, true);
    if (ext.isEmpty()) return false;
    for (const char* e : list)
        if (ext.compareNoCase(hl::String(e)) == 0) return true;
    return false;
}

/// Undo off, events off and the reading flag set; all put back when it ends.
class ReadScope {
public:
    explicit ReadScope(Scene* scene)
        : m_scene(scene), m_wasReading(scene->reading), m_undo(scene->undoEnabled()) {
        scene->reading = true;
        if (m_undo) scene->disableUndo();
        scene->disableEvents();
    }
    ~ReadScope() {
        m_scene->enableEvents();
        if (m_undo) m_scene->enableUndo();
        m_scene->reading = m_wasReading;
    }
    ReadScope(const ReadScope&) = delete;
    ReadScope& operator=(const ReadScope&) = delete;

private:
    Scene* m_scene;
    bool m_wasReading;
    bool m_undo;
};

/// File version, time and comments, put back on close when armed.
class MetadataBracket {
public:
    MetadataBracket(Scene* scene, bool restore)
        : m_scene(scene),
          m_restore(restore),
          m_version(scene->fileVersion()),
          m_time(scene->fileTime()) {
        const hl::StringVector comments = scene->fileComments();
        for (uint64_t k = 0; k < comments.size(); ++k) m_comments.push_back(comments[k]);
    }
    ~MetadataBracket() { close(); }
    void close() {
        if (!m_restore || m_closed) return;
        m_closed = true;
        m_scene->setFileVersion(m_version);
        m_scene->setFileTime(m_time);
        m_scene->clearFileComments();
        for (uint64_t k = 0; k < m_comments.size(); ++k) m_scene->addFileComment(m_comments[k]);
    }
    MetadataBracket(const MetadataBracket&) = delete;
    MetadataBracket& operator=(const MetadataBracket&) = delete;

private:
    Scene* m_scene;
    bool m_restore;
    bool m_closed = false;
    uint64_t m_version;
    hl::String m_time;
    hl::StringVector m_comments;
};

hl::String memberText(Input* object, const char* name) {
    hl::String text;
    if (object->hasInput(hl::String(name), AttrType::Null))
        static_cast<Input*>(object->input(hl::String(name)))->asString(text, false, nullptr);
    return text;
}

int64_t roundedSide(double v) {
    if (!std::isfinite(v)) return 0;
    return int64_t(std::round(v));
}

}  // namespace

bool hasNativeSceneExt(const hl::String& path) { return extIn(path, kNativeExts); }
bool hasUsdExt(const hl::String& path) { return extIn(path, kUsdExts); }
bool hasAssimpExt(const hl::String& path) { return extIn(path, kAssimpExts); }

hl::StringVector Scene::supportedFileTypes() {
    hl::StringVector out;
    for (const char* e : kNativeExts) out.push_back(hl::String(e));
    for (const char* e : kUsdExts) out.push_back(hl::String(e));
    for (const char* e : kAssimpExts) out.push_back(hl::String(e));
    return out;
}

bool Scene::canRead(hl::String path) const {
    if (!hasNativeSceneExt(path) && !hasUsdExt(path) && !hasAssimpExt(path)) return false;
    return hl::Path::isFile(path, true);
}

Node* Scene::read(hl::String path, bool merge, SceneProgress* progress) {
    try {
        return readFile(path, merge, progress);
    } catch (const std::bad_alloc&) {
        const uint64_t count = nodeCount();
        try {
            // The memory the read took is the process's again; a merge keeps what it met.
            if (!merge) clearNodes(false, hl::StringVector());
        } catch (const std::bad_alloc&) {
        }
        hl::logError("Cannot read %s: out of memory after %llu nodes.", path.buf(),
                     (unsigned long long)count);
        return nullptr;
    }
}

Node* Scene::readFile(hl::String path, bool merge, SceneProgress* progress) {
    if (!hl::Path(path, true).isFile()) {
        hl::logError("File not found: %s", path.buf());
        return nullptr;
    }
    // The importers name their nodes as new ones, so they run outside the reading state.
    if (hasUsdExt(path) || hasAssimpExt(path))
        return readImported(hl::Path::canonical(path), merge, progress);

    ReadScope scope(this);
    unknownTypes.clear();
    const bool sharedScene = findDef(hl::String("__cli__shared__scene__")) != nullptr;
    const bool native = hasNativeSceneExt(path);
    const bool ksz = path.endsWith(hl::String(".ksz"), true);
    path = hl::Path::canonical(path);
    if (!native) {
        hl::logError("Cannot read unsupported file format: %s", path.buf());
        return nullptr;
    }
    // An archive read apart before it replaces anything: its folder goes when the read ends.
    struct ExpandedApart {
        hl::String archive, folder;
        hl::StringVector files;
        ~ExpandedApart() {
            if (!folder.isEmpty()) removeTempFolder(folder);
        }
    } expandedApart;
    hl::String besideScene;
    if (ksz) {
        hl::fs::KszProgressFn forward;
        if (progress)
            forward = [progress](hl::fs::KszProgress p) {
                progress->onProgress(p.message, p.progress);
            };
        // A run that died while placing left its folder beside the archive: it goes first,
        // whichever way this read expands.
        hl::fs::removeLeftFoldersIn(hl::Path::dir(path, false));
        const hl::String replaced = hl::fs::kszReplacedFile(path);
        if (!replaced.isEmpty() && !kszReplaceAllowed) {
            // Nothing the user did not name as an output is replaced: the archive opens from a
            // folder of the process's own, removed once no scene reads it (or on SIGTERM).
            const hl::String folder = createTempFolder(hl::Path::file(path, false, true));
            if (folder.isEmpty()) return nullptr;
            hl::logWarning("Keeping %s: the archive %s opens from %s.", replaced.buf(), path.buf(),
                           folder.buf());
            holdTempFolder(folder);
            if (hl::fs::readKszInto(path, folder, forward).empty()) {
                hl::logError("Unable to expand the specified KSZ archive: %s", path.buf());
                return nullptr;
            }
            kszArchive = path;
            kszFolder = folder;
            path = hl::Path::join(folder, hl::Path::file(path, false, false) + ".ksx");
        } else {
            // Expanded apart and read there first: only a scene that reads replaces the files
            // beside the archive, so that a broken archive leaves them as they were. The folder
            // lies beside the archive, on its disk, so that placing is a rename of each file;
            // a run that dies leaves a marked folder that the next read there sweeps.
            expandedApart.folder = hl::fs::makeOwnFolderIn(hl::Path::dir(path, false),
                                                           hl::Path::file(path, false, true));
            if (expandedApart.folder.isEmpty()) return nullptr;
            expandedApart.files = hl::fs::readKszInto(path, expandedApart.folder, forward);
            if (expandedApart.files.empty()) {
                hl::logError("Unable to expand the specified KSZ archive: %s", path.buf());
                return nullptr;
            }
            expandedApart.archive = path;
            besideScene = hl::Path::changeExt(path, hl::String(".ksx"));
            path =
                hl::Path::join(expandedApart.folder, hl::Path::file(path, false, false) + ".ksx");
        }
        if (!hl::Path::isFile(path, true)) {
            hl::logError("The KSZ archive did not contain the expected scene file: %s", path.buf());
            return nullptr;
        }
    }

    const hl::String leaveBehind = merge ? m_location : besideScene.isEmpty() ? path : besideScene;
    struct LocationRestore {
        Scene* scene;
        hl::String location;
        ~LocationRestore() { scene->setLocation(location); }
    } locationRestore{this, leaveBehind};
    setLocation(path);

    const uint64_t countBefore = nodeCount();
    std::set<const Node*> kept;
    if (merge)
        for (auto& n : nodes(hl::String())) kept.insert(n.impl());

    MetadataBracket metadata(this, merge);
    hl::File file;
    if (!file.openReadBinary(path)) {
        hl::logError("Failed to open file in binary mode: %s", path.buf());
        return nullptr;
    }
    // No format reads an empty file as a scene: the text reader would take it for an empty one.
    if (file.size() == 0) {
        hl::logError("The scene file is empty: %s", path.buf());
        return nullptr;
    }

    // A merge reads in renaming mode with every existing name hidden from the readers: a node of
    // the file whose name is taken gets the next free name, and the file's references follow it.
    const bool wasRenaming = renaming;
    if (merge && !wasRenaming) {
        Lock lock(m_nodeMutex);
        renaming = true;
        m_renameMap.clear();
        for (Node* n : m_nodes) m_renameMap.set(n->name(), hl::String());
    }
    auto endRenaming = [&] {
        if (merge && !wasRenaming) {
            Lock lock(m_nodeMutex);
            renaming = false;
            m_renameMap.clear();
        }
    };
    // Also when a reader throws (out of memory): the scene does not stay in renaming mode.
    struct RenamingEnd {
        decltype(endRenaming)& end;
        ~RenamingEnd() { end(); }
    } renamingEnd{endRenaming};

    bool ok = false;
    if (ksx::readId(file)) {
        if (!merge) clearNodes(false, hl::StringVector());
        ok = ksx::read(this, file, progress);
    } else {
        if (!file.close()) {
            endRenaming();
            hl::logError("Failed to close file, in order to re-open in text mode: %s", path.buf());
            return nullptr;
        }
        if (isAllZeroBytes(path)) {
            endRenaming();
            hl::logError("%s is not a Korvel scene file.", path.buf());
            return nullptr;
        }
        if (!file.openReadText(path)) {
            endRenaming();
            hl::logError("Failed to re-open file in text mode: %s", path.buf());
            return nullptr;
        }
        if (!merge) clearNodes(false, hl::StringVector());
        ok = ksa::read(this, file, progress);
    }
    endRenaming();
    const uint64_t readVersion = fileVersion();
    file.close();
    metadata.close();

    applyVersionFixups(this, readVersion, kept);
    enforceCameraMinimums();
    registerNodeNames();
    warnMissingDefinitions();

    if (ok && !besideScene.isEmpty()) {
        ok = hl::fs::placeKszBeside(expandedApart.archive, expandedApart.folder,
                                    expandedApart.files);
        if (ok) {
            path = besideScene;
            setLocation(path);
        }
    }
    if (ok && ksz && !sharedScene) {
        resolveInputPaths(true);
        if (countBefore == 0) write(path, nullptr);
    }
    if (!merge) locationRestore.location = path;
    if (!ok) {
        // The reader has said why; a half-read file is reported, not handed back as a scene.
        return nullptr;
    }
    return world(!merge);
}

Node* Scene::readImported(hl::String path, bool merge, SceneProgress* progress) {
    // No USD reader is linked in: a USD file is refused with the scene left as it was.
    if (!merge && !hasUsdExt(path)) {
        // The archive folder of the global node outlives the clearing.
        ReadScope scope(this);
        hl::RefersTo<Node> oldGlobal(global(false));
        clearNodes(false, hl::StringVector());
        Input* from = oldGlobal ? oldGlobal->findInputByName(hl::String("usdzTempDir")) : nullptr;
        if (from) {
            Node* newGlobal = global(true);
            Input* to = newGlobal ? newGlobal->findInputByName(hl::String("usdzTempDir")) : nullptr;
            if (to) to->set(from);
        }
    }
    korvel_sdk::Node root;
    if (importByExtension(path, korvel_sdk::Scene(this), &root, progress, merge) != 0)
        return nullptr;
    Node* node = sdk::node(root.impl());
    if (node) node->setDisplayName(hl::Path::file(path, false, true));
    return node;
}

void Scene::enforceCameraMinimums() {
    for (auto& ref : nodes(hl::String("camera"))) {
        Node* cam = const_cast<Node*>(ref.impl());
        if (!cam->hasInput(hl::String("resolution"), AttrType::Null)) continue;
        auto* in = static_cast<Input*>(cam->input(hl::String("resolution")));
        Vec2 r{};
        in->asVec2(r, false, nullptr);
        int64_t w = roundedSide(r.x), h = roundedSide(r.y);
        if (w >= 32 && h >= 32) continue;
        hl::logWarning("Correcting camera '%s' resolution from %lld x %lld to minimum of 32 x 32.",
                       cam->name().buf(), static_cast<long long>(w), static_cast<long long>(h));
        if (w < 32) w = 32;
        if (h < 32) h = 32;
        in->setVec2(Vec2{double(w), double(h)});
    }
    for (auto& ref : nodes(hl::String("sensor"))) {
        Node* sensor = const_cast<Node*>(ref.impl());
        if (!sensor->hasInput(hl::String("size"), AttrType::Null)) continue;
        auto* in = static_cast<Input*>(sensor->input(hl::String("size")));
        Vec2 s{};
        in->asVec2(s, false, nullptr);
        if (s.x >= 0.001 && s.y >= 0.001) continue;
        hl::logWarning("Correcting sensor '%s' size from %f x %f to minimum of 0.001 x 0.001.",
                       sensor->name().buf(), s.x, s.y);
        if (!(s.x >= 0.001)) s.x = 0.001;
        if (!(s.y >= 0.001)) s.y = 0.001;
        in->setVec2(s);
    }
}

void Scene::warnMissingDefinitions() {
    // Such nodes render as nothing: say so once per library and once per type.
    Node* g = global(false);
    const Input* libs = g && g->hasInput(hl::String("nodeLibs"), AttrType::Null)
                            ? static_cast<const Input*>(g->input(hl::String("nodeLibs")))
                            : nullptr;
    std::set<std::string> told;
    for (uint64_t k = 0; libs && k < libs->inputCount(); ++k) {
        auto* e = static_cast<Input*>(libs->input(k));
        const hl::String id = memberText(e, "id"), file = memberText(e, "file");
        if ((id.isEmpty() && file.isEmpty()) ||
            !told.insert(std::string(id.buf()) + '\n' + file.buf()).second)
            continue;
        bool loaded = false;
        for (const auto& entry : m_libs) {
            const LibInfo* lib = entry.value;
            loaded = loaded || (!id.isEmpty() && lib->id() == id) ||
                     (!file.isEmpty() &&
                      hl::Path::file(lib->libPath(), false, false)
                              .compareNoCase(hl::Path::file(file, false, false)) == 0);
        }
        if (!loaded)
            hl::logWarning("The scene uses node library '%s' (%s), which is not loaded.",
                           memberText(e, "name").buf(), file.isEmpty() ? id.buf() : file.buf());
    }
    std::set<std::string> typesTold;
    for (const hl::String& type : unknownTypes) {
        if (!typesTold.insert(std::string(type.buf(), type.len())).second) continue;
        uint64_t count = 0;
        hl::String first;
        for (auto& n : nodes(hl::String()))
            if (n->type() == type && count++ == 0) first = n->name();
        if (count > 0)
            hl::logWarning(
                "Unknown node type '%s' (%llu node(s), first '%s'): no loaded node "
                "library defines it.",
                type.buf(), static_cast<unsigned long long>(count), first.buf());
    }
    unknownTypes.clear();
}

void Scene::registerNodeNames() {
    for (auto& n : nodes(hl::String())) registerNodeName(n->name());
}

bool Scene::parse(hl::String text) {
    MetadataBracket metadata(this, true);
    if (nodeCount() > 0) return ksa::parseString(this, text);
    const bool wasParsing = parsing;
    parsing = true;
    const bool ok = ksa::parseString(this, text);
    parsing = wasParsing;
    return ok;
}

hl::String Scene::serialize(bool writeDefaults, SceneProgress*) {
    hl::StringIO out;
    ksa::writeString(this, out, writeDefaults);
    return out.str();
}

}  // namespace hl::korvel_sdk::impl
