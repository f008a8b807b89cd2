/*
 * Shows a renderer's passes as a toolbar of items above a stack of image views, one view per pass.
 * The first image or progress of a pass creates its item and view through addPass();
 * updatePasses() then brings the items into the scene's order, and showPass() makes one pass
 * current. The pass name ties everything together: it is the key of the view and progress maps and
 * the data of the toolbar action. The methods that change the set of passes call each other, so
 * they share a recursive mutex. shutdown() ends it all, after which new images and progress are
 * ignored.
 */
#include "korvel_gui/panels/render_buffer.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QGridLayout>
#include <QKeyEvent>
#include <QMenu>
#include <QToolBar>
#include <QToolButton>
#include <algorithm>
#include <cmath>

#include "korvel_gui/controls/image_viewer.h"
#include "korvel_gui/controls/render_progress.h"
#include "korvel_gui/windows/app_ctx.h"
#include "korvel_gui/windows/icons.h"
#include "korvel_sdk/engine.h"
#include "korvel_sdk/scene.h"

namespace hl::gui {

using hl::korvel_sdk::Node;
using hl::korvel_sdk::Progress;
using hl::korvel_sdk::Scene;

namespace {

const QString kRenderStartStyle = QStringLiteral("image:url(\":res/render-start.svg\")");
const QString kRenderStopStyle = QStringLiteral("image:url(\":res/render-stop.svg\")");
const QString kRenderDisabledStyle = QStringLiteral("image:url(\":res/render-disabled.svg\")");
const QString kIprStartStyle = QStringLiteral("image:url(\":res/ipr-start.svg\")");
const QString kIprStopStyle = QStringLiteral("image:url(\":res/ipr-stop.svg\")");
const QString kIprDisabledStyle = QStringLiteral("image:url(\":res/ipr-disabled.svg\")");

QString qs(const hl::String& s) { return QString::fromUtf8(s.buf()); }
hl::String hs(const QString& s) { return hl::String(s.toUtf8().constData()); }

// The pass name travels as the action's data. The fixed actions have none and give an empty
// string, which is how passActions() tells the two kinds apart.
QString passOf(const QAction* action) { return action->data().toString(); }

}  // namespace

// Pauses nest: an inner one finds updates already off and does nothing, so painting resumes only
// when the outermost ends. addPass() relies on this when it calls updatePasses() and showPass().
PauseUpdates::PauseUpdates(QWidget* widget) : m_widget(widget) {
    if (m_widget && m_widget->updatesEnabled()) {
        m_widget->setUpdatesEnabled(false);
        m_paused = true;
    }
}

PauseUpdates::~PauseUpdates() {
    if (!m_paused) return;
    m_widget->setUpdatesEnabled(true);
    m_widget->update();
}

// ---- Construction ----

RenderBuffer::RenderBuffer(AppCtx* ctx, QWidget* parent) : QFrame(parent), m_ctx(ctx) {
    m_progress = new RenderProgress(ctx, this);
    setObjectName(QStringLiteral("RenderBuffer"));
    m_layout = new QGridLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    m_layout->setRowStretch(1, 1);
    m_passBar = new QToolBar(this);
    m_passBar->setObjectName(QStringLiteral("PassesToolbar"));
    m_passBar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_passBar->setIconSize(QSize(21, 21));
    m_layout->addWidget(m_passBar, 0, 0);

    m_exitAction = m_passBar->addAction(QStringLiteral("&Exit Full-screen"));
    m_exitAction->setToolTip(QStringLiteral("Exit Full-screen"));
    m_exitAction->setText(QString());
    m_exitAction->setIconText(QString());
    m_exitAction->setVisible(false);
    if (QWidget* button = m_passBar->widgetForAction(m_exitAction)) {
        button->setObjectName(QStringLiteral("ExitFullscreenToolbarItem"));
    }
    connect(m_exitAction, &QAction::triggered, this, [this] {
        if (m_ctx) m_ctx->exitFullScreen();
    });

    // The toolbar takes over the progress widget, which from now on lives and dies with this
    // action. Pass items are inserted before it, so they stay to its left.
    m_progressAction = m_passBar->addWidget(m_progress);

    auto addButton = [this](const QString& text, const char* name, const QString& style,
                            QToolButton*& button) {
        QAction* action = m_passBar->addAction(text);
        // The text is cleared because the toolbar puts text beside icons; the button is to show
        // only the image from its style sheet.
        action->setText(QString());
        action->setIconText(QString());
        // The toolbar has made this button for the action. It is handed back through the reference
        // so that later state changes can restyle it.
        button = qobject_cast<QToolButton*>(m_passBar->widgetForAction(action));
        if (button) {
            button->setObjectName(QString::fromLatin1(name));
            button->setStyleSheet(style);
            button->setFocusPolicy(Qt::ClickFocus);
        }
        return action;
    };
    m_renderAction =
        addButton(QStringLiteral("&Render"), "MenuBarRenderButton", kRenderStartStyle,
                  m_renderButton);
    connect(m_renderAction, &QAction::triggered, this, [this] {
        if (m_ctx) m_ctx->toggleRender();
    });
    m_iprAction =
        addButton(QStringLiteral("&IPR"), "MenuBarIprButton", kIprStartStyle, m_iprButton);
    connect(m_iprAction, &QAction::triggered, this, [this] {
        if (m_ctx) m_ctx->toggleIpr();
    });
    // These survive a change of passes: showPass() and clearPasses() skip them, and shutdown()
    // deletes them. A new permanent toolbar action must be added here, or clearPasses() would take
    // it off the bar.
    m_fixedActions = {m_exitAction, m_progressAction, m_renderAction, m_iprAction};
}

RenderBuffer::~RenderBuffer() {
    // Views and fixed actions go first. Pass actions and menus were created without a parent, so
    // the two lists below are what frees them.
    shutdown();
    qDeleteAll(m_ownedItems);
    qDeleteAll(m_ownedMenus);
}

// ---- Passes ----

ImageViewer* RenderBuffer::passView(hl::String pass) const {
    const auto* entry = m_views.find(pass);
    return entry ? entry->value : nullptr;
}

QMenu* RenderBuffer::passMenu(hl::String pass) const {
    // Goes from the action to its toolbar button to the button's menu; null if the pass has no
    // item or the button has no menu.
    QAction* action = findPassAction(pass);
    auto* button = action ? qobject_cast<QToolButton*>(m_passBar->widgetForAction(action)) : nullptr;
    return button ? button->menu() : nullptr;
}

bool RenderBuffer::hasPassProgress(hl::String pass) const { return m_passProgress.contains(pass); }

// Needed after every insertion, not just the first: the toolbar makes a new button each time an
// action is put back, without the name, style and menu of the old one.
void RenderBuffer::setUpPassButton(QAction* action, QMenu* menu) {
    auto* button = qobject_cast<QToolButton*>(m_passBar->widgetForAction(action));
    if (!button) return;
    button->setObjectName(QStringLiteral("PassesToolbarItem"));
    button->setPopupMode(QToolButton::MenuButtonPopup);
    button->setStyleSheet(QStringLiteral("min-width:60px"));
    if (menu) button->setMenu(menu);
}

QAction* RenderBuffer::createPassAction(hl::String pass) {
    Scene scene = m_ctx->scene();
    const Node node = scene.findNode(pass);
    const hl::String type = node.isNull() ? hl::String() : node.type();
    // The item shows one capital letter: a node of type "diffuse" gives "D". Without a node or
    // type, the letter comes from the pass name.
    const QString first = qs(type.isEmpty() ? pass : type).left(1).toUpper();
    const hl::String display = node.isNull() ? hl::String() : node.displayName();

    auto* action = new QAction(iconForName("renderPass"), first);
    action->setCheckable(true);
    action->setToolTip(qs(display.isEmpty() ? pass : display));
    action->setData(qs(pass));
    m_ownedItems.push_back(action);
    // Added after the existing pass items; updatePasses() moves it to its place in the scene's
    // order.
    m_passBar->insertAction(m_progressAction, action);
    connect(action, &QAction::triggered, this, [this, pass] { showPass(pass, true); });

    auto* menu = new QMenu;
    menu->setObjectName(QStringLiteral("PassMenu"));
    m_ownedMenus.push_back(menu);
    setUpPassButton(action, menu);
    // Refreshed each time the menu opens, since whether the render is stopped or can be resumed
    // changes while the item exists.
    connect(menu, &QMenu::aboutToShow, this, [this, pass, menu] {
        updateRerenderAction(pass, menu);
    });
    menu->addAction(iconForName("dir"), QStringLiteral("Save Image &As"), this,
                    [this, pass] { saveImageAs(pass); });
    menu->addAction(iconForName("clipboard"), QStringLiteral("&Copy to clipboard"), this,
                    [this, pass] { copyPassImage(pass); });
    const Node beauty = scene.beautyPass();
    // Decided once, when the item is made: only the beauty pass gets the entry, and only outside
    // interactive mode.
    if (!m_ctx->engine().interactiveModeEnabled() && !node.isNull() && node == beauty) {
        menu->addSeparator();
        menu->addAction(iconForName("redo-normal"), QStringLiteral("Re-render"), this,
                        [this, pass] { rerenderPass(pass); });
    }
    return action;
}

void RenderBuffer::addPass(hl::String pass, QImage image) {
    if (m_closing) return;
    PauseUpdates pause(this);
    // Recursive because updatePasses() and showPass(), called below, lock the same mutex again.
    std::lock_guard<std::recursive_mutex> lock(m_passMutex);
    const uint64_t countBefore = m_views.size();
    // A known pass only gets its new image; its item, view and visibility stay as they are.
    if (ImageViewer* view = passView(pass)) {
        view->setImage(image);
        return;
    }
    if (!findPassAction(pass)) {
        createPassAction(pass);
        updatePasses();
    }
    // Every view sits in the same grid cells, so exactly which one is seen depends on visibility
    // alone.
    auto* view = new ImageViewer(m_ctx, true, hl::String("RenderBuffer, pass=") + pass, this);
    m_views.set(pass, view);
    m_layout->addWidget(view, 1, 0, 2, 1);
    // Bound to the scene before the image: binding forgets the image, which would lose the
    // first IPR image of every pass.
    const bool interactive = m_ctx->engine().interactiveModeEnabled();
    if (interactive) view->setScene(m_ctx->scene());
    view->setImage(image);
    view->setVisible(pass == m_currentPass);
    // Only the first pass to arrive becomes current by itself; later ones stay hidden until
    // chosen, so new images do not pull the user away from the pass being looked at.
    showPass(pass, countBefore == 0);
    if (interactive) view->iprOn();
}

void RenderBuffer::showPass(hl::String pass, bool show) {
    // False means "leave things as they are", not "hide the pass".
    if (!show) return;
    PauseUpdates pause(this);
    std::lock_guard<std::recursive_mutex> lock(m_passMutex);
    // A pass without a view cannot become current. updatePasses() may ask for one whose first
    // image has not come yet, and the present choice then stays.
    if (!m_views.contains(pass)) return;
    setCurrentPass(pass);
    PassProgress shown;
    if (const auto* entry = m_passProgress.find(pass)) {
        shown = entry->value;
    } else {
        // A pass without progress gets a default record, so hasPassProgress() is true for it from
        // now on.
        m_passProgress.set(pass, shown);
    }
    if (m_progress) m_progress->setProgress(pass, shown.record, shown.stopped, shown.bar);
    for (auto& view : m_views) view.value->setVisible(view.key == pass);
    const QString name = qs(pass);
    for (QAction* action : m_passBar->actions()) {
        // Clicking the current pass's item unchecks it before this slot runs; setting all items
        // here checks it again and leaves one checked.
        if (!m_fixedActions.contains(action)) action->setChecked(passOf(action) == name);
    }
}

void RenderBuffer::updatePasses() {
    PauseUpdates pause(this);
    std::lock_guard<std::recursive_mutex> lock(m_passMutex);
    // Compares the toolbar's names, in toolbar order, with the wanted order: the beauty pass, the
    // extra passes, then items whose nodes are gone from the scene.
    const hl::StringVector old = passNames();
    Scene scene = m_ctx->scene();
    hl::StringVector fresh;
    const Node beauty = scene.beautyPass();
    if (!beauty.isNull()) fresh.push_back(beauty.name());
    for (const Node& extra : scene.extraPasses()) fresh.push_back(extra.name());

    // A pass whose node is not in the scene at all keeps its item (after the scene's passes)
    // until the passes are cleared: its images still arrive.
    hl::StringVector target = fresh.dup();
    for (const hl::String& name : old) {
        if (!fresh.contains(name) && scene.findNode(name).isNull()) target.push_back(name);
    }
    bool rebuild = old.size() != target.size();
    // Order counts as well as content: going from A, B to B, A rebuilds the bar, while an
    // unchanged list leaves it untouched.
    for (uint64_t i = 0; !rebuild && i < old.size(); ++i) rebuild = old[i] != target[i];
    if (rebuild) {
        hl::ds::HashMap<hl::String, QAction*> kept;
        hl::ds::HashMap<hl::String, QMenu*> menus;
        QList<QAction*> removed;
        // Takes every pass item off the bar and sorts it into kept or removed. What remains in
        // `removed` are passes whose node still exists but is no longer a pass of the scene.
        for (QAction* action : passActions()) {
            const hl::String name = hs(passOf(action));
            if (target.contains(name)) {
                kept.set(name, action);
            } else {
                removed.push_back(action);
            }
            if (auto* button = qobject_cast<QToolButton*>(m_passBar->widgetForAction(action))) {
                if (QMenu* menu = button->menu()) {
                    menus.set(name, menu);
                    // The menu is let go before removeAction() discards the button, then handed to
                    // the new button below or deleted with its pass.
                    button->setMenu(nullptr);
                }
            }
            m_passBar->removeAction(action);
        }
        for (const hl::String& name : target) {
            const auto* item = kept.find(name);
            if (!item) continue;  // made with the pass's first image
            const auto* menu = menus.find(name);
            // Each kept item goes in just before the progress bar, so inserting in target order
            // gives the bar that order.
            m_passBar->insertAction(m_progressAction, item->value);
            setUpPassButton(item->value, menu ? menu->value : nullptr);
        }
        for (QAction* action : removed) {
            const hl::String name = hs(passOf(action));
            if (ImageViewer* view = passView(name)) delete view;
            m_views.erase(name);
            m_passProgress.erase(name);
            if (const auto* menu = menus.find(name)) {
                // Menu and action leave the ownership lists before they are deleted; otherwise
                // clearPasses() or the destructor would delete them a second time.
                m_ownedMenus.removeOne(menu->value);
                delete menu->value;
            }
            m_ownedItems.removeOne(action);
            delete action;
        }
    }
    // Also covers the case of no current pass, since the empty name is never among the targets
    // here unless a pass has it.
    if (!target.empty() && !target.contains(m_currentPass)) showPass(target[0], true);
}

void RenderBuffer::showProgress(hl::String pass, Progress progress) {
    if (m_closing) return;
    // Progress that belongs to no pass goes straight to the bar and is not stored, so switching
    // passes replaces it.
    if (pass.isEmpty()) {
        m_progress->setProgress(progress);
        return;
    }
    // Progress can come before the first image; an empty image then creates the item and view.
    if (!m_views.contains(pass)) addPass(pass, QImage());
    PassProgress shown;
    // Everything but the reached fraction starts afresh, so a pass that runs again loses its
    // stopped mark with the first new record.
    if (const auto* entry = m_passProgress.find(pass)) shown.reached = entry->value.reached;
    shown.record = progress;
    if (progress.type() != Progress::Basic) {
        const double fraction = progress.progress();
        switch (progress.state()) {
            case Progress::State::Running:
            case Progress::State::Complete:
                // A negative fraction leaves the last known one in place. After records of 0.42
                // and -1, a stop still finds 0.42 and sets the bar there, provided it is below
                // kShortOfFull.
                if (fraction >= 0) shown.reached = fraction;
                break;
            case Progress::State::PostProcessing:
                break;
            case Progress::State::Stopped:
                // The bar keeps the fraction the render reached, short of full. The main
                // solver's end record has its label and time alone: shown with that fraction.
                shown.stopped = true;
                shown.bar = std::min(shown.reached, Progress::kShortOfFull);
                if (progress.type() == Progress::Continuous)
                    shown.record = Progress(progress.info(), shown.bar, progress.elapsed(),
                                            progress.benchmark(), progress.targetNoise());
                break;
        }
    }
    // Stored for every pass but drawn only for the current one; showPass() draws the stored record
    // when the user switches.
    m_passProgress.set(pass, shown);
    if (m_currentPass.isEmpty() || m_currentPass == pass)
        m_progress->setProgress(pass, shown.record, shown.stopped, shown.bar);
}

void RenderBuffer::clearPasses() {
    PauseUpdates pause(this);
    std::lock_guard<std::recursive_mutex> lock(m_passMutex);
    setCurrentPass(hl::String());
    m_passProgress.clear();
    if (m_progress) m_progress->setProgress(hl::String(), Progress());
    // actions() returns a list of its own, so removing from the bar does not disturb the loop. The
    // items must be off the bar before they are deleted below.
    for (QAction* action : m_passBar->actions()) {
        if (!m_fixedActions.contains(action)) m_passBar->removeAction(action);
    }
    // Pass items are never used again: their menus and actions go with the views.
    qDeleteAll(m_ownedMenus);
    m_ownedMenus.clear();
    qDeleteAll(m_ownedItems);
    m_ownedItems.clear();
    for (auto& view : m_views) delete view.value;
    m_views.clear();
}

// ---- Buttons ----

void RenderBuffer::updateRenderButtons(int state) {
    if (m_closing) return;
    struct Look {
        const char* renderTip;
        const QString* renderStyle;
        bool renderEnabled;
        const char* iprTip;
        const QString* iprStyle;
        bool iprEnabled;
    };
    static const Look kBusy = {"", &kRenderDisabledStyle, false, "", &kIprDisabledStyle, false};
    // Indexed by `state`: 0 offers both starts, 1 only stopping IPR, 3 only stopping the render,
    // while 2 and 4 disable both. Values outside 0 to 4, such as -1, also count as busy. A new
    // state needs its row here and a higher bound below.
    static const Look kLooks[] = {
        {"Start Rendering", &kRenderStartStyle, true, "Start IPR", &kIprStartStyle, true},
        {"Start Rendering", &kRenderDisabledStyle, false, "Stop IPR", &kIprStopStyle, true},
        kBusy,
        {"Stop Rendering (hold CTRL to abort immediately)", &kRenderStopStyle, true,
         "Start IPR", &kIprDisabledStyle, false},
        kBusy,
    };
    const Look& look = state >= 0 && state < 5 ? kLooks[state] : kBusy;
    // An empty tip is the action's own (empty) text.
    m_renderAction->setStatusTip(*look.renderTip ? QString::fromLatin1(look.renderTip)
                                                 : m_renderAction->text());
    if (m_renderButton) m_renderButton->setStyleSheet(*look.renderStyle);
    m_renderAction->setEnabled(look.renderEnabled);
    m_iprAction->setStatusTip(*look.iprTip ? QString::fromLatin1(look.iprTip)
                                           : m_iprAction->text());
    if (m_iprButton) m_iprButton->setStyleSheet(*look.iprStyle);
    m_iprAction->setEnabled(look.iprEnabled);
}

void RenderBuffer::disableRenderButtons() {
    // Each pointer is tested because shutdown() sets them to null. The status tips are left as
    // they were.
    if (m_renderButton) m_renderButton->setStyleSheet(kRenderDisabledStyle);
    if (m_iprButton) m_iprButton->setStyleSheet(kIprDisabledStyle);
    if (m_renderAction) m_renderAction->setEnabled(false);
    if (m_iprAction) m_iprAction->setEnabled(false);
}

// ---- Views ----

void RenderBuffer::iprOnAll() {
    // Reaches every view, hidden ones included, not just the current pass.
    for (auto& view : m_views) view.value->iprOn();
}

void RenderBuffer::iprOffAll() {
    for (auto& view : m_views) view.value->iprOff();
}

void RenderBuffer::repaintAll() {
    for (auto& view : m_views) view.value->forceRepaint();
}

void RenderBuffer::resetProgress() {
    // A new render: what the last one reached says nothing about it.
    for (auto& entry : m_passProgress) entry.value.reached = 0;
    if (m_progress) m_progress->reset();
}

void RenderBuffer::clearProgressStarting() {
    if (m_progress) m_progress->clearStarting();
}

bool RenderBuffer::hasPasses() const { return !m_views.empty(); }

bool RenderBuffer::hasCurrentPass() const {
    return !m_currentPass.isEmpty() && m_views.contains(m_currentPass);
}

bool RenderBuffer::applyIprScale(int* x, int* y, int* width, int* height) {
    int* outs[] = {x, y, width, height};
    for (int* out : outs) {
        // The outputs are zeroed before anything can fail, so a false result leaves zeros. Callers
        // may pass null for values they do not need.
        if (out) *out = 0;
    }
    if (!hasCurrentPass()) return false;
    // Collected locally first, so the caller sees a region only once it has been picked and
    // scaled.
    int values[4] = {0, 0, 0, 0};
    ImageViewer* view = passView(m_currentPass);
    if (!view->pickRegion(values[0], values[1], values[2], values[3])) return false;
    hl::korvel_sdk::Engine engine = m_ctx->engine();
    if (engine.interactiveModeEnabled()) {
        // The IPR image is rendered at a fraction of the final resolution; the region goes back
        // in final pixels, with the ratio the render used (its clamps included).
        const Node camera = m_ctx->scene().camera();
        const auto full = Scene::resolution(camera, false, true);
        const auto ipr = Scene::resolution(camera, true, true);
        // With a full size of 1920x1080 and an IPR size of 960x540 both ratios are 2: a region at
        // 100, 50 of 200x100 becomes 200, 100 of 400x200. A zero IPR size keeps the ratio at 1
        // instead of dividing by zero.
        const double sx = ipr.x ? double(full.x) / ipr.x : 1.0;
        const double sy = ipr.y ? double(full.y) / ipr.y : 1.0;
        values[0] = int(std::lround(values[0] * sx));
        values[1] = int(std::lround(values[1] * sy));
        values[2] = int(std::lround(values[2] * sx));
        values[3] = int(std::lround(values[3] * sy));
    }
    for (int i = 0; i < 4; ++i) {
        if (outs[i]) *outs[i] = values[i];
    }
    return true;
}

void RenderBuffer::showExitFullScreen() {
    if (m_exitAction) m_exitAction->setVisible(true);
}

void RenderBuffer::hideExitFullScreen() {
    if (m_exitAction) m_exitAction->setVisible(false);
}

void RenderBuffer::setCurrentPass(hl::String pass) { m_currentPass = pass; }

QAction* RenderBuffer::findPassAction(hl::String pass) const {
    // The empty name stands for "no pass" and finds nothing.
    if (pass.isEmpty()) return nullptr;
    const QString name = qs(pass);
    for (QAction* action : passActions()) {
        if (passOf(action) == name) return action;
    }
    return nullptr;
}

QList<QAction*> RenderBuffer::passActions() const {
    QList<QAction*> items;
    if (!m_passBar) return items;
    for (QAction* action : m_passBar->actions()) {
        // Keeps toolbar order, which passNames() passes on and updatePasses() compares with the
        // scene's.
        if (!passOf(action).isEmpty()) items.push_back(action);
    }
    return items;
}

hl::StringVector RenderBuffer::passNames() const {
    hl::StringVector names;
    for (QAction* action : passActions()) names.push_back(hs(passOf(action)));
    return names;
}

// ---- Pass menu ----

void RenderBuffer::updateRerenderAction(hl::String pass, QMenu* menu) {
    const Node node = m_ctx->scene().findNode(pass);
    const bool resume = !node.isNull() && m_ctx->scene().canResumeKsi(node);
    const bool stopped = m_ctx->engine().stopped();
    for (QAction* action : menu->actions()) {
        const QString text = action->text();
        // The entry is recognised by its text, which is either of these two because this method
        // swaps them. Changing the wording in createPassAction() means changing it here too. Menus
        // without the entry pass through unchanged.
        if (text != QLatin1String("Re-render") && text != QLatin1String("Resume")) continue;
        action->setText(resume ? QStringLiteral("Resume") : QStringLiteral("Re-render"));
        action->setEnabled(stopped);
    }
}

void RenderBuffer::rerenderPass(hl::String pass) {
    m_ctx->engine().reRender(pass);
    showPass(pass, true);
}

void RenderBuffer::copyPassImage(hl::String pass) {
    ImageViewer* view = passView(pass);
    if (!view) return;
    const QImage& image = view->showsRgb() ? view->rgbImage() : view->image();
    // An empty image, such as the one showProgress() creates a pass with, leaves the clipboard as
    // it is.
    if (image.isNull() || image.width() == 0 || image.height() == 0) return;
    QApplication::clipboard()->setImage(image, QClipboard::Clipboard);
}

// ---- Events and end ----

void RenderBuffer::mousePressEvent(QMouseEvent* event) { QWidget::mousePressEvent(event); }

void RenderBuffer::keyPressEvent(QKeyEvent* event) {
    bool accepted = false;
    const Qt::KeyboardModifiers mods = event->modifiers();
    // Receivers answer through `accepted`, which is read right after the signal, so only directly
    // connected ones can have a say.
    emit keyPressed(event->key(), mods & Qt::AltModifier, mods & Qt::ShiftModifier,
                    mods & Qt::ControlModifier, accepted);
    event->setAccepted(accepted);
    // QWidget's handler ignores what it does not know, which would undo the receivers' answer.
    if (!accepted) QWidget::keyPressEvent(event);
}

void RenderBuffer::shutdown() {
    std::lock_guard<std::mutex> lock(m_shutdownMutex);
    // Runs once: the destructor calls it again even if it was called before, and the second call
    // stops here.
    if (m_closing) return;
    // Set before anything is torn down, as addPass(), showProgress() and updateRenderButtons()
    // return at once when they see it.
    m_closing = true;
    m_passProgress.clear();
    m_currentPass = hl::String();
    for (auto& view : m_views) delete view.value;
    // The progress bar goes with its action.
    for (QAction* action : m_fixedActions) {
        if (m_passBar) m_passBar->removeAction(action);
        delete action;
    }
    m_views.clear();
    m_fixedActions.clear();
    // Cleared so that methods testing these pointers, such as resetProgress() and
    // disableRenderButtons(), do nothing from now on. Pass items and their menus stay until the
    // destructor.
    m_exitAction = m_renderAction = m_iprAction = m_progressAction = nullptr;
    m_renderButton = m_iprButton = nullptr;
    m_progress = nullptr;
}

}  // namespace hl::gui
