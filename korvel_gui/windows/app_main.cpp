/*
 * Turns the command line into one window mode and runs that window until its event loop ends.
 * Requests that only print, and conflicting or unsupported modes, return before the application
 * object is made. Otherwise runMain() prepares the environment, creates that object and hands over
 * to runWindow(), which owns the window and the splash screen. Two atomics tell onFatalError()
 * whether a message box exists and may still be shown; runWindow() changes them in step with the
 * window's life. Live SDK objects are counted last, after the window is gone.
 */
#include "korvel_gui/windows/app_main.h"

#include <QIcon>
#include <QSettings>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <cstdio>
#include <memory>
#include <unistd.h>

#include "hl/fs.h"
#include "hl/log.h"
#include "hl/os.h"
#include "hl/path.h"
#include "korvel_cli/viewer/start_report.h"
#include "korvel_gui/windows/dark_style.h"
#include "korvel_gui/windows/dev_switches.h"
#include "korvel_gui/windows/message_box.h"
#include "korvel_gui/windows/render_window.h"
#include "korvel_gui/windows/resources.h"
#include "korvel_gui/windows/splash_screen.h"
#include "korvel_gui/windows/window_settings.h"
#include "korvel_sdk/engine.h"
#include "korvel_sdk/input.h"
#include "korvel_sdk/node.h"
#include "korvel_sdk/output.h"
#include "korvel_sdk/scene.h"

