/*
 * Renders the splash picture once into an image, hands it to the base class as the pixmap and
 * places a link in the top right corner. On a repaint Qt calls drawContents, which draws that
 * pixmap and then the version over it, so the text is not part of m_image. Activating the link
 * runs showThirdPartyNotices.
 */
#include "korvel_gui/windows/splash_screen.h"

#include <QFile>
#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QSvgRenderer>

#include "korvel_gui/autoui/to_qstring.h"
#include "korvel_sdk/engine.h"

namespace hl::gui {

SplashScreen::SplashScreen(int, QWidget*) : QSplashScreen(QPixmap()) {
    QFile file(QStringLiteral(":/res/splashscreen.svg"));
    QByteArray svg;
    if (file.open(QIODevice::ReadOnly)) svg = file.readAll();
    m_image = QImage(800, 463, QImage::Format_ARGB32);
    // The fill is ARGB with alpha 0xaa; it stays visible where the SVG paints nothing, and is the
    // whole picture when the resource can't be opened or is empty.
    m_image.fill(0xaaa08080u);
    if (!svg.isEmpty()) {
        QSvgRenderer renderer(svg);
        QPainter painter(&m_image);
        renderer.render(&painter);
    }
    setPixmap(QPixmap::fromImage(m_image));
    setWindowFlag(Qt::SplashScreen);

    auto* layout = new QGridLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    setContentsMargins(0, 7, 12, 0);
    m_link = new QLabel(this);
    QFont font = m_link->font();
    font.setPointSizeF(font.pointSizeF() * 0.85);
    m_link->setFont(font);
    m_link->setText(QStringLiteral(
        "<a href=\"#\" style=\"color:rgb(160,160,160);\">3rd-Party License Info</a>"));
    m_link->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard |
                                    Qt::TextSelectableByMouse);
    m_link->setContextMenuPolicy(Qt::NoContextMenu);
    m_link->setToolTip(
        QStringLiteral("View license information for third-party libraries used in Korvel."));
    layout->addWidget(m_link, 0, 0, Qt::AlignRight | Qt::AlignTop);
    connect(m_link, &QLabel::linkActivated, this, [this] { showThirdPartyNotices(); });
}

SplashScreen::~SplashScreen() = default;

void SplashScreen::drawContents(QPainter* painter) {
    // The base version isn't called, so text passed to showMessage doesn't appear.
    painter->drawPixmap(rect(), pixmap());
    painter->setPen(QColor(160, 160, 160, 255));
    QFont font = this->font();
    font.setPointSizeF(font.pointSizeF() * 0.8);
    font.setBold(true);
    painter->setFont(font);
    // The point is the left end of the baseline, not the top corner.
    painter->drawText(QPoint(15, 25),
                      QStringLiteral("Korvel ") +
                          toQString(hl::korvel_sdk::Engine::version().toString(true)));
}

}  // namespace hl::gui
