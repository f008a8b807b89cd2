/*
 * Filters a scene observer's inputChanged signal down to one input, tallying matches while the
 * counter lives.
 */
#pragma once

#include <QObject>

#include "korvel_gui/windows/observers.h"
#include "korvel_sdk/input.h"

namespace korvel_gui_test {

/// Counts the change notifications one input receives.
struct WriteCounter {
    // Receiver of the connection: its destruction disconnects the lambda, which holds this, and as
    // a QObject it keeps the counter from being copied.
    QObject context;
    int writes = 0;
    WriteCounter(hl::gui::SceneObserver& observer, const hl::korvel_sdk::Input& watched) {
        QObject::connect(&observer, &hl::gui::SceneObserver::inputChanged, &context,
                         [this, watched](hl::korvel_sdk::Input in) {
                             if (in == watched) ++writes;
                         });
    }
};

}  // namespace korvel_gui_test