namespace hl::gui {

namespace {

const char* const kFatalText =
    "An unexpected fatal error has occurred. Since we cannot reason about the integrity of the "
    "scene in this state, Korvel must now exit without attempting to save, in order to protect "
    "your data.\n\nPlease note what you were doing when this occurred and contact us so we can "
    "attempt to diagnose and fix the problem.";

// Written only by runMain, read by the fatal-error handler.
std::atomic<util::KorvelMessageBox*> fatalBox{nullptr};
// Set when the event loop has returned; from then on a fatal error is printed, since a box would
// start a new loop over a window being torn down.
std::atomic<bool> exited{false};

struct OptionRow {
    const char* shortName;
    const char* longName;
    const char* help;
};

// The long names are the keys that runMain() and runWindow() pass to have(), so a rename must be
// made in both places.
const OptionRow kOptions[] = {
    {"ng", "nogui", "Start the application in console mode."},
    {"rw", "renderwindow", "Start the application in Render Window mode. This is the default."},
    {"se", "sceneeditor", "Start the application in Scene Editor mode."},
    {"ne", "nodeeditor", "Start the application in Node Editor mode."},
    {"me", "materialeditor", "Start the application in Material Editor mode."},
    {"mn", "minimized", "Start the application minimized."},
    {"r", "render", "Start rendering immediately."},
    {"ri", "renderipr", "Start rendering immediately in IPR mode."},
    {"sc", "showconsole",
     "Leave the console window open. When starting from a console, use this flag to prevent "
     "that console being closed."},
    {"ns", "nosplash", "Prevent showing of splash screen in gui mode."},
    {"mi", "machineinfo", "Print machine/os info and exit."},
    {"tp", "thirdparty", "Print third-party licenses used by Korvel and exit."},
    {"oc", "ocio", "Specify a custom OCIO config path."},
};

// Writes by length and not through a format string, so a percent sign in the text is printed as it
// stands. No line break is added.
void writeOut(const hl::String& text) {
    std::fwrite(text.buf(), 1, text.len(), stdout);
    std::fflush(stdout);
}

// In developer mode: the SDK objects still alive when the program ends.
void reportLeaks() {
    if (!util::isDevMode()) return;
    const hl::String rule('=', 79);
    std::fprintf(stderr,
                 "\n%s\n\n Korvel instance counts, immediately prior to exit (all should be "
                 "zero):\n\n   Inputs:   %lld\n   Outputs:  %lld\n   Nodes:    %lld\n   Scenes:   "
                 "%lld\n\n%s\n\n",
                 rule.buf(), static_cast<long long>(hl::korvel_sdk::Input::instanceCount()),
                 static_cast<long long>(hl::korvel_sdk::Output::instanceCount()),
                 static_cast<long long>(hl::korvel_sdk::Node::instanceCount()),
                 static_cast<long long>(hl::korvel_sdk::Scene::instanceCount()), rule.buf());
}

// Only the render window passes withSplash, and with it come the splash screen, the fatal-error
// box and the minimised start. For the other windows fatalBox stays null, so a fatal error goes to
// standard error.
template <class Window>
int runWindow(hl::Args& args, const QString& name, bool withSplash) {
    QApplication::setApplicationName(name);
    std::unique_ptr<SplashScreen> splash;
    if (withSplash) {
        splash = std::make_unique<SplashScreen>(0, nullptr);
        if (!args.have("nosplash")) {
            splash->show();
            // The event loop is not running yet, so pending events are handled once by hand to let
            // the splash appear before the window is built.
            QCoreApplication::processEvents();
        }
    }
    auto window = std::make_unique<Window>(&args, nullptr, Qt::WindowFlags());
    if (withSplash) {
        // Built ahead of need, so the handler has only to run it. The window is its parent and
        // deletes it.
        auto* box = new util::KorvelMessageBox(QStringLiteral("Fatal error"),
                                               QString::fromLatin1(kFatalText),
                                               QMessageBox::Critical, window.get());
        fatalBox = box;
    }
    window->setWindowIcon(QIcon(QStringLiteral(":/res/korvel.ico")));
    window->resize(2000, 1280);
    util::fitToScreen(window.get());
    if (withSplash && args.have("minimized")) {
        // A maximised window is first mapped in the normal state whatever else it is: it is
        // shown minimised alone, and maximised again once shown.
        window->setWindowState(Qt::WindowMinimized);
        window->show();
        // Fires once exec() is running. The window is the timer's context object, so the call is
        // dropped if the window is destroyed first. The current state is kept and Maximized is
        // added to it.
        QTimer::singleShot(0, window.get(), [w = window.get()] {
            w->setWindowState(w->windowState() | Qt::WindowMaximized);
        });
    } else
        window->show();
    if (splash) splash->close();
    const int result = QApplication::exec();
    // The order matters: the handler is cut off from the box first, because window.reset() deletes
    // it.
    exited = true;
    fatalBox = nullptr;
    window.reset();
    splash.reset();
    return result;
}

}  // namespace

App::~App() = default;

const char* appModeName(AppMode mode) {
    switch (mode) {
        case AppMode::Console:
            return "Console";
        case AppMode::RenderWindow:
            return "Render Window";
        case AppMode::SceneEditor:
            return "Scene Editor";
        case AppMode::NodeEditor:
            return "Node Editor";
        case AppMode::MaterialEditor:
            return "Material Editor";
        default:
            return "unset";
    }
}

// The first mode wins and a second call fails, even for the same mode. With nogui and sceneeditor
// both given, Console is stored first and the message says that Scene Editor cannot be set.
bool setAppMode(AppMode& mode, AppMode wanted) {
    if (mode == AppMode::Unset) {
        mode = wanted;
        return true;
    }
    writeOut(hl::String("ERROR: cannot set app to ") + appModeName(wanted) +
             ", it is already set to " + appModeName(mode) + ".");
    return false;
}

void declareOptions(hl::Args& args) {
    for (const OptionRow& row : kOptions) args.add(row.shortName, row.longName, "", row.help);
}

void setupEnvironment() {
    hl::os::enableHighPriority();
    // Only a relocated bundle brings its own Qt plugins; elsewhere they would hide Debian's.
    const hl::String dir = hl::Path::canonical(hl::fs::exeDir());
    // A platforms directory beside the program marks such a bundle; without it this function
    // leaves the two variables as they were.
    const hl::String platforms = hl::Path::join(dir, "platforms");
    if (hl::Path(platforms, true).isDir()) {
        hl::os::setEnv("QT_PLUGIN_PATH", dir, true);
        hl::os::setEnv("QT_QPA_PLATFORM_PLUGIN_PATH", hl::Path::canonical(platforms), true);
    }
    // Only 1, with or without surrounding blanks, selects Qt's own dialogs; another text leaves
    // the native ones on.
    const bool qtDialogs = hl::os::getEnv("KORVEL_USE_QT_DIALOGS").trim() == "1";
    // Qt reads the OpenGL attributes while the application object is constructed, so setting them
    // later would have no effect.
    QCoreApplication::setAttribute(Qt::AA_UseDesktopOpenGL, true);
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts, true);
    QCoreApplication::setAttribute(Qt::AA_UseStyleSheetPropagationInWidgetStyles, true);
    QCoreApplication::setAttribute(Qt::AA_NativeWindows, false);
    QCoreApplication::setAttribute(Qt::AA_DontCreateNativeWidgetSiblings, true);
    QCoreApplication::setAttribute(Qt::AA_ForceRasterWidgets, false);
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs, qtDialogs);
    QCoreApplication::setAttribute(Qt::AA_CompressHighFrequencyEvents, true);
    initResources();
}

