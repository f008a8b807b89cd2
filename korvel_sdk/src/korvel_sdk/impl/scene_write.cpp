// Writing scene files: ksa, ksx, or a ksz archive of a ksx and the scene's input files; the
// node libraries in use recorded in the global node; sample files carried to a new name.
#include <map>
#include <vector>

#include "hl/file.h"
#include "hl/fs.h"
#include "hl/log.h"
#include "hl/path.h"
#include "hl/zip.h"
#include "korvel_sdk/formats/ksa_writer.h"
#include "korvel_sdk/formats/ksi_header.h"
#include "korvel_sdk/formats/ksx_writer.h"
#include "korvel_sdk/impl/input.h"
#include "korvel_sdk/impl/node.h"
#include "korvel_sdk/impl/scene.h"
#include "korvel_sdk/impl/scene_write_detail.h"
#include "korvel_sdk/interfaces/i_lib_info.h"

namespace hl::korvel_sdk::impl {

namespace {

Input* ownInput(Node* node, const char* name) {
    if (!node || !node->hasInput(hl::String(name), AttrType::Null)) return nullptr;
    return static_cast<Input*>(node->input(hl::String(name)));
}

bool ownBool(Node* node, const char* name, bool fallback) {
    bool v = fallback;
    if (Input* in = ownInput(node, name)) in->asBool(v, false, nullptr);
    return v;
}

/// Sets a String member of an object element, creating it when missing.
void setMember(Input* element, const char* name, const hl::String& text) {
    Input* m = element->hasInput(hl::String(name), AttrType::Null)
                   ? static_cast<Input*>(element->input(hl::String(name)))
                   : static_cast<Input*>(element->createInput(hl::String(name), AttrType::String));
    if (m) m->setString(text);
}

/// The sample-file paths of one beauty pass before and after the location changed.
struct KsiRecord {
    hl::String oldKsi, oldTemp, newKsi, newTemp;
};

/// Iterations of a sample file a render of the pass may resume from; 0 when unusable.
uint64_t usableIterations(const hl::String& path, Node* pass, uint64_t hash, bool& usable) {
    hl::korvel::ksi::KsiHeader header;
    usable = !path.isEmpty() && header.readFile(path) && header.checkResume(pass, hash);
    return usable ? header.iterations : 0;
}

void carryKsi(const KsiRecord& r, Node* pass, uint64_t hash, bool moved) {
    if (moved) {
        const hl::String candidates[] = {r.oldKsi, r.oldTemp, r.newKsi, r.newTemp};
        const hl::String* chosen = nullptr;
        uint64_t best = 0;
        // The first candidate counts when usable; a later one only with more iterations.
        for (const hl::String& c : candidates) {
            bool usable = false;
            const uint64_t it = usableIterations(c, pass, hash, usable);
            if (usable && ((&c == candidates && !chosen) || it > best)) {
                chosen = &c;
                best = it;
            }
        }
        if (chosen) {
            if (*chosen != r.newKsi) hl::fs::copyFile(*chosen, r.newKsi);
        } else {
            hl::fs::rmFile(r.newKsi);
            hl::fs::rmFile(r.newTemp);
        }
        hl::fs::rmFile(r.oldTemp);
        hl::fs::rmFile(r.newTemp);
        return;
    }
    bool tempUsable = false, ksiUsable = false;
    const uint64_t tempIt = usableIterations(r.newTemp, pass, hash, tempUsable);
    const uint64_t ksiIt = usableIterations(r.newKsi, pass, hash, ksiUsable);
    if ((tempUsable && !ksiUsable) || (tempUsable && ksiUsable && tempIt > ksiIt))
        hl::fs::moveFile(r.newTemp, r.newKsi);
    hl::fs::rmFile(r.newTemp);
}

}  // namespace

hl::String uniqueTempFolder(const hl::String& prefix) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        const hl::String dir =
            hl::Path::join(hl::fs::tempDir(), prefix + hl::String("_") + hl::fs::uniqueSuffix());
        if (hl::fs::exists(dir)) continue;
        if (hl::fs::mkDir(dir)) return dir;
    }
    hl::logError("Failed to create a temporary folder in %s", hl::fs::tempDir().buf());
    return hl::String();
}

