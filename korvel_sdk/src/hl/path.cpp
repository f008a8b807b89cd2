#include "hl/path.h"

#include "hl/os.h"
#include "hl/path_impl.h"
#include "hl/path_rules.h"
#include "hl/path_text_list.h"
#include "hl/platform/fs_posix.h"

namespace hl {

using pathtext::fromStd;
using pathtext::toStd;
namespace rules = pathrules;

namespace {

std::string canonicalText(const std::string& text) {
    std::string n = rules::normalize(text);
    if (n.empty()) return n;
    n = rules::stripLongPrefix(n);
    if (rules::rootLength(n) == 0) {
        std::string cwd;
        os::clearCurrentError();
        bool ok = platform::currentDir(cwd);
        os::captureCurrentError("canonical");
        if (!ok) return std::string();
        n = rules::join2(cwd, n);
    }
    if (platform::isLocalPath(n)) {
        std::string resolved;
        os::clearCurrentError();
        bool ok = platform::realPath(n, resolved);
        os::captureCurrentError("canonical");
        if (ok) return resolved;
    }
    return rules::lexical(n);
}

}  // namespace

impl::Path::Path(const hl::String& text, bool stat_) : stat(stat_) {
    if (text.isEmpty()) return;
    const std::string in = toStd(text);
    input = text;
    isUnc = rules::isUnc(in);
    const std::string norm = rules::normalize(in);
    normalized = fromStd(norm);
    const size_t rootLen = rules::rootLength(norm);
    hasRoot = rootLen > 0;
    isRoot = rules::isRootText(norm);
    root = fromStd(norm.substr(0, rootLen));

    if (stat) {
        const std::string canon = canonicalText(norm);
        canonical = fromStd(canon);
        platform::FileStat st;
        os::clearCurrentError();
        statOK = platform::statPath(canon, st);
        os::captureCurrentError("Path");
        info = os::currentError();
        if (statOK) {
            mtime = st.mtime;
            ctime = st.ctime;
            atime = st.atime;
            type = st.isDir ? PathType::Dir : PathType::File;
            size = st.size;
        }
    }