int printHelp(const hl::Args& args) {
    writeOut(args.help("Korvel", "korvel", hl::korvel_sdk::Engine::version().toString(true),
                       "[-i:path] [-o:path]", "", ""));
    return 0;
}

int printMachineInfo() { return hl::korvel_gui::logMachineInfo("Korvel"); }

int runMain(hl::Args& args) {
    // Only the version: no option is declared yet, whatever else the line holds.
    if (args.versionReqested()) {
        writeOut(hl::korvel_sdk::Engine::version().toString(true));
        return 0;
    }
    declareOptions(args);
    if (args.helpRequested()) return printHelp(args);
    (void)args.ok();  // unknown arguments do not stop the program
    if (args.have("thirdparty")) {
        const hl::String notices = hl::korvel_sdk::Engine::thirdPartyLicenseInfo();
        if (notices.isEmpty()) {
            writeOut("Failed to retrieve embedded license text\n");
            return 1;
        }
        writeOut(notices);
        return 0;
    }
    if (args.have("machineinfo")) return printMachineInfo();

    AppMode mode = AppMode::Unset;
    const std::pair<const char*, AppMode> modes[] = {
        {"nogui", AppMode::Console},
        {"renderwindow", AppMode::RenderWindow},
        {"sceneeditor", AppMode::SceneEditor},
        {"nodeeditor", AppMode::NodeEditor},
        {"materialeditor", AppMode::MaterialEditor},
    };
    // Modes are tried in table order, not in the order typed. A second one on the line ends the
    // program with 1.
    for (const auto& [option, wanted] : modes)
        if (args.have(option) && !setAppMode(mode, wanted)) return 1;
    if (mode == AppMode::Unset) mode = AppMode::RenderWindow;
    if (mode == AppMode::Console) {
        writeOut("Application started in console mode, but we don't actually support this yet.\n");
        return 1;
    }

    setupEnvironment();
    const QString version =
        QString::fromUtf8(hl::korvel_sdk::Engine::version().toString(false).buf());
    // QApplication keeps a reference to argc, so the variable is declared before app and outlives
    // it.
    int argc = args.argc();
    App app(argc, const_cast<char**>(args.argv()));
    QApplication::setOrganizationName(QStringLiteral("Harrow Labs"));
    QApplication::setOrganizationDomain(QStringLiteral("harrowlabs.com"));
    QApplication::setApplicationVersion(version);
    // A QSettings made without arguments takes its names and format from these application-wide
    // settings, so they are set before any window is built.
    QSettings::setDefaultFormat(QSettings::IniFormat);
    // The application takes ownership of the style object.
    QApplication::setStyle(new DarkStyle);
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/res/korvel.ico")));

    int result = 0;
    const QString suffix = QStringLiteral(" [") + version + QStringLiteral("]");
    switch (mode) {
        case AppMode::SceneEditor:
            result = runWindow<FramelessSceneWindow>(
                args, QStringLiteral("Korvel Scene Editor") + suffix, false);
            break;
        case AppMode::NodeEditor:
            result = runWindow<FramelessNodeWindow>(
                args, QStringLiteral("Korvel Node Editor") + suffix, false);
            break;
        case AppMode::MaterialEditor:
            result = runWindow<FramelessMaterialWindow>(
                args, QStringLiteral("Korvel Material Editor") + suffix, false);
            break;
        // Only RenderWindow arrives here: Unset was replaced by it and Console has returned.
        default:
            result = runWindow<FramelessRenderWindow>(args, QStringLiteral("Korvel") + suffix,
                                                      true);
            break;
    }
    // Called after runWindow() has destroyed the window, so handles it held no longer count.
    reportLeaks();
    return result;
}

void onFatalError() {
    // Loaded once, so the test and exec() use the same pointer.
    util::KorvelMessageBox* box = fatalBox.load();
    // The box is a GUI object: only the GUI thread with its loop still running may show it.
    const bool onGuiThread = QCoreApplication::instance() &&
                             QThread::currentThread() == QCoreApplication::instance()->thread();
    if (!exited && box && onGuiThread) {
        box->exec();
    } else {
        std::fprintf(stderr, "Fatal error: %s\n", kFatalText);
        std::fflush(stderr);
    }
    // _exit() skips exit handlers, static destructors and the flushing of streams, so no more
    // program code runs over a damaged state; this is why stderr is flushed by hand.
    _exit(1);
}

}  // namespace hl::gui