bool Scene::write(hl::String path, SceneProgress*) {
    disableEvents();
    const bool wasWriting = writing;
    writing = true;
    struct Restore {
        Scene* scene;
        bool wasWriting;
        ~Restore() {
            scene->writing = wasWriting;
            scene->enableEvents();
        }
    } restore{this, wasWriting};

    hl::String target = expandMacros(hl::Path::normalize(path));
    const bool ksz = target.endsWith(hl::String(".ksz"), true);
    hl::String archive, tempFolder;
    if (ksz) {
        archive = hl::Path::normalize(target);
        // A folder of its own keeps concurrent saves of archives with one stem apart, while the
        // ksx inside keeps the archive's stem, which is how the archive recognises it.
        tempFolder = uniqueTempFolder(hl::String("korvel_ksz"));
        if (tempFolder.isEmpty()) return false;
        target =
            hl::Path::join(tempFolder, hl::Path::file(archive, false, false) + hl::String(".ksx"));
    }
    const bool moved = hl::Path::normalize(location(true)) != target;
    const bool ksa = target.endsWith(hl::String(".ksa"), true);
    const bool writeDefaults = ownBool(global(false), "writeDefaults", false);

    std::map<Node*, KsiRecord> ksi;
    if (!ksz)
        for (Node* pass : beautyPasses())
            ksi[pass] = KsiRecord{ksiPath(pass), ksiTempPath(pass), {}, {}};

    // Written beside the target and renamed over it only when complete, so that a failed save
    // never costs the previous file.
    hl::fs::ReplacingWrite save(target);
    hl::File file;
    if (save.failed() ||
        !file.open(save.tempPath(), hl::File::Write, ksa ? hl::File::Text : hl::File::Binary)) {
        hl::logError("failed to open file for writing: %s", target.buf());
        save.abandon();
        if (ksz) hl::fs::rmDir(tempFolder);
        return false;
    }

    KszPack pack;
    pack.tempFolder = tempFolder;
    if (ksz) packInputPaths(this, pack);

    // Record the node libraries in order of first use.
    std::vector<interfaces::ILibInfo*> libs;
    for (auto& n : nodes(hl::String())) {
        interfaces::ILibInfo* lib = n->libInfo();
        if (lib && std::find(libs.begin(), libs.end(), lib) == libs.end()) libs.push_back(lib);
    }
    if (Node* g = global(true)) {
        g->quiet = true;
        Input* list =
            g->hasInput(hl::String("nodeLibs"), AttrType::Null)
                ? static_cast<Input*>(g->input(hl::String("nodeLibs")))
                : static_cast<Input*>(g->createArray(hl::String("nodeLibs"), AttrType::Object));
        if (list) {
            // Clearing keeps one element of an object array: grow or trim to one per library.
            list->clearInputs();
            while (list->inputCount() < libs.size() && list->appendElement()) {
            }
            while (list->inputCount() > libs.size() && list->removeLastInput()) {
            }
            for (uint64_t k = 0; k < libs.size() && k < list->inputCount(); ++k) {
                interfaces::ILibInfo* lib = libs[k];
                auto* e = static_cast<Input*>(static_cast<const Input*>(list)->input(k));
                setMember(e, "name", lib->name());
                setMember(e, "author", lib->author());
                setMember(e, "description", lib->description());
                setMember(e, "url", lib->url());
                setMember(e, "id", lib->id());
                setMember(e, "file", lib->file());
                setMember(e, "hash", lib->libHash());
                setMember(e, "prefix", lib->prefix());
                setMember(e, "version", lib->version());
                setMember(e, "sdkVersion", lib->sdkVersion());
            }
        }
        g->quiet = false;
    }

    bool ok = ksa ? ksa::writeFile(this, file, writeDefaults)
                  : ksx::write(this, file, writeDefaults, nullptr);
    if (ksz) restoreInputPaths(pack);
    // The writers close the file; the close fails, with the system's reason, after any failed
    // write.
    hl::String why = file.error();
    const bool closed = file.close();
    if (!closed) why = file.error();
    if (!ok || !closed) save.fail(why);
    if (!save.commit()) {
        hl::logError("Failed to write scene file: %s (%s)", target.buf(), save.error().buf());
        if (ksz) removeTempFolder(pack);
        return false;
    }

    if (ksz) {
        const bool minimal = ownBool(global(false), "writeMinimalKsz", false);
        hl::StringVector list = packedResources(this, minimal, pack);
        if (!list.contains(target, false)) list.insert(0, target);
        // A failed archive write has logged its one line.
        ok = hl::fs::writeKsz(archive, list, hl::fs::KszProgressFn());
        if (ok) hl::logInfo("saved KSZ: %s", archive.buf());
        removeTempFolder(pack);
        return ok;
    }

    setLocation(target);
    const uint64_t hash = renderHash(hl::StringVector());
    for (Node* pass : beautyPasses()) {
        KsiRecord& r = ksi[pass];
        r.newKsi = ksiPath(pass);
        r.newTemp = ksiTempPath(pass);
        carryKsi(r, pass, hash, moved);
    }
    return true;
}

}  // namespace hl::korvel_sdk::impl