    std::vector<std::string> pieces = rules::components(norm);
    components = pathtext::fromStd(pieces);
    if (pieces.empty()) {
        // "/" is its own folder, as a bare drive is on Windows.
        if (!isUnc && norm == "/") dir = fromStd(norm);
        return;
    }
    std::string d, f, e;
    size_t first = 0;
    if (isUnc && pieces.size() >= 2) {
        server = fromStd(pieces[0]);
        share = fromStd(pieces[1]);
        first = 2;
        if (pieces.size() == 2) return;
    }
    size_t last = pieces.size();
    if (type != PathType::Dir) {
        f = pieces[--last];
        if (f.find(':') != std::string::npos && last == first && !stat) {
            // A lone drive piece ("C:") is a folder by its text.
            d = f;
            f.clear();
            type = PathType::Dir;
        }
    }
    // The extension follows the last dot after the name's first character: ".x.png" is a
    // png, ".hidden" has none, and "." and ".." are names, not extensions.
    const size_t dot = f.rfind('.');
    if (dot != std::string::npos && dot > 0 && f.find_first_not_of('.') != std::string::npos) {
        e = f.substr(dot + 1);
        f.resize(dot);
    }
    if (last > first) {
        std::string rest;
        for (size_t i = first; i < last; ++i) {
            if (i > first) rest += '/';
            rest += pieces[i];
        }
        d = rules::joinList({d, rest});
    }
    if (!norm.empty() && norm[0] == '/') d.insert(d.begin(), '/');
    dir = fromStd(d);
    file = fromStd(f);
    ext = fromStd(e);
}

// ---- Handle ----

Path::Path() : Path(String(), true) {}
Path::Path(String text, bool stat) : RefersTo<IRefCounted>(new impl::Path(text, stat)) {}

const impl::Path* Path::rec() const { return static_cast<const impl::Path*>(m_ptr); }

String Path::input() const { return rec()->input; }
bool Path::isEmpty() const { return rec()->input.isEmpty(); }
String Path::normalized() const { return rec()->normalized; }
String Path::canonical() const { return rec()->canonical; }
String Path::root() const { return rec()->root; }
String Path::server() const { return rec()->server; }
String Path::share() const { return rec()->share; }
bool Path::isUnc() const { return rec()->isUnc; }
bool Path::isRoot() const { return rec()->isRoot; }
bool Path::hasRoot() const { return rec()->hasRoot; }

String Path::dir() const {
    const impl::Path* r = rec();
    if (!r->isUnc) return r->dir;
    std::string listed = toStd(r->server);
    for (const String* piece : {&r->share, &r->dir})
        if (!piece->isEmpty()) listed += "/" + toStd(*piece);
    return fromStd("//" + rules::normalize(listed));
}

String Path::file(bool withExt) const {
    if (!withExt || rec()->ext.isEmpty()) return rec()->file;
    return fromStd(toStd(rec()->file) + "." + toStd(rec()->ext));
}

String Path::ext(bool withDot) const {
    if (!withDot || rec()->ext.isEmpty()) return rec()->ext;
    return fromStd("." + toStd(rec()->ext));
}

bool Path::hasExt(String e) const {
    const std::string t(rules::trim(toStd(e)));
    const bool withDot = !t.empty() && t[0] == '.';
    return fromStd(t).compareNoCase(ext(withDot)) == 0;
}

String Path::stripExt() const { return join(dir(), file(false)); }

PathType Path::type() const { return rec()->type; }
bool Path::statOK() const { return rec()->statOK; }
uint64_t Path::size() const { return rec()->size; }
uint64_t Path::mtime() const { return rec()->mtime; }
uint64_t Path::ctime() const { return rec()->ctime; }
uint64_t Path::atime() const { return rec()->atime; }
os::ErrorInfo Path::info() const { return rec()->info; }

bool Path::isDir() const {
    const impl::Path* r = rec();
    if (r->stat) return r->statOK && r->type == PathType::Dir;
    return !r->dir.isEmpty() && r->file.isEmpty() && r->ext.isEmpty();
}

bool Path::isFile() const {
    const impl::Path* r = rec();
    if (r->stat) return r->statOK && r->type == PathType::File;
    return !r->file.isEmpty() && !r->ext.isEmpty();
}

bool Path::exists() const { return rec()->statOK && (isDir() || isFile()); }
bool Path::dirExists() const { return Path(dir(), true).isDir(); }
bool Path::isAbs() const { return rec()->normalized == rec()->canonical; }
bool Path::isRel() const { return !isAbs(); }

String Path::toPosix() const {
    std::string s = toStd(rec()->normalized);
    for (char& c : s)
        if (c == '\\') c = '/';
    return fromStd(s);
}

String Path::toWin32() const {
    std::string s = toStd(rec()->normalized);
    for (char& c : s)
        if (c == '/') c = '\\';
    return fromStd(s);
}

// ---- Statics ----

String Path::normalize(String path) { return fromStd(rules::normalize(toStd(path))); }

String Path::canonical(String path) {
    if (path.isEmpty()) return String();
    return fromStd(canonicalText(toStd(path)));
}

bool Path::isUnc(String path) { return rules::isUnc(toStd(path)); }
bool Path::hasRoot(String path) { return rules::rootLength(rules::normalize(toStd(path))) > 0; }
bool Path::isRoot(String path) { return rules::isRootText(rules::normalize(toStd(path))); }

String Path::root(String path) {
    const std::string n = rules::normalize(toStd(path));
    return fromStd(n.substr(0, rules::rootLength(n)));
}

bool Path::isRel(String path) { return rules::isRelText(toStd(path)); }
bool Path::isAbs(String path) { return !isRel(path); }

String Path::join(String a, String b) { return fromStd(rules::joinList({toStd(a), toStd(b)})); }
String Path::join(String a, const char* b) { return join(a, String(b)); }

String Path::quote(String path, bool) {
    std::string s = toStd(path);
    if (s.empty() || s.front() != '"') s.insert(s.begin(), '"');
    if (s.size() < 2 || s.back() != '"') s += '"';
    return fromStd(s);
}

String Path::unquote(String path) {
    std::string_view s(path.buf(), path.len());
    while (!s.empty() && (s.front() == '"' || s.front() == '\'')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == '"' || s.back() == '\'')) s.remove_suffix(1);
    return fromStd(std::string(s));
}

String Path::changeExt(String path, String e) {
    std::string ext = toStd(e);
    if (ext.empty() || ext[0] != '.') ext.insert(ext.begin(), '.');
    if (path.isEmpty()) return fromStd(ext);
    Path p(path, false);
    return fromStd(rules::normalize(rules::joinList({toStd(p.dir()), toStd(p.file(false)) + ext})));
}

uint64_t Path::atime(String path) { return Path(path, true).atime(); }
uint64_t Path::ctime(String path) { return Path(path, true).ctime(); }
uint64_t Path::mtime(String path) { return Path(path, true).mtime(); }
uint64_t Path::size(String path) { return Path(path, true).size(); }
bool Path::exists(String path) { return Path(path, true).exists(); }
String Path::dir(String path, bool stat) { return Path(path, stat).dir(); }
bool Path::isDir(String path, bool stat) { return Path(path, stat).isDir(); }
bool Path::isFile(String path, bool stat) { return Path(path, stat).isFile(); }
String Path::file(String path, bool stat, bool withExt) { return Path(path, stat).file(withExt); }
String Path::ext(String path, bool withDot) { return Path(path, false).ext(withDot); }
String Path::stripExt(String path) { return Path(path, false).stripExt(); }

}  // namespace hl
