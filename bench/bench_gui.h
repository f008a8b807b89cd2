#pragma once

// For the GUI benches: one application for the process on Qt's offscreen platform, and a frame
// as the engine bridge delivers it.

#include <QApplication>
#include <QImage>
#include <cstdlib>

namespace korvel_bench {

inline void ensureApplication() {
    static int argc = 1;
    static char name[] = "korvel_gui_bench";
    static char* argv[] = {name, nullptr};
    if (QApplication::instance()) return;
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    new QApplication(argc, argv);  // lives for the process
}

/// A frame with alpha and some structure.
inline QImage frame(int width, int height) {
    QImage image(width, height, QImage::Format_RGBA8888);
    for (int y = 0; y < height; ++y) {
        uchar* row = image.scanLine(y);
        for (int x = 0; x < width; ++x) {
            row[4 * x + 0] = uchar(x);
            row[4 * x + 1] = uchar(y);
            row[4 * x + 2] = uchar(x ^ y);
            row[4 * x + 3] = 255;
        }
    }
    return image;
}

}  // namespace korvel_bench
