/*
 * Runs a file dialog for a path node and remembers where the user went. The node's "ext"
 * enumeration becomes the dialog's filter list, and the stored folder and filter of that node type
 * preset the dialog. After a choice both are written back under the same keys, so the next node of
 * that type starts there.
 */
#include "korvel_gui/windows/browse_for_file.h"

#include <QDir>
#include <QFileDialog>
#include <QSettings>
#include <QStringList>

#include "korvel_gui/windows/settings.h"
#include "korvel_sdk/enum_item.h"
#include "korvel_sdk/input.h"

namespace hl::gui::util {
namespace {

QString text(const hl::String& s) { return QString::fromUtf8(s.buf()); }

struct Filter {
    QStringList entries;
    bool allowsAny = false;  // the enumeration holds "*"
};

Filter buildFilter(const hl::korvel_sdk::Node& node) {
    Filter filter;
    QStringList extensions;
    const hl::korvel_sdk::Input ext = node.input("ext");
    if (ext) {
        for (const hl::korvel_sdk::EnumItem& item : ext.enumItems()) {
            const QString value = text(item.strValue());
            if (value.isEmpty()) continue;
            if (value == QLatin1String("*")) {
                filter.allowsAny = true;
                continue;
            }
            extensions << value;
            // A value ".png" labelled "png" gives "PNG files (*.png)".
            filter.entries << text(item.label("auto").toUpper(false)) +
                                  QStringLiteral(" files (*") + value + QStringLiteral(")");
        }
    }
    const bool image = node.isTypeOf("inputImagePath") || node.isTypeOf("outputImagePath");
    // The first extension gets its star from the pattern and the others from the separator: ".png"
    // and ".jpg" on an image node give "All image files(*.png *.jpg)". Without extensions the
    // pattern is a bare "*".
    filter.entries << QStringLiteral("All%1files(*%2)")
                          .arg(image ? QStringLiteral(" image ") : QStringLiteral(" "),
                               extensions.join(QStringLiteral(" *")));
    filter.entries << QObject::tr("All files (*.*)");
    return filter;
}

}  // namespace

hl::Path browseForFile(hl::korvel_sdk::Node node, bool* cancelled, QWidget* parent) {
    if (!node || !node.isTypeOf("path")) return hl::Path();
    const hl::Path current(node.asPath(), true);
    const Filter filter = buildFilter(node);
    const QString type = text(node.type());
    const QString dirKey = type + QStringLiteral("RecentBrowseDir");
    const QString typeKey = type + QStringLiteral("RecentBrowseType");

    QString startDir;
    QString selected;
    withSettings([&](QSettings& settings) {
        startDir = settings.value(dirKey).toString();
        selected = settings.value(typeKey).toString();
    });
    // A remembered folder may have been deleted since; then the node's current file, if it exists,
    // is passed instead, which makes the dialog open in its folder with the file selected.
    if (startDir.isEmpty() || !QDir(startDir).exists()) {
        startDir = current.isFile() ? text(current.canonical()) : QString();
    }
    if (selected.isEmpty()) {
        const qsizetype n = filter.entries.size();
        // buildFilter ends the list with two general entries. With ".png", ".jpg" and "*" there
        // are four, and index 2, the joined one, is preset; without "*" it is the last, "All files
        // (*.*)".
        selected = filter.entries[filter.allowsAny && n >= 2 ? n - 2 : n - 1];
    }

    const QString title = QObject::tr("Choose File");
    const QString filterText = filter.entries.join(QStringLiteral(";;"));
    const QString chosen =
        node.isTypeOf("inputPath")
            ? QFileDialog::getOpenFileName(parent, title, startDir, filterText, &selected)
            : QFileDialog::getSaveFileName(parent, title, startDir, filterText, &selected);
    // Qt returns a null string on cancel, so the flag is taken before the empty check returns.
    if (cancelled) *cancelled = chosen.isNull();
    if (chosen.isEmpty()) return hl::Path();

    const hl::Path result(hl::String(chosen.toUtf8().constData()), true);
    // Reached after a real choice, so cancelling keeps the stored values. The dialog has updated
    // selected through its pointer.
    withSettings([&](QSettings& settings) {
        settings.setValue(dirKey, text(result.dir()));
        settings.setValue(typeKey, selected);
    });
    return result;
}

}  // namespace hl::gui::util
