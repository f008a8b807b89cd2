// The application style sheet: every picture it names is a compiled-in SVG, Qt reads it without
// complaint, and its rules reach the widgets they name.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QPushButton>
#include <QRegularExpression>
#include <QSvgRenderer>
#include <QTreeView>
#include <QVBoxLayout>
#include <mutex>
#include <string>
#include <vector>

#include "tests/korvel_gui/support/gui_test_util.h"

namespace {

// A sheet that can't be opened comes back as an empty string, which the picture test rejects
// before it starts matching.
QString sheetText() {
    QFile sheet(QStringLiteral(":/darkstyle/darkstyle.qss"));
    return sheet.open(QIODevice::ReadOnly | QIODevice::Text) ? QString::fromLatin1(sheet.readAll())
                                                             : QString();
}

// Global because a Qt message handler is a plain function with no user pointer; the test clears it
// before installing the handler.
std::vector<std::string> g_messages;

void collect(QtMsgType, const QMessageLogContext&, const QString& message) {
    g_messages.push_back(message.toStdString());
}

TEST(StyleSheet, EveryPictureItNamesIsACompiledInSvg) {
    const QString sheet = sheetText();
    ASSERT_FALSE(sheet.isEmpty());
    // The capture leaves out the wrapper: "url(:/res/a.svg)" gives ":/res/a.svg".
    QRegularExpression url(QStringLiteral("url\\((:/res/[^)]+)\\)"));
    int pictures = 0;
    // Counts references, so a picture named twice is loaded and counted twice.
    for (auto it = url.globalMatch(sheet); it.hasNext(); ++pictures) {
        const QString path = it.next().captured(1);
        QSvgRenderer svg(path);
        EXPECT_TRUE(svg.isValid()) << path.toStdString();
    }
    EXPECT_GT(pictures, 60);
}

TEST(StyleSheet, QtReadsItAndItReachesTheNamedWidgets) {
    g_messages.clear();
    // Installed before the style is created and restored after the block, so messages from setting
    // up, painting and tearing down are all collected.
    const QtMessageHandler previous = qInstallMessageHandler(collect);
    {
        // Outlives the host declared below it, so the widgets are gone before the style is
        // replaced.
        korvel_gui_test::AppStyleScope style;
        QWidget host;
        auto* layout = new QVBoxLayout(&host);
        std::vector<QPushButton*> buttons;
        for (const char* name :
             {"OutputBrowse", "OutputClear", "LinkDisableButton", "LockRatioButton",
              "TransformButton", "ResetTransformButton", "InputSpaceButton", "RemoveButton",
              "FileBrowse", "UndoSelection", "RedoSelection", "HideUnreferenced", "CombineLeaves",
              "NodeEditorTabButton", "NodeCmdButton", "Button"}) {
            auto* button = new QPushButton;
            // Named before the host is shown, so that rules selecting by object name apply when
            // the button is polished.
            button->setObjectName(QString::fromLatin1(name));
            button->setCheckable(true);
            layout->addWidget(button);
            buttons.push_back(button);
        }
        auto* tree = new QTreeView;
        layout->addWidget(tree);
        host.show();
        QApplication::processEvents();
        const QImage shot = host.grab().toImage();
        EXPECT_FALSE(shot.isNull());

        EXPECT_EQ(tree->indentation(), 13);
        // Index 8 is "FileBrowse" in the list above. Equal maximum sizes alone prove little, since
        // an unstyled widget has the same huge default for both; the limit of 40 shows that a rule
        // was applied.
        auto* fileBrowse = buttons[8];
        EXPECT_EQ(fileBrowse->maximumWidth(), fileBrowse->maximumHeight()) << "a square";
        EXPECT_LT(fileBrowse->maximumWidth(), 40);
        buttons[3]->setChecked(true);  // the lock's other picture
        QApplication::processEvents();
    }
    qInstallMessageHandler(previous);
    // Only messages containing lower-case "style" fail the test; other Qt output is tolerated.
    for (const std::string& message : g_messages)
        EXPECT_EQ(message.find("style"), std::string::npos) << message;
}

}  // namespace
