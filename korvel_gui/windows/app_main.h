#pragma once

#include <QApplication>

#include "hl/args.h"

namespace hl::gui {

/// The program's window modes.
enum class AppMode : int {
    Unset = 0,
    Console = 1,
    RenderWindow = 2,
    SceneEditor = 3,
    NodeEditor = 4,
    MaterialEditor = 5,
};

/// "unset", "Console", "Render Window", "Scene Editor", "Node Editor", "Material Editor".
const char* appModeName(AppMode mode);

/// Stores `wanted` while `mode` is still unset; otherwise prints the mode error and fails.
bool setAppMode(AppMode& mode, AppMode wanted);

/// Declares the program's options on the parser (after the built-in ones).
void declareOptions(hl::Args& args);

/// Process environment and Qt attributes, before the application object exists.
void setupEnvironment();

/// The parser's help text on standard output; 0.
int printHelp(const hl::Args& args);

/// The machine report through the log; 0.
int printMachineInfo();

/// The program: options, print-only modes, the window of the chosen mode and its event loop.
/// The process's exit code.
int runMain(hl::Args& args);

/// Last resort for a fatal internal error (a pure virtual call): the fatal-error box when it can
/// be shown, else the text on standard error; then the process ends with code 1, saving nothing.
[[noreturn]] void onFatalError();

/// The application object.
class App : public QApplication {
    Q_OBJECT

public:
    App(int& argc, char** argv) : QApplication(argc, argv) {}
    ~App() override;
};

}  // namespace hl::gui
