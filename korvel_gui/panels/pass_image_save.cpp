// Saving a pass image: a small dialog for colour space and depth, then the save-file dialog.

#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QSettings>

#include "hl/path.h"
#include "korvel_gui/panels/render_buffer.h"
#include "korvel_gui/windows/app_ctx.h"
#include "korvel_gui/windows/message_box.h"
#include "korvel_gui/windows/settings.h"
#include "korvel_sdk/engine.h"
#include "korvel_sdk/enum_item.h"
#include "korvel_sdk/input.h"
#include "korvel_sdk/scene.h"

namespace hl::gui {

using hl::korvel_sdk::Node;

namespace {

QString qs(const hl::String& s) { return QString::fromUtf8(s.buf()); }

const QString kRecentDirKey = QStringLiteral("renderPassRecentSaveDir");
const QString kRecentTypeKey = QStringLiteral("renderPassRecentSaveType");

}  // namespace

// What one save dialog has chosen so far. saveImageAs() owns it on its stack, the combo box slots
// write into it, and writePassImage() reads it when Save is clicked.
struct RenderBuffer::SaveRun {
    Node node;
    hl::String outputPath;
    QString colorSpace;
    // Bits as decimal text, just as the combo box shows them; writePassImage() turns them into a
    // number.
    QString depth;
    QDialog* dialog = nullptr;
};

void RenderBuffer::saveImageAs(hl::String pass) {
    hl::korvel_sdk::Scene scene = m_ctx->scene();
    SaveRun run;
    run.node = scene.findNode(pass);
    hl::korvel_sdk::Input depthInput, colorSpaceInput;
    // A pass without a node still gets the dialog: both inputs stay null, so the combo boxes stay
    // empty and there is no output path to start from.
    if (!run.node.isNull()) {
        run.outputPath = scene.outputPath(run.node);
        depthInput = run.node.input("outputDepth");
        colorSpaceInput = run.node.input("colorSpace");
    }

    QDialog dialog(m_ctx->window());
    run.dialog = &dialog;
    dialog.resize(300, 180);
    dialog.setWindowTitle(QStringLiteral("Save %1").arg(qs(pass)));
    dialog.setWindowIcon(QIcon(QStringLiteral(":/res/korvel.ico")));
    dialog.setWindowModality(Qt::ApplicationModal);

    auto* grid = new QGridLayout(&dialog);
    auto* group = new QGroupBox(QString(), &dialog);
    group->setObjectName(QStringLiteral("FormatGroup"));
    grid->addWidget(group, 0, 0, 1, 3);
    grid->setColumnStretch(0, 1);
    grid->setRowStretch(1, 1);
    auto* groupGrid = new QGridLayout(group);
    auto* colorSpaces = new QComboBox(group);
    auto* depths = new QComboBox(group);
    groupGrid->addWidget(new QLabel(QStringLiteral("Color Space"), group), 0, 0);
    groupGrid->addWidget(colorSpaces, 0, 1);
    groupGrid->addWidget(new QLabel(QStringLiteral("Depth"), group), 1, 0);
    groupGrid->addWidget(depths, 1, 1);
    auto* save = new QPushButton(QStringLiteral("&Save"), &dialog);
    auto* cancel = new QPushButton(QStringLiteral("&Cancel"), &dialog);
    save->setObjectName(QStringLiteral("DialogButton"));
    cancel->setObjectName(QStringLiteral("DialogButton"));
    save->setDefault(true);
    grid->addWidget(save, 2, 1);
    grid->addWidget(cancel, 2, 2);

    // The combo box lists what the node's input offers and starts at its present value. The choice
    // goes only into `run`; the node's input is not changed.
    if (!colorSpaceInput.isNull()) {
        for (const auto& item : colorSpaceInput.enumItems()) colorSpaces->addItem(qs(item.strValue()));
        run.colorSpace = qs(colorSpaceInput.asString());
        colorSpaces->setCurrentText(run.colorSpace);
    }
    if (!depthInput.isNull()) {
        for (const auto& item : depthInput.enumItems()) {
            depths->addItem(QString::number(item.intValue()));
        }
        run.depth = QString::number(depthInput.asUInt());
        depths->setCurrentText(run.depth);
    }
    // Connected only after the boxes are filled, because adding the first item already changes the
    // current text. From here on, `run` follows changes of the selection.
    connect(colorSpaces, &QComboBox::currentTextChanged, &dialog,
            [&run](const QString& text) { run.colorSpace = text; });
    connect(depths, &QComboBox::currentTextChanged, &dialog,
            [&run](const QString& text) { run.depth = text; });
    connect(cancel, &QPushButton::clicked, &dialog, &QDialog::close);
    connect(save, &QPushButton::clicked, &dialog, [this, &run] { writePassImage(run); });
    // Blocks until the dialog closes, which keeps the slots' references to the local `run` and
    // `dialog` valid for as long as they can be called.
    dialog.exec();
}

// Builds the file dialog's filters from the node's output extensions, asks for a file, has the
// engine write it and then closes the format dialog. Cancelling the file dialog writes nothing but
// closes the format dialog too.
void RenderBuffer::writePassImage(SaveRun& run) {
    QStringList extensions;
    QStringList filters;
    if (!run.node.isNull()) {
        for (const auto& item : run.node.input("outputExt").enumItems()) {
            const hl::String ext = item.strValue();
            // The "*" entry is no real extension; the "All types" filter added after the loop
            // takes its place.
            if (ext == "*") continue;
            extensions.push_back(qs(ext));
            filters.push_back(qs(item.label("auto").toUpper(true)) + QStringLiteral(" files (*") +
                              qs(ext) + QStringLiteral(")"));
        }
    }
    // With ".png" and ".exr" this gives "All types (*.png *.exr)"; without any extension it
    // becomes "All types (*)", which lets every file through.
    filters.push_back(QStringLiteral("All types (*") + extensions.join(QStringLiteral(" *")) +
                      QStringLiteral(")"));
    QString selected = filters.back();
    QString start = qs(run.outputPath);
    // Remembered values win over the defaults: the last folder replaces the node's output path if
    // it still exists, and the last filter replaces "All types".
    util::withSettings([&](QSettings& settings) {
        const QString dir = settings.value(kRecentDirKey).toString();
        if (!dir.isEmpty() && QDir(dir).exists()) start = dir;
        const QString type = settings.value(kRecentTypeKey).toString();
        if (!type.isEmpty()) selected = type;
    });

    // `selected` goes in as the filter to preselect and comes back as the one the user left
    // active, which is what gets remembered below. An empty result means the user cancelled.
    const QString file = QFileDialog::getSaveFileName(run.dialog, QStringLiteral("Choose File"),
                                                      start, filters.join(QStringLiteral(";;")),
                                                      &selected, QFileDialog::Options());
    if (!file.isEmpty()) {
        const hl::Path path(hl::String(file.toUtf8().constData()), false);
        // "8" and "16" map to themselves; other text, including the empty text of a pass without a
        // depth input, gives 32.
        const uint64_t depth = run.depth == QLatin1String("8")    ? 8
                               : run.depth == QLatin1String("16") ? 16
                                                                  : 32;
        QStringList reasons;
        const bool written = util::writeWithReasons(
            [&] {
                return m_ctx->engine().writeImage(
                    run.node.isNull() ? hl::String() : run.node.name(), path.normalized(), depth,
                    hl::String(run.colorSpace.toUtf8().constData()));
            },
            &reasons);
        // Only a folder that took the file is remembered: the next dialog opens there, and one
        // that cannot be written (under /proc, say) may not even list.
        if (written) {
            util::withSettings([&](QSettings& settings) {
                settings.setValue(kRecentDirKey, qs(path.dir()));
                settings.setValue(kRecentTypeKey, selected);
            });
        } else {
            // Shown over the format dialog, which is still open at this point.
            util::showSaveError(file, reasons, run.dialog);
        }
    }
    // Ends the exec() in saveImageAs(), whether the file was written, failed or was never chosen.
    run.dialog->close();
}

}  // namespace hl::gui
