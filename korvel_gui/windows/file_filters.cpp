/*
 * Matches dropped files against extension lists and builds the filter text for file dialogs. Drops
 * use the extension arrays while dialogs use the filter rows, so a new format has to be entered in
 * both.
 */
#include "korvel_gui/windows/file_filters.h"

#include <QMimeData>
#include <QUrl>

namespace hl::gui {

namespace {

const char* const kSceneExtensions[] = {".ksa", ".ksx", ".ksz"};
const char* const kModelExtensions[] = {".3ds", ".usd",   ".usda", ".usdc", ".usdz",
                                        ".blend", ".dae", ".fbx",  ".obj",  ".stl"};

struct FilterRow {
    const char* label;
    const char* patterns;
};

const FilterRow kFilterRows[] = {
    {"Korvel", "*.ksx *.ksa *.ksz"}, {"USD", "*.usd *.usda *.usdc *.usdz"},
    {"3DS", "*.3ds"},                {"Blender", "*.blend"},
    {"Collada", "*.dae"},            {"FBX", "*.fbx"},
    {"OBJ", "*.obj"},                {"STL", "*.stl"},
};

// N is deduced from the array, so a list can grow without a count to update. Null data or data
// without URLs gives an empty list.
template <size_t N>
QStringList localFilesEndingIn(const QMimeData* data, const char* const (&extensions)[N]) {
    QStringList files;
    if (!data || !data->hasUrls()) return files;
    for (const QUrl& url : data->urls()) {
        if (!url.isLocalFile()) continue;
        const QString path = url.toLocalFile();
        for (const char* ext : extensions) {
            // The extensions carry their dot and must end the path: "a.USDA" matches ".usda" but
            // not ".usd".
            if (path.endsWith(QLatin1String(ext), Qt::CaseInsensitive)) {
                files << path;
                // One match is enough; going on could list a file twice if two extensions fitted.
                break;
            }
        }
    }
    return files;
}

}  // namespace

QStringList sceneFilesFromMime(const QMimeData* data) {
    return localFilesEndingIn(data, kSceneExtensions);
}

QStringList modelFilesFromMime(const QMimeData* data) {
    return localFilesEndingIn(data, kModelExtensions);
}

// Joins the patterns of the rows into one entry, built on the first call and kept.
// supportedFilesFilter appends this same string, so the two texts stay identical, as selecting the
// entry requires.
QString allSupportedFilter() {
    static const QString filter = [] {
        QStringList all;
        for (const FilterRow& row : kFilterRows) all << QLatin1String(row.patterns);
        return QStringLiteral("All supported (") + all.join(QLatin1Char(' ')) + QLatin1Char(')');
    }();
    return filter;
}

QString supportedFilesFilter() {
    static const QString filter = [] {
        QString text;
        // Rows end in ";;", Qt's separator between filters, for example "OBJ (*.obj);;", so the
        // last entry can follow directly.
        for (const FilterRow& row : kFilterRows)
            text += QStringLiteral("%1 (%2);;").arg(QLatin1String(row.label),
                                                   QLatin1String(row.patterns));
        return text + allSupportedFilter();
    }();
    return filter;
}

}  // namespace hl::gui
