// File and folder dialogs of hl::fs, and the text handling they share.

#include <string>
#include <vector>

#include "hl/fs.h"
#include "hl/path_text.h"
#include "hl/platform/zenity.h"

namespace hl::fs {

using pathtext::fromStd;
using pathtext::toStd;

String dialogFilterDescription(String description, StringVector patterns) {
    if (patterns.empty()) return description;
    std::string out = toStd(description) + " (";
    for (uint64_t i = 0; i < patterns.size(); ++i) {
        if (i > 0) out += ", ";
        out += toStd(patterns[i]);
    }
    out += ")";
    return fromStd(out);
}

StringVector dialogPatterns(StringVector patterns) {
    StringVector out;
    for (uint64_t i = 0; i < patterns.size(); ++i) {
        std::string p = toStd(patterns[i]);
        if (p.empty() || p[0] != '*') {
            if (p.empty() || p[0] != '.') p.insert(p.begin(), '.');
            p.insert(p.begin(), '*');
        }
        out.push_back(fromStd(p));
    }
    return out;
}

StringVector dialogPaths(String answer) {
    StringVector out;
    const std::string text = toStd(answer);
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('|', start);
        if (end == std::string::npos) end = text.size();
        if (end > start) out.push_back(fromStd(text.substr(start, end - start)));
        start = end + 1;
    }
    return out;
}

namespace {

enum class DialogKind { Open, Save, Folder };

// One procedure for every file and folder dialog: the list of chosen paths, empty on cancel.
StringVector showDialog(DialogKind kind, bool multiple, const String& title,
                        const String& defaultPath, const String& description,
                        const StringVector& patterns) {
    std::vector<std::string> args = {"--file-selection", "--title=" + toStd(title)};
    if (!defaultPath.isEmpty()) args.push_back("--filename=" + toStd(defaultPath));
    const char* name = "file dialog";
    if (kind == DialogKind::Folder) {
        args.push_back("--directory");
        name = "folder dialog";
    } else {
        if (kind == DialogKind::Save) args.push_back("--save");
        if (multiple) {
            args.push_back("--multiple");
            args.push_back("--separator=|");
        }
        const StringVector shown = dialogPatterns(patterns);
        if (!shown.empty()) {
            std::string filter = toStd(dialogFilterDescription(description, patterns)) + " |";
            for (uint64_t i = 0; i < shown.size(); ++i) filter += " " + toStd(shown[i]);
            args.push_back("--file-filter=" + filter);
        }
    }
    platform::ZenityResult r = platform::runZenity(args, name);
    if (!r.shown || r.exitCode != 0) return StringVector();
    return dialogPaths(fromStd(r.output));
}

String firstOf(const StringVector& paths) { return paths.empty() ? String() : paths[0]; }

}  // namespace

String browseDir(String title, String defaultPath) {
    return firstOf(showDialog(DialogKind::Folder, false, title, defaultPath, String(), {}));
}

String browseFile(String title, String defaultPath, String filterDescription,
                  StringVector patterns) {
    return firstOf(
        showDialog(DialogKind::Open, false, title, defaultPath, filterDescription, patterns));
}

StringVector browseFiles(String title, String defaultPath, String filterDescription,
                         StringVector patterns) {
    return showDialog(DialogKind::Open, true, title, defaultPath, filterDescription, patterns);
}

String saveFile(String title, String defaultPath, String filterDescription, StringVector patterns) {
    return firstOf(
        showDialog(DialogKind::Save, false, title, defaultPath, filterDescription, patterns));
}

}  // namespace hl::fs
