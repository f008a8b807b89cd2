/*
 * Finds the texture files that belong together with one input file, going by the keywords in their
 * names. resolve drives the work: it unpacks a zip through expandArchive, lets chooseSet pick the
 * matching files of the folder, then fills one path per map, where an override from the node comes
 * before a found file. The results stay until the next resolve or setDefaultMatches clears them.
 * The list of image extensions is shared by the process and filled under a lock, while the
 * keywords and results belong to each object and have no lock.
 */
#include "pbr_texture_set.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "../impl/input.h"
#include "../impl/node.h"
#include "../impl/scene.h"
#include "../knd/knd_reader.h"
#include "../knd/lib_info.h"
#include "hl/digest.h"
#include "hl/fs.h"
#include "hl/log.h"
#include "hl/path.h"
#include "hl/zip.h"
#include "korvel_sdk/interfaces/i_attr_info.h"
#include "korvel_sdk/interfaces/i_enum_item.h"

namespace hl::korvel_sdk::impl {

namespace {

using S = hl::String;

hl::StringVector pbrImageExtensions;
// Number of constructors now running. A nested one sees a nonzero count and skips the lock, which
// its own thread already holds; a std::mutex must not be locked twice by one thread.
std::atomic<int32_t> pbrConstructDepth{0};
std::mutex pbrExtensionsMutex;
// Held for the whole of expandArchive, so that two threads cannot unpack the same archive into the
// same folder at once.
std::mutex pbrZipMutex;

// Indexed by Map, as are kSummaryFormats and defaultKeywords: a new map needs an entry at the same
// position in all three.
const char* const kMapNames[PbrTextureSet::MapCount] = {
    "opacity",       "color", "roughness", "metallic",     "specular", "glossiness", "aniso",
    "anisoRotation", "bump",  "normal",    "displacement", "emission", "scattering", "ao"};

const char* const kSummaryFormats[PbrTextureSet::MapCount] = {
    "opacity:\t\t%s",    "color:\t\t%s",  "roughness:\t%s",     "metallic:\t\t%s", "specular:\t%s",
    "glossiness:\t%s",   "aniso:\t\t%s",  "anisoRotation:\t%s", "bump:\t\t%s",     "normal:\t\t%s",
    "displacement:\t%s", "emission:\t%s", "scattering:\t%s",    "ao:\t\t%s"};

// Order within a list does not matter to chooseSet, which takes the longest match. Long forms keep
// the tail intact: "normalgl_2k" leaves "_2k", while "normal" alone would leave "gl_2k".
const std::vector<std::vector<const char*>>& defaultKeywords() {
    static const std::vector<std::vector<const char*>> lists = {
        {"opacity", "opa", "alpha", "mask"},
        {"color", "colour", "col", "diffuse", "diff", "dif", "reflectance", "albedo", "alb",
         "basecolor", "basecol", "base_color"},
        {"roughness", "rough", "rgh"},
        {"metallic", "metal", "met"},
        {"specular", "spec", "reflection", "refl"},
        {"gloss", "glossiness", "glossy", "glos"},
        {"anisotropy", "aniso"},
        {"rotation", "rot", "anisorotation", "anisorot", "aniso_rotation", "anisotropyrotation",
         "anisotropy_rotation"},
        {"bump"},
        {"normalgl", "normaldx", "normal", "normgl", "normdx", "norm", "nor_gl", "nor_dx", "nor",
         "nrm"},
        {"height", "displacement", "displ", "disp"},
        {"emission", "emis"},
        {"scattering", "scat"},
        {"ao", "ambientocclusion", "ambiento", "ambient_occlusion", "amb"},
    };
    return lists;
}

/// The extensions the pbr type's "ext" input enumerates, less ".zip" and "*".
void fillImageExtensions() {
    // The caller holds pbrExtensionsMutex. This scene serves only to parse the definitions and is
    // released at the end. If no pbr definition turns up, the list stays empty and the next
    // outermost constructor tries again.
    auto* scene = new Scene();
    scene->incRef();
    const auto& bytes = coreNodeDefsText();
    if (!bytes.empty()) {
        auto* lib = new LibInfo();
        lib->incRef();
        const S text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        if (lib->load(S("korvel_nodes.knd"), text)) parseKnd(scene, S(), lib);
        lib->decRef();
    }
    if (Node* def = scene->findDef(S("pbr"))) {
        Input* ext = def->findInputByName(S("ext"));
        interfaces::IAttrInfo* info = ext ? ext->attrInfo() : nullptr;
        for (uint64_t k = 0; info && k < info->enumItemCount(); ++k)
            if (interfaces::IEnumItem* item = info->enumItem(k))
                pbrImageExtensions.push_back(item->strValue());
        pbrImageExtensions.erase(S(".zip"));
        pbrImageExtensions.erase(S("*"));
    }
    scene->decRef();
}

bool startsWithAny(const S& text, const hl::StringVector& keywords) {
    // An empty keyword is skipped, since any text starts with it and would match.
    for (uint64_t k = 0; k < keywords.size(); ++k)
        if (!keywords[k].isEmpty() && text.startsWith(keywords[k], true)) return true;
    return false;
}

/// An entry name that stays inside the extraction folder: relative, no ".." step, no drive.
bool staysInside(const S& entry) {
    const std::string name(entry.buf());
    if (name.empty() || name[0] == '/' || name[0] == '\\') return false;
    if (name.find(':') != std::string::npos) return false;
    size_t start = 0;
    // Compares whole steps between separators: "a/../b" is refused at its second step, while
    // "a..b" passes. The loop also runs with start equal to the size, as for "maps/", where
    // compare gets an empty range; a start beyond the size would make it throw.
    while (start <= name.size()) {
        size_t end = name.find_first_of("/\\", start);
        if (end == std::string::npos) end = name.size();
        if (name.compare(start, end - start, "..") == 0 && end - start == 2) return false;
        start = end + 1;
    }
    return true;
}

}  // namespace

PbrTextureSet::PbrTextureSet() {
    if (pbrConstructDepth.fetch_add(1) == 0) {
        // Reading the types makes a pbr node, whose own set must not start this again.
        std::lock_guard<std::mutex> lock(pbrExtensionsMutex);
        if (pbrImageExtensions.empty()) fillImageExtensions();
        m_extensions = pbrImageExtensions.dup();
    }
    setDefaultMatches();
    pbrConstructDepth.fetch_sub(1);
}

// The count starts at 0, so a holder must call incRef before its decRef. The destructor is
// protected, so outside code destroys a set through this call and not with delete.
void PbrTextureSet::decRef() {
    if (m_refs.fetch_sub(1) == 1) delete this;
}

const char* PbrTextureSet::mapName(Map map) { return kMapNames[map]; }

void PbrTextureSet::clear(bool withInput) {
    for (S& p : m_paths) p = S();
    m_resolvedCount = 0;
    if (withInput) m_inputPath = S();
}

void PbrTextureSet::setDefaultMatches() {
    clear(true);
    const auto& lists = defaultKeywords();
    for (int m = 0; m < MapCount; ++m) {
        hl::StringVector list;
        for (const char* k : lists[m]) list.push_back(S(k));
        m_keywords[m] = list;
    }
}

int PbrTextureSet::mapIndex(const S& name) const {
    for (int m = 0; m < MapCount; ++m)
        if (name.compareNoCase(S(kMapNames[m])) == 0) return m;
    return -1;
}

// An unknown map name changes nothing and gives no message, here and in setMatches; getMatches
// then returns an empty list.
void PbrTextureSet::addMatch(S map, S keyword) {
    const int m = mapIndex(map);
    if (m >= 0) m_keywords[m].push_back(keyword);
}

void PbrTextureSet::setMatches(S map, hl::StringVector keywords) {
    const int m = mapIndex(map);
    if (m >= 0) m_keywords[m] = keywords;
}

hl::StringVector PbrTextureSet::getMatches(S map) const {
    const int m = mapIndex(map);
    return m >= 0 ? m_keywords[m] : hl::StringVector();
}

// Can hold more entries than numResolvedPaths reports: an override that names no existing file is
// listed here but not counted.
hl::StringVector PbrTextureSet::resolvedPaths() const {
    hl::StringVector out;
    for (const S& p : m_paths)
        if (!p.isEmpty()) out.push_back(p);
    return out;
}

S PbrTextureSet::summary() const {
    hl::StringVector lines;
    for (int m = 0; m < MapCount; ++m)
        if (!m_paths[m].isEmpty()) lines.push_back(S::format(kSummaryFormats[m], m_paths[m].buf()));
    return lines.join(S("\n"));
}

// These are substring tests, so one name can pass both this and isOpenGLName: "glossy_dx" contains
// "dx" and "gl" and none of the excluded words.
bool PbrTextureSet::isDirectXName(const S& name) {
    return (name.contains(S("dx"), true) || name.contains(S("directx"), true)) &&
           !name.contains(S("opengl"), true) && !name.contains(S("normalgl"), true) &&
           !name.contains(S("_gl_"), true);
}

bool PbrTextureSet::isOpenGLName(const S& name) {
    return name.contains(S("gl"), true) && !name.contains(S("directx"), true) &&
           !name.contains(S("normaldx"), true) && !name.contains(S("_dx_"), true);
}

// DirectX wins where both tests hold. "normal.png" hints at neither and gives true, while
// "normalgl.png" gives false.
bool PbrTextureSet::needsGreenFlip(const S& name) {
    return isDirectXName(name) || !isOpenGLName(name);
}

// Returns the path of one extracted image, which resolve then uses in place of the zip. The result
// is empty when the archive cannot be opened, when the expansion is refused or when no entry fits.
S PbrTextureSet::expandArchive(const S& archive) const {
    std::lock_guard<std::mutex> lock(pbrZipMutex);
    // Keyed by content, so that another archive of the same name never meets stale maps.
    const S digest = hl::sha256(archive);
    const S target = hl::Path::join(hl::fs::tempDir(), hl::Path::file(archive, false, false) +
                                                           S("_") + digest.substring(0, 16));
    hl::fs::ArchiveExpansion expansion(archive, hl::fs::tempDir());
    if (!expansion.makeFolder(target)) {
        hl::logError("Failed to create texture set temp output dir: %s", target.buf());
        return S();
    }
    hl_mz_zip_archive zip;
    hl_mz_zip_zero_struct(&zip);
    if (!hl_mz_zip_reader_init_file(&zip, archive.buf(), 0)) {
        hl::logError("Failed to initialize zip archive: %s", archive.buf());
        return S();
    }
    S representative;
    const hl_mz_uint count = hl_mz_zip_reader_get_num_files(&zip);
    for (hl_mz_uint i = 0; i < count && !expansion.refused(); ++i) {
        // The first call passes no buffer and only measures the name; the extra zeroed char keeps
        // the string terminated.
        const hl_mz_uint length = hl_mz_zip_reader_get_filename(&zip, i, nullptr, 0);
        std::vector<char> buffer(length + 1, 0);
        if (hl_mz_zip_reader_get_filename(&zip, i, buffer.data(), length + 1) != length) {
            hl::logError("Failed to extract filename %llu from archive.", (unsigned long long)i);
            continue;
        }
        const S entry(buffer.data());
        if (!staysInside(entry)) {
            hl::logError("Refusing archive entry outside the texture set folder: %s", entry.buf());
            continue;
        }
        const S out = hl::Path::join(target, entry);
        if (!hl_mz_zip_reader_is_file_supported(&zip, i)) {
            hl::logWarning("Unsupported file in zip archive: %s", entry.buf());
            continue;
        }
        if (hl_mz_zip_reader_is_file_a_directory(&zip, i)) {
            if (!expansion.makeFolder(out))
                hl::logError("Failed to create output dir for archive file: %s", out.buf());
            continue;
        }
        // A file left by an earlier run is not extracted again, which the digest in the folder
        // name allows, but it can still become the representative.
        if (!hl::fs::isFile(out)) {
            const S folder = hl::Path::dir(out, false);
            if (!expansion.makeFolder(folder)) {
                hl::logError("Failed to create zip subdir: %s", folder.buf());
                continue;
            }
            if (!expansion.extract(&zip, i, entry, out)) {
                if (expansion.refused()) break;
                const char* why = hl_mz_zip_get_error_string(hl_mz_zip_get_last_error(&zip));
                hl::logError("Failed to extract file %s from archive: %s", out.buf(),
                             why ? why : "<unknown>");
                continue;
            }
        }
        // The first fitting entry in archive order wins. The keyword may stand anywhere in the
        // entry name, folders included, so an image in a folder "metal" fits whatever its own name
        // is.
        if (representative.isEmpty() && m_extensions.contains(hl::Path::ext(out, true), true)) {
            for (int m = 0; m < MapCount && representative.isEmpty(); ++m)
                for (uint64_t k = 0; k < m_keywords[m].size(); ++k)
                    if (entry.contains(m_keywords[m][k], true)) {
                        representative = out;
                        break;
                    }
        }
    }
    // Reached after a refusal too, because the break only leaves the loop; the reader is closed
    // before the extracted files are removed.
    hl_mz_zip_reader_end(&zip);
    if (expansion.refused()) {
        expansion.removeExtracted();
        return S();
    }
    return representative;
}

std::vector<const PbrTextureSet::Candidate*> PbrTextureSet::chooseSet(
    const hl::Path& path, std::vector<Candidate>& candidates) const {
    const S stem = path.file(false);

    // The input's base: the stem less its shortest suffix that begins with a keyword.
    S base;
    bool decided = false;
    // For "brick_normal_2k" the suffix grows until "normal_2k" starts with a keyword, which makes
    // the base "brick_". Since n stops short of the whole stem, the base is never empty, and a
    // file named just "color" yields no set.
    const uint64_t len = stem.len();
    for (uint64_t n = 1; n < len && !decided; ++n) {
        const S suffix = stem.substring(len - n, n);
        for (int m = 0; m < MapCount && !decided; ++m)
            if (startsWithAny(suffix, m_keywords[m])) {
                base = stem.substring(0, len - n);
                decided = true;
            }
    }
    if (!decided) return {};

    // Sorted, so that ties between files resolve the same way on every file system.
    hl::StringVector listing = hl::fs::listFiles(path.dir(), m_extensions).sorted();
    for (uint64_t k = 0; k < listing.size(); ++k) {
        hl::Path p(listing[k], true);
        Candidate c{p.file(false), p.file(true), p.canonical(), S()};
        if (c.stem.startsWith(base, true)) {
            c.rest = c.fileName.removeFirst(base, true);
            candidates.push_back(c);
        }
    }

    // Group by the tail after base and keyword; the largest group (first on a tie) is the set.
    std::vector<const Candidate*> chosen;
    // Take the base "brick_" and the stems "brick_color_2k", "brick_normal_2k" and
    // "brick_color_4k". The first has the keyword "color" and the tail "_2k", which two stems end
    // with; the tail "_4k" finds one, too few for a group. An empty tail takes in all candidates.
    for (const Candidate& c : candidates) {
        const S rest = c.stem.substring(base.len(), ~0ULL);
        S keyword;
        for (int m = 0; m < MapCount; ++m)
            for (uint64_t k = 0; k < m_keywords[m].size(); ++k) {
                const S& kw = m_keywords[m][k];
                // The longest keyword wins, so that "roughness" is not cut to "rough" with a false
                // tail "ness".
                if (kw.len() > keyword.len() && rest.startsWith(kw, true)) keyword = kw;
            }
        if (keyword.isEmpty()) continue;
        const S tail = rest.substring(keyword.len(), ~0ULL);
        // Pointers into candidates stay valid because nothing is added to that vector after the
        // scan above.
        std::vector<const Candidate*> group;
        for (const Candidate& o : candidates)
            if (tail.isEmpty() || o.stem.endsWith(tail, true)) group.push_back(&o);
        if (group.size() >= 2 && group.size() > chosen.size()) chosen = group;
    }
    if (chosen.empty()) return chosen;

    // Both normal conventions present: the DirectX map stays unless the input is the OpenGL one.
    // Only normal maps take part, so that a name such as "glossiness" is not a convention.
    int64_t dx = -1, gl = -1;
    for (uint64_t k = 0; k < chosen.size(); ++k) {
        if (!startsWithAny(chosen[k]->rest, m_keywords[Normal])) continue;
        if (isDirectXName(chosen[k]->fileName)) dx = int64_t(k);
        if (isOpenGLName(chosen[k]->fileName)) gl = int64_t(k);
    }
    // One file can pass both name tests, and without dx != gl it would be erased as its own rival.
    if (dx >= 0 && gl >= 0 && dx != gl) {
        const bool inputIsGl = path.canonical() == chosen[uint64_t(gl)]->canonical;
        chosen.erase(chosen.begin() + (inputIsGl ? dx : gl));
    }
    return chosen;
}

uint64_t PbrTextureSet::resolve(S input, interfaces::INode* node) {
    clear(true);
    hl::Path path(input, true);
    if (path.isFile()) {
        m_inputPath = path.canonical();
        if (path.ext(true).compareNoCase(S(".zip")) == 0) {
            // m_inputPath goes on naming the zip, while path moves to the extracted image and its
            // folder.
            const S representative = expandArchive(m_inputPath);
            if (!representative.isEmpty()) path = hl::Path(representative, true);
        }
    }
    // An input that names no file still lets the overrides name their maps.
    const bool hasInput = path.isFile();
    // Owns the files that chosen points to, so it has to live until the maps are filled.
    std::vector<Candidate> candidates;
    const std::vector<const Candidate*> chosen =
        hasInput ? chooseSet(path, candidates) : std::vector<const Candidate*>();
    const S dir = hasInput ? path.dir() : S();

    // Overrides may be computed by upstream nodes: prepare them before reading.
    if (node)
        for (Node* dep : static_cast<Node*>(node)->dependencyNodes(false)) dep->nodePrep();
    auto* overrides = node ? static_cast<Node*>(node)->findInputByName(S("overrides")) : nullptr;
    for (int m = 0; m < MapCount; ++m) {
        S override;
        if (overrides && overrides->hasInput(S(kMapNames[m]), AttrType::Null))
            static_cast<Input*>(overrides->input(S(kMapNames[m])))
                ->asString(override, true, nullptr);
        if (override.isEmpty()) {
            // The first match in sorted order wins when several files carry a keyword of the same
            // map.
            for (const Candidate* c : chosen) {
                if (startsWithAny(c->rest, m_keywords[m])) {
                    m_paths[m] = c->canonical;
                    ++m_resolvedCount;
                    break;
                }
            }
        } else {
            // An override that names a file as given is kept; otherwise it is joined to the
            // input's folder, "ao.png" with "/maps" giving "/maps/ao.png". Without an input file
            // there is no folder and it stays as written. The path is stored even when no such
            // file exists, but then it is not counted.
            m_paths[m] = hl::Path::isFile(override, true) || dir.isEmpty()
                             ? override
                             : hl::Path::join(dir, override);
            if (hl::Path::isFile(m_paths[m], true)) ++m_resolvedCount;
        }
    }
    return m_resolvedCount;
}

}  // namespace hl::korvel_sdk::impl

// The set comes back with a reference count of zero, so the caller has to take the first
// reference.
HL_C_API hl::korvel_sdk::interfaces::IPbrTextureSet* impl_createTextureSet() {
    return new hl::korvel_sdk::impl::PbrTextureSet();
}
