#pragma once

#include <QString>
#include <QTextEdit>
#include <functional>

namespace hl::gui {

class AppCtx;

/// The log panel: every message of the log as a coloured, time-stamped line, kept for the
/// panel's life. Warnings and errors also go to the two callbacks; progress messages go to the
/// context's progress display and are never printed. Messages logged on other threads are
/// queued to the GUI thread.
class Console : public QTextEdit {
    Q_OBJECT

public:
    using TextCallback = std::function<void(const QString&)>;

    /// ctx may be null (progress messages are then dropped).
    Console(AppCtx* ctx, TextCallback onWarning, TextCallback onError, QWidget* parent = nullptr);
    ~Console() override;

public slots:
    /// Appends one message of the log kind `type` (hl::LogType).
    void onMessage(uint type, QString text);

private:
    AppCtx* m_ctx;
    TextCallback m_onWarning;
    TextCallback m_onError;
};

}  // namespace hl::gui
