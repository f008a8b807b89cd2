#pragma once

#include <QProxyStyle>

/// The application style: Fusion with a dark palette, a 10 pt application font, the
/// application style sheet ":/darkstyle/darkstyle.qss", 22-pixel small icons and slower,
/// sloppier sub-menus.
class DarkStyle : public QProxyStyle {
    Q_OBJECT

public:
    DarkStyle();
    ~DarkStyle() override;

    void polish(QPalette& palette) override;
    void polish(QApplication* app) override;
    void polish(QWidget* widget) override;
    int pixelMetric(PixelMetric metric, const QStyleOption* option = nullptr,
                    const QWidget* widget = nullptr) const override;
    int styleHint(StyleHint hint, const QStyleOption* option = nullptr,
                  const QWidget* widget = nullptr,
                  QStyleHintReturn* returnData = nullptr) const override;
};
