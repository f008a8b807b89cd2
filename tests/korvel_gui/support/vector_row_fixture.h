#pragma once

#include "tests/korvel_gui/support/row_fixture.h"

namespace korvel_gui_test {

/// The row fixture with the vector row test type "vectorRows" and an observer subscribed to
/// the scene.
class VectorRowFixture : public RowFixture {
protected:
    hl::gui::SceneObserver observer;
    void SetUp() override {
        RowFixture::SetUp();
        scene.subscribe(&observer);
        QFile file(QStringLiteral(KORVEL_GUI_TEST_DATA_DIR "/vector_row_types.knd"));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        ASSERT_TRUE(scene.parseDefs(hl::String(file.readAll().constData())));
    }
    void TearDown() override { scene.unsubscribe(&observer); }
};

}  // namespace korvel_gui_test
