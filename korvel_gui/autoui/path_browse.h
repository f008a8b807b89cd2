#pragma once

#include <QWidget>

#include "korvel_gui/windows/observers.h"
#include "korvel_sdk/node.h"

class QGridLayout;
class QLabel;

namespace hl::gui {

class AppCtx;

/// "Browse" and "Clear" links for a path node without layout, and below them a 200-pixel
/// thumbnail of the file it names (or a short note when there is none to show).
class PathBrowse : public QWidget {
    Q_OBJECT

public:
    PathBrowse(hl::korvel_sdk::Node node, AppCtx* ctx, QWidget* parent);
    ~PathBrowse() override;

    /// Finds the file (beside itself, the scene file or the scene's "res" folder, with each of
    /// the node's extensions) and shows its thumbnail or why there is none.
    void updateInfo();
    void browse();
    /// Back to the definition's folder and file name; the extension stays.
    void clearPath();

    QLabel* browseLink() const { return m_browseLink; }
    QLabel* clearLink() const { return m_clearLink; }
    QLabel* infoLabel() const { return m_infoLabel; }

private:
    hl::korvel_sdk::Node m_node;
    AppCtx* m_ctx = nullptr;
    NodeObserver m_observer;
    /// Tells the end of the event group that held a change of the node.
    SceneObserver m_sceneObserver;
    hl::korvel_sdk::Scene m_scene{nullptr};
    bool m_changedInGroup = false;
    QLabel* m_attrLabel = nullptr;
    QLabel* m_browseLink = nullptr;
    QLabel* m_separator = nullptr;
    QLabel* m_clearLink = nullptr;
    QLabel* m_infoLabel = nullptr;
    QGridLayout* m_grid = nullptr;
};

}  // namespace hl::gui
