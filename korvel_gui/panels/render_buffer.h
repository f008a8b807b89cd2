#pragma once

#include <QFrame>
#include <QImage>
#include <QList>
#include <mutex>

#include "hl/hashmap.h"
#include "hl/string.h"
#include "hl/string_vector.h"
#include "korvel_sdk/progress.h"

class QAction;
class QGridLayout;
class QMenu;
class QToolBar;
class QToolButton;

namespace hl::gui {

class AppCtx;
class ImageViewer;
class RenderProgress;

/// Switches a widget's painting off for the guard's lifetime when it was on, then on again with
/// one update.
class PauseUpdates {
public:
    explicit PauseUpdates(QWidget* widget);
    ~PauseUpdates();
    PauseUpdates(const PauseUpdates&) = delete;
    PauseUpdates& operator=(const PauseUpdates&) = delete;

private:
    QWidget* m_widget = nullptr;
    bool m_paused = false;
};

/// The Render and IPR buttons' states as the main window sets them.
enum RenderButtonState {
    kButtonsIdle = 0,
    kButtonsIprRunning = 1,
    kButtonsIprBusy = 2,
    kButtonsRenderRunning = 3,
    kButtonsRenderBusy = 4,
};

/// The main window's render panel: one image view per render pass, a bar with one item per pass
/// (each with a menu to save, copy and re-render), the progress of the shown pass, and the
/// Render and IPR buttons. Passes are named by their pass node's name. GUI thread only; the
/// engine's notifications reach it through the main window's queued signals.
class RenderBuffer : public QFrame {
    Q_OBJECT

public:
    /// `ctx` is not owned and outlives the panel.
    explicit RenderBuffer(AppCtx* ctx, QWidget* parent = nullptr);
    ~RenderBuffer() override;

    /// Shows an image of the pass, creating its item, menu and view with its first one.
    void addPass(hl::String pass, QImage image);
    /// Stores and shows a pass's progress; an empty name shows it on the bar only. A render that
    /// ends before it is complete shows the fraction it reached and that it stopped.
    void showProgress(hl::String pass, hl::korvel_sdk::Progress progress);
    /// Makes the pass current (nothing when `show` is false or the pass has no view).
    void showPass(hl::String pass, bool show);
    /// Removes every pass.
    void clearPasses();
    /// Follows the scene's beauty and extra passes: keeps, reorders and removes items.
    void updatePasses();
    /// `RenderButtonState`; other values disable both buttons.
    void updateRenderButtons(int state);
    void disableRenderButtons();
    void iprOnAll();
    void iprOffAll();
    void resetProgress();
    void clearProgressStarting();
    bool hasPasses() const;
    bool hasCurrentPass() const;
    /// Lets the user drag a region on the current view; answers it in final-render pixels.
    /// False and four zeros without a current pass or a region.
    bool applyIprScale(int* x, int* y, int* width, int* height);
    void repaintAll();
    void showExitFullScreen();
    void hideExitFullScreen();
    void setCurrentPass(hl::String pass);
    /// The pass item of that name; null for an empty name or none.
    QAction* findPassAction(hl::String pass) const;
    /// The pass items in bar order.
    QList<QAction*> passActions() const;
    hl::StringVector passNames() const;
    /// Ends the panel once: later images, progress and button states are ignored.
    void shutdown();

    /// Runs the dialog that saves the image the engine holds for the pass.
    void saveImageAs(hl::String pass);

    // For the main window and the tests.
    hl::String currentPass() const { return m_currentPass; }
    ImageViewer* passView(hl::String pass) const;
    QToolBar* passBar() const { return m_passBar; }
    RenderProgress* progressBar() const { return m_progress; }
    QAction* renderAction() const { return m_renderAction; }
    QAction* iprAction() const { return m_iprAction; }
    QToolButton* renderButton() const { return m_renderButton; }
    QToolButton* iprButton() const { return m_iprButton; }
    QAction* exitAction() const { return m_exitAction; }
    /// The menu of a pass item; null when none.
    QMenu* passMenu(hl::String pass) const;
    /// A progress is stored for the pass.
    bool hasPassProgress(hl::String pass) const;

signals:
    void keyPressed(int key, bool altDown, bool shiftDown, bool ctrlDown, bool& accepted);
    void nodesSelected(hl::StringVector nodeNames, hl::String context);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QAction* createPassAction(hl::String pass);
    void setUpPassButton(QAction* action, QMenu* menu);
    void updateRerenderAction(hl::String pass, QMenu* menu);
    void rerenderPass(hl::String pass);
    void copyPassImage(hl::String pass);
    struct SaveRun;
    /// The save dialog's Save: asks for the file and has the engine write it.
    void writePassImage(SaveRun& run);

    bool m_closing = false;
    std::mutex m_shutdownMutex;
    std::recursive_mutex m_passMutex;
    QGridLayout* m_layout = nullptr;
    hl::ds::HashMap<hl::String, ImageViewer*> m_views;
    AppCtx* m_ctx = nullptr;
    QList<QAction*> m_fixedActions;
    QToolBar* m_passBar = nullptr;
    QAction* m_exitAction = nullptr;
    QAction* m_renderAction = nullptr;
    QToolButton* m_renderButton = nullptr;
    QAction* m_iprAction = nullptr;
    QToolButton* m_iprButton = nullptr;
    QAction* m_progressAction = nullptr;
    RenderProgress* m_progress = nullptr;
    hl::String m_currentPass;
    /// A pass's last record as shown, the sampling fraction it had reached, and whether its
    /// render ended before it was complete.
    struct PassProgress {
        hl::korvel_sdk::Progress record;
        double reached = 0;
        bool stopped = false;
        /// What the bar of a stopped render shows.
        double bar = 0;
    };
    hl::ds::HashMap<hl::String, PassProgress> m_passProgress;
    /// Pass items and their menus, which have no Qt parent; deleted with the panel.
    QList<QAction*> m_ownedItems;
    QList<QMenu*> m_ownedMenus;
};

}  // namespace hl::gui
