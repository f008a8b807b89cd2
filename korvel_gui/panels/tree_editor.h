#pragma once

#include <QWidget>
#include <cstdint>

#include "hl/math.h"
#include "hl/string.h"
#include "hl/string_vector.h"
#include "hl/typed_vectors.h"
#include "korvel_sdk/node.h"
#include "korvel_sdk/scene.h"

class QGridLayout;
class QHBoxLayout;
class QLineEdit;
class QPushButton;

namespace hl::gui {

class AppCtx;
class WorldTree;

/// The world tree panel: a filter field and the CombineLeaves switch above the tree, and what
/// the main window needs of the tree for picking, framing and showing nodes.
class TreeEditor : public QWidget {
    Q_OBJECT

public:
    TreeEditor(AppCtx* ctx, QWidget* parent);

    /// Shows a new scene, forgetting expanded and selected rows.
    void setScene(hl::korvel_sdk::Scene scene);
    /// Expands every row that shows the node.
    void revealNode(const hl::korvel_sdk::Node& node);
    /// Makes the first row that shows the node the current one.
    void selectNode(const hl::korvel_sdk::Node& node);
    /// Selects the row of a picked render instance; false when no row leads to it.
    bool selectPicked(const hl::korvel_sdk::Node& node, const hl::String& path, uint64_t id,
                      bool add);
    /// The instance ids of the selected rows.
    void selectInstances(hl::ds::UInt64Vector& ids);
    hl::math::VecT<3, float> selectionCenter();
    void moveSelection(hl::math::VecT<3, float> position);

    WorldTree* tree() const { return m_tree; }

signals:
    void nodesSelected(hl::StringVector nodeNames, hl::String context);

private:
    WorldTree* m_tree = nullptr;
    QGridLayout* m_grid = nullptr;
    QWidget* m_toolBar = nullptr;
    QHBoxLayout* m_toolBarLayout = nullptr;
    QLineEdit* m_filter = nullptr;
    QPushButton* m_combine = nullptr;
    AppCtx* m_ctx = nullptr;
};

}  // namespace hl::gui
