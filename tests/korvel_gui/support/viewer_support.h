#pragma once

// For the image viewer suites: a context that also writes down the picks it is asked for and
// keeps the handles it is given, and the widget point of an image pixel.

#include <QPointF>
#include <string>

#include "korvel_gui/controls/image_viewer.h"
#include "tests/korvel_gui/support/test_app_ctx.h"

namespace korvel_gui_test {

struct ViewerCtx : TestAppCtx {
    hl::korvel_sdk::Node pickedObject;
    hl::korvel_sdk::Node pickedMaterial;

    void pickAt(int x, int y, bool extend) override {
        calls.push_back("pickAt " + std::to_string(x) + " " + std::to_string(y) +
                        (extend ? " extend" : ""));
    }
    void onPicked(hl::korvel_sdk::Node object, hl::korvel_sdk::Node material, hl::String path,
                  uint64_t id, bool extend) override {
        pickedObject = object;
        pickedMaterial = material;
        TestAppCtx::onPicked(object, material, path, id, extend);
    }
};

/// The widget point over the middle of image pixel (x, y).
inline QPointF widgetPoint(const hl::gui::ImageViewer& viewer, double x, double y) {
    const QTransform& t = viewer.viewTransform();
    return QPointF(t.dx(), t.dy()) + QPointF(x + 0.5, y + 0.5) * viewer.zoom();
}

}  // namespace korvel_gui_test
