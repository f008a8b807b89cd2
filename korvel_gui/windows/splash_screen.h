#pragma once

#include <QImage>
#include <QSplashScreen>
#include <QTimer>

class QLabel;

namespace hl::gui {

/// The program's splash screen, also its about box: the rendered splash picture with the
/// version, and a link to the third-party notices.
class SplashScreen : public QSplashScreen {
    Q_OBJECT

public:
    /// Neither argument is used: the splash is always a top-level window.
    SplashScreen(int unused, QWidget* parent);
    ~SplashScreen() override;

    const QImage& image() const { return m_image; }
    QLabel* linkLabel() const { return m_link; }

    /// The notices text in a dialog; closes the splash first.
    void showThirdPartyNotices();

protected:
    void drawContents(QPainter* painter) override;

private:
    QImage m_image;
    QLabel* m_link = nullptr;
    QTimer m_timer;
};

}  // namespace hl::gui
