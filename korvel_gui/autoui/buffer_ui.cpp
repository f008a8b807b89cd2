/*
 * Describes a buffer input in one line and, on a click, dumps its elements as text. The
 * constructor writes the summary and makes it a link if there are elements; linkActivated then
 * reads the buffer again, has bufferText format it and shows either the text or the refusal.
 * bufferText checks the buffer before it reads any memory, and componentText turns one number of
 * an element into text.
 */
#include "korvel_gui/autoui/buffer_ui.h"

#include <QDialog>
#include <QGridLayout>
#include <QGuiApplication>
#include <QIcon>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <cstring>

#include "korvel_gui/autoui/to_qstring.h"

namespace hl::gui {

namespace {

// Copies the bytes instead of dereferencing a cast pointer, because offset and stride may put a
// component at an address that isn't aligned for T.
template <class T>
T load(const unsigned char* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// One component by the kind of the element type; blank for kinds without a number.
hl::String componentText(DataType kind, const unsigned char* p) {
    switch (kind) {
        case DataType::Bool: return hl::String::format(load<unsigned char>(p) != 0);
        case DataType::Char: return hl::String::format(load<signed char>(p));
        case DataType::Byte: return hl::String::format(load<unsigned char>(p));
        case DataType::Int16: return hl::String::format(load<short>(p));
        case DataType::Int32: return hl::String::format(load<int>(p));
        case DataType::Int64: return hl::String::format(load<int64_t>(p));
        case DataType::UInt16: return hl::String::format(load<unsigned short>(p));
        case DataType::UInt32: return hl::String::format(load<unsigned int>(p));
        case DataType::UInt64: return hl::String::format(load<uint64_t>(p));
        case DataType::Float: return hl::String::format(load<float>(p));
        case DataType::Double: return hl::String::format(load<double>(p));
        default: return hl::String();
    }
}

}  // namespace

hl::String bufferSummary(const BufRef& buffer) {
    return hl::String::format("%s Buffer [%llu elems]", dataTypeName(buffer.type),
                              static_cast<unsigned long long>(buffer.count));
}

bool bufferText(const BufRef& buffer, hl::String& text, hl::String& refusal) {
    text = hl::String();
    // The first failed test picks the message. The element size has to be tested here because it
    // is the divisor for the component count below.
    if (!buffer.ptr) refusal = "Cannot show buffer, 'ptr' is null.";
    else if (buffer.count == 0) refusal = "Cannot show buffer, 'count' is zero.";
    else if (buffer.typeSize() == 0) refusal = "Cannot show buffer, typeSize is zero.";
    else if (buffer.typeElemSize() == 0) refusal = "Cannot show buffer, typeElemSize is zero.";
    else refusal = hl::String();
    // An empty refusal is the mark of success, so both output strings are set on each call and
    // nothing is left over from an earlier one.
    if (!refusal.isEmpty()) return false;

    const uint64_t size = buffer.typeSize();
    const uint64_t elemSize = buffer.typeElemSize();
    const uint64_t components = size / elemSize;
    // A stride below the element size, zero included, is taken as tightly packed. With 12-byte
    // elements, stride 0 steps by 12 and stride 16 steps by 16.
    const uint64_t step = buffer.stride < size ? size : buffer.stride;
    const DataType kind = typeElemType(buffer.type);
    // Counts the decimal digits of the element count to size the index column: 1000 is divided
    // down to 1 in three steps, giving 4 digits and a width of 10.
    int digits = 1;
    for (uint64_t c = buffer.count; c >= 10; c /= 10) ++digits;
    const int indexWidth = digits + 6;

    std::string out;
    const auto* at = static_cast<const unsigned char*>(buffer.ptr) + buffer.offset;
    for (uint64_t i = 0; i < buffer.count; ++i, at += step) {
        out += hl::String::format("elem %-*llu", indexWidth, static_cast<unsigned long long>(i))
                   .buf();
        for (uint64_t k = 0; k < components; ++k) {
            const hl::String c = componentText(kind, at + k * elemSize);
            // Both formats fill 14 characters. A non-negative value gets a leading blank where the
            // minus would stand, so "-5" and " 5" line up their digits.
            const bool negative = c.buf()[0] == '-';
            out += hl::String::format(negative ? "%-14s" : " %-13s", c.buf()).buf();
        }
        out += '\n';
    }
    text = hl::String(out.c_str());
    return true;
}

BufferUI::BufferUI(INodeEditor* editor, hl::korvel_sdk::Input input, AppCtx* ctx,
                   SelectionHistory* history, QWidget* parent)
    : AttrUI(editor, input, ctx, history, parent) {
    m_linkLabel = new QLabel(this);
    m_linkLabel->setObjectName(QStringLiteral("LinkLabel"));
    m_linkLabel->setContentsMargins(0, 0, 0, 0);
    m_linkLabel->setContextMenuPolicy(Qt::NoContextMenu);
    m_linkLabel->setTextInteractionFlags(Qt::TextInteractionFlags(13));
    layout()->addWidget(m_linkLabel, 0, layout()->count());

    const BufRef buffer = input.asBuffer(false, nullptr);
    const QString text = toQString(bufferSummary(buffer));
    if (buffer.count != 0) {
        m_linkLabel->setText(QStringLiteral("<a href=\"#\">%1</a>").arg(text));
    } else {
        // Without a link or text interaction, an empty buffer gives the user nothing to click, so
        // the viewer isn't offered.
        m_linkLabel->setTextFormat(Qt::PlainText);
        m_linkLabel->setText(text);
        m_linkLabel->setTextInteractionFlags(Qt::NoTextInteraction);
    }
    connect(m_linkLabel, &QLabel::linkActivated, this, &BufferUI::linkActivated);
    finish();
}

void BufferUI::linkActivated(const QString&) {
    // Fetched at the click, so the viewer shows the buffer of that moment even if the summary was
    // written for an earlier one.
    const BufRef buffer = input().asBuffer(false, nullptr);
    hl::String text, refusal;
    // The wait cursor covers the formatting alone and is restored before either dialog opens;
    // otherwise it would stay on while the user reads.
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    const bool ok = bufferText(buffer, text, refusal);
    QGuiApplication::restoreOverrideCursor();
    if (!ok) {
        QMessageBox box;
        box.setText(toQString(refusal));
        box.exec();
        return;
    }
    // The dialog lives on the stack and exec() blocks, so the grid and the view, its children, go
    // with it on return.
    QDialog dialog(this);
    auto* grid = new QGridLayout(&dialog);
    auto* view = new QPlainTextEdit(&dialog);
    view->setObjectName(QStringLiteral("BufferView"));
    view->setPlainText(toQString(text));
    grid->addWidget(view, 0, 0);
    dialog.resize(600, 400);
    dialog.setWindowTitle(QStringLiteral("Buffer: %1").arg(toQString(input().path())));
    dialog.setWindowIcon(QIcon(QStringLiteral(":/res/korvel.ico")));
    dialog.exec();
}

}  // namespace hl::gui
