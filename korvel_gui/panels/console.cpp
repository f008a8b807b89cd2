#include "korvel_gui/panels/console.h"

#include <QColor>
#include <QMetaObject>
#include <QMetaType>
#include <QScrollBar>
#include <QTextCursor>
#include <cstdlib>

#include "hl/log.h"
#include "hl/time.h"
#include "korvel_gui/windows/app_ctx.h"

namespace hl::gui {

namespace {

const QColor kGrey(140, 140, 140);
const QColor kWarning(255, 200, 50);
const QColor kError(255, 90, 60);
const QColor kText(200, 200, 200);

// The view follows new lines while it is this close to the bottom.
constexpr int kFollowDistance = 40;

// Runs on whichever thread logged: it only posts (or, on the GUI thread, makes) the call and
// never waits for the GUI thread, which may itself be unsubscribing.
void deliver(void* key, hl::LogType type, const char* text) {
    if (!key) return;
    QMetaObject::invokeMethod(static_cast<Console*>(key), "onMessage", Qt::AutoConnection,
                              Q_ARG(uint, static_cast<uint>(type)),
                              Q_ARG(QString, QString::fromUtf8(text)));
}

}  // namespace

Console::Console(AppCtx* ctx, TextCallback onWarning, TextCallback onError, QWidget* parent)
    : QTextEdit(parent),
      m_ctx(ctx),
      m_onWarning(std::move(onWarning)),
      m_onError(std::move(onError)) {
    qRegisterMetaType<uint>("uint");
    qRegisterMetaType<QString>("QString");
    setReadOnly(true);
    setObjectName(QStringLiteral("Console"));
    setWordWrapMode(QTextOption::NoWrap);
    QFont smaller = font();
    smaller.setPointSizeF(smaller.pointSizeF() * 0.85);
    setFont(smaller);
    hl::subscribeLog(this, &deliver);
}

Console::~Console() {
    // Returns once no delivery to this console is in flight; a call already posted is dropped
    // with the object's pending events.
    hl::unsubscribeLog(this);
}

void Console::onMessage(uint type, QString text) {
    const auto kind = static_cast<hl::LogType>(type);
    if (kind == hl::LogType::Progress) {
        if (!m_ctx) return;
        const hl::String message(text.toUtf8().constData());
        m_ctx->showProgress(hl::logProgressText(message), hl::logProgressValue(message));
        return;
    }
    QScrollBar* bar = verticalScrollBar();
    const int position = bar->value();
    const int maximum = bar->maximum();

    switch (kind) {
        case hl::LogType::Warning:
            setTextColor(kWarning);
            break;
        case hl::LogType::Error:
            setTextColor(kError);
            break;
        case hl::LogType::Custom:
            setTextColor(kText);
            break;
        default:
            setTextColor(kGrey);
            break;
    }
    append(QString::fromUtf8(hl::logTag(kind)));
    if (kind != hl::LogType::Custom) {
        moveCursor(QTextCursor::End);
        setTextColor(kGrey);
        const hl::String time = hl::sys::Time::now().format("%H:%M:%S", true);
        insertPlainText(QStringLiteral("[%1] ").arg(QString::fromUtf8(time.buf())));
    }
    moveCursor(QTextCursor::End);
    setTextColor(kText);
    insertPlainText(text);

    if (std::abs(maximum) - std::abs(position) < kFollowDistance) {
        bar->setValue(bar->maximum());
    } else {
        bar->setValue(position);
    }

    if (kind == hl::LogType::Warning && m_onWarning) m_onWarning(text);
    if (kind == hl::LogType::Error && m_onError) m_onError(text);
}

}  // namespace hl::gui
