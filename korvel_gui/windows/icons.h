#pragma once

#include <QByteArray>
#include <QIcon>
#include <QIconEngine>

#include "hl/string.h"
#include "korvel_sdk/node.h"

namespace hl::gui {

/// An icon drawn from an SVG document at whatever size Qt asks for. Every mode and state looks
/// the same.
class SvgIconEngine : public QIconEngine {
public:
    /// Keeps the document's UTF-8 bytes.
    explicit SvgIconEngine(const hl::String& svg);
    ~SvgIconEngine() override;

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override;
    /// The document on a transparent ARGB32 picture of that size.
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override;
    QIconEngine* clone() const override;

private:
    QByteArray m_svg;
};

/// The icon of the node's type (its definition's SVG, else its closest base's), made once per
/// type and cached; an empty icon for a null node. Thread-safe.
QIcon iconForNode(const hl::korvel_sdk::Node& node);

/// The icon of that name, made once and cached: the SDK's built-in icon, else the resource
/// ":/res/<name>.svg", else ":/res/grey/<name>.svg", else the built-in icon whose name differs
/// only in letter case, else the SDK's "missing" icon (`found`, when given, is then false).
/// Node types and names share one cache: the first request for a key fills it. Thread-safe.
QIcon iconForName(const hl::String& name, bool* found = nullptr);

}  // namespace hl::gui
