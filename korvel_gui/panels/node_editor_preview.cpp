// The "Filter Preview" group of a shown grating filter: the filter's image drawn in the
// editor's private preview scene.
#include <QGridLayout>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QScrollArea>
#include <cmath>
#include <cstdint>

#include "hl/bufref.h"
#include "korvel_gui/autoui/expando.h"
#include "korvel_gui/panels/node_editor.h"
#include "korvel_sdk/output.h"

namespace hl::gui {

namespace {

constexpr int kPreviewSide = 512;

/// Where the pixels of a byte-component buffer are: `count` pixels `stride` bytes apart.
struct PixelRun {
    const uint8_t* first = nullptr;
    uint64_t count = 0;
    uint64_t stride = 0;
};

/// RGB byte triples (packed bytes, or elements of three or more byte components); an empty
/// run for anything else.
PixelRun pixelsOf(const hl::BufRef& buffer) {
    PixelRun run;
    if (hl::bufRefError(buffer) || buffer.typeElemSize() != 1) return run;
    const uint64_t size = buffer.typeSize();
    if (size >= 3) {
        run.count = buffer.count;
        run.stride = buffer.stride ? buffer.stride : size;
    } else if (size == 1 && buffer.stride <= 1) {
        run.count = buffer.count / 3;
        run.stride = 3;
    } else {
        return run;
    }
    if (run.stride < 3) return PixelRun();
    run.first = static_cast<const uint8_t*>(buffer.ptr) + buffer.offset;
    return run;
}

/// The top-left 512 x 512 pixels of the buffer read as a square image; a null image when the
/// buffer is not a square of at least that side.
QImage previewImage(const hl::BufRef& buffer) {
    const PixelRun run = pixelsOf(buffer);
    if (run.count == 0) return QImage();
    uint64_t side = uint64_t(std::llround(std::sqrt(double(run.count))));
    while (side * side > run.count) --side;
    while ((side + 1) * (side + 1) <= run.count) ++side;
    if (side * side != run.count || side < uint64_t(kPreviewSide)) return QImage();
    QImage image(kPreviewSide, kPreviewSide, QImage::Format_RGB32);
    for (int y = 0; y < kPreviewSide; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        const uint8_t* p = run.first + uint64_t(y) * side * run.stride;
        for (int x = 0; x < kPreviewSide; ++x, p += run.stride) line[x] = qRgb(p[0], p[1], p[2]);
    }
    return image;
}

}  // namespace

void NodeEditor::updateFilterPreview() {
    if (m_node.isNull() || !m_node.isTypeOf(hl::String("gratingFilter")) || m_previewNode.isNull())
        return;
    for (uint64_t i = 0; i < m_node.inputCount(); ++i) {
        const hl::korvel_sdk::Input from = m_node.input(i);
        hl::korvel_sdk::Input to = m_previewNode.input(from.name());
        if (!to.isNull()) to.set(from);
    }
    m_previewNode.input("resolution").set(uint64_t(kPreviewSide));
    m_previewNode.nodePrep();
    const QImage image = previewImage(m_previewNode.output("outBuffer").asBuffer());
    if (image.isNull()) return;

    if (!m_previewLabel) m_previewLabel = new QLabel(this);
    m_previewLabel->setPixmap(QPixmap::fromImage(image));
    if (!m_previewScroll) {
        m_previewScroll = new QScrollArea(this);
        m_previewScroll->setWidget(m_previewLabel);
        m_previewScroll->setWidgetResizable(false);
        m_previewScroll->setStyleSheet(QStringLiteral("margin-left:8px"));
    }
    if (!m_previewGroup) {
        m_previewGroup =
            new Expando(QStringLiteral("Filter Preview"), QString(), true, m_attrsGrid);
        m_previewGroup->addWidget(m_previewScroll, Qt::AlignCenter);
    }
}

}  // namespace hl::gui
