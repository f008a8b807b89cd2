/*
 * Checks how a typed buffer is turned into columns of text, why some buffers are refused, and how
 * a row shows the summary and opens a viewer. bufferText answers through two strings, the text
 * when it returns true and the reason when it returns false, and the helpers check which case
 * applies. The row test follows the same text into a modal dialog, which a timer has to read and
 * close from inside the dialog's own event loop.
 */
#include "korvel_gui/autoui/buffer_ui.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QTest>
#include <QTimer>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/korvel_gui/support/vector_row_fixture.h"

using hl::BufRef;
using hl::DataType;
using hl::gui::BufferUI;

namespace {

std::string textOf(const BufRef& b) {
    hl::String text, refusal;
    EXPECT_TRUE(hl::gui::bufferText(b, text, refusal)) << refusal.buf();
    return text.buf();
}

std::string refusalOf(const BufRef& b) {
    hl::String text, refusal;
    EXPECT_FALSE(hl::gui::bufferText(b, text, refusal));
    return refusal.buf();
}

// Collects only lines ended by a newline: "a\nb" gives just "a". Counting the lines therefore also
// shows that the last one is terminated.
std::vector<std::string> linesOf(const std::string& s) {
    std::vector<std::string> out;
    size_t at = 0;
    for (size_t nl; (nl = s.find('\n', at)) != std::string::npos; at = nl + 1)
        out.push_back(s.substr(at, nl - at));
    return out;
}

}  // namespace

TEST(BufferText, ColumnsIndicesAndSigns) {
    // The 36 floats form 12 elements of three, and element i starts at v[3 * i]. Element 0
    // therefore reads 0, 0.5 and 1.
    std::vector<float> v(36);
    for (size_t i = 0; i < v.size(); ++i) v[i] = float(i) * 0.5f;
    BufRef b{v.data(), DataType::Vec3f, 12};
    const auto lines = linesOf(textOf(b));
    ASSERT_EQ(lines.size(), 12u);
    // Two digits: an index column of 8.
    EXPECT_EQ(lines[0], "elem 0        0             0.5           1            ");
    EXPECT_EQ(lines[11].substr(0, 13), "elem 11      ");

    // The minus sign has a place of its own in front of the digits. With the narrower index column
    // for fewer than ten elements it stands at position 12, counted from zero, and the digits line
    // up at 13 with or without it.
    const float neg[9] = {-1, 2, -0.25f, 3, -4, 5, 0, 0, -6};
    EXPECT_EQ(textOf(BufRef{const_cast<float*>(neg), DataType::Vec3f, 3}),
              "elem 0      -1             2            -0.25         \n"
              "elem 1       3            -4             5            \n"
              "elem 2       0             0            -6            \n");

    // The bytes must appear as numbers; printed as characters, 10 would be a line break.
    const uint8_t rgba[4] = {255, 0, 10, 128};
    EXPECT_EQ(textOf(BufRef{const_cast<uint8_t*>(rgba), DataType::Rgba8, 1}),
              "elem 0       255           0             10            128          \n");
    void* ptrs[1] = {nullptr};
    const std::string p = textOf(BufRef{ptrs, DataType::Ptr, 1});
    // Position 7 lies just past "elem 0 ". The next character that isn't a space must be the
    // closing newline, so a null pointer adds no text of its own.
    EXPECT_EQ(p.find_first_not_of(' ', 7), p.size() - 1) << p;  // blank columns only

    // A stride of 8 reads every other float, 0 reads them packed; the offset is in bytes.
    const float s[6] = {1, 9, 2, 9, 3, 9};
    EXPECT_EQ(textOf(BufRef{const_cast<float*>(s), DataType::Float, 3, 8}),
              "elem 0       1            \nelem 1       2            \nelem 2       3            \n");
    // The offset of 4 bytes skips one float, so packed reading starts at s[1] and gives 9, then 2.
    EXPECT_EQ(textOf(BufRef{const_cast<float*>(s), DataType::Float, 2, 0, 4}),
              "elem 0       9            \nelem 1       2            \n");
}

TEST(BufferText, Refusals) {
    float one = 1;
    EXPECT_EQ(refusalOf(BufRef{nullptr, DataType::Float, 3}), "Cannot show buffer, 'ptr' is null.");
    EXPECT_EQ(refusalOf(BufRef{&one, DataType::Float, 0}), "Cannot show buffer, 'count' is zero.");
    // A value outside the known types has no size, so no text can be made from it. The summary
    // still has to work, with a placeholder for the name.
    const BufRef unknown{&one, static_cast<DataType>(60), 1};
    EXPECT_EQ(refusalOf(unknown), "Cannot show buffer, typeSize is zero.");
    EXPECT_EQ(std::string(hl::gui::bufferSummary(unknown).buf()), "<unknown> Buffer [1 elems]");
    // Guards the check that follows: the type has a size but no element size. If its size were
    // zero as well, the earlier refusal about typeSize would answer instead.
    ASSERT_NE(hl::typeSize(DataType::Null), 0u);
    EXPECT_EQ(refusalOf(BufRef{&one, DataType::Null, 1}), "Cannot show buffer, typeElemSize is zero.");
}

class BufferRow : public korvel_gui_test::VectorRowFixture {};

TEST_F(BufferRow, EmptyIsPlainAndFilledOpensTheViewer) {
    hl::korvel_sdk::Node node = make("vectorRows", "n");
    BufferUI* empty = row<BufferUI>(node.input("samples"));
    EXPECT_EQ(empty->bufferLabel()->text(), QStringLiteral("Float Buffer [0 elems]"));
    // With no interaction flags the label can't be clicked, so an empty buffer offers no way into
    // the viewer.
    EXPECT_EQ(empty->bufferLabel()->textInteractionFlags(), Qt::NoTextInteraction);

    std::vector<float> v = {1, 2, 3, -4, 5, 6};
    ASSERT_TRUE(node.input("points").setBuffer(BufRef{v.data(), DataType::Vec3f, 2}));
    BufferUI* full = row<BufferUI>(node.input("points"));
    EXPECT_EQ(full->bufferLabel()->text(),
              QStringLiteral("<a href=\"#\">Vec3f Buffer [2 elems]</a>"));
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));

    QString title, shownText;
    QSize size;
    QTimer poller;
    poller.setInterval(1);
    QObject::connect(&poller, &QTimer::timeout, [&] {
        // Until the dialog is up there is no active modal widget and a tick does nothing.
        // Afterwards the tick copies what it needs first, then rejects the dialog.
        if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
            title = d->windowTitle();
            size = d->size();
            if (auto* view = d->findChild<QPlainTextEdit*>(QStringLiteral("BufferView")))
                shownText = view->toPlainText();
            d->reject();
        }
    });
    poller.start();
    // Emits the label's signal as a click on the link would. The call returns only when the dialog
    // has closed, so the timer must already be running, and the captured values can be checked
    // right after it.
    QMetaObject::invokeMethod(full->bufferLabel(), "linkActivated", Q_ARG(QString, "#"));
    EXPECT_EQ(title, QStringLiteral("Buffer: ") + QString::fromUtf8(node.input("points").path().buf()));
    EXPECT_EQ(size, QSize(600, 400));
    EXPECT_EQ(shownText.toStdString(), "elem 0       1             2             3            \n"
                                       "elem 1      -4             5             6            \n");
}
