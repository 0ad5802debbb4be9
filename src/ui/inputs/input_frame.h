#pragma once

#include "core/theme.h"

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QRectF>

#include <functional>

class QPainter;
class QWidget;
class Tween;

// The look every input box shares: radius 10, the input fill, a 1-pixel border that is red
// with an error, focus blue while focused, light blue under the mouse and the strong border
// otherwise, and while focused a 3-pixel glow around the box.
namespace InputLook {
constexpr qreal kRadius = 10;
constexpr int kGlowSpread = 3;

inline QColor errorBorder()
{
    return QColor(0xDC, 0x26, 0x26);
}
inline QColor focusBorder()
{
    return QColor(0x2A, 0x7B, 0xA8);
}
inline QColor hoverBorder()
{
    return QColor(0x7F, 0xB2, 0xCF);
}

// Border colour by precedence: error, focused, hovered, rest.
QColor border(const QorColors &col, bool error, bool focused, bool hovered);
// The glow while focused (focus blue at 35 %, or red at 20 % with an error); transparent when
// not focused.
QColor glow(bool error, bool focused);

// Fills and strokes the box (a 1-pixel border inside `box`).
void paintBox(QPainter &p, const QRectF &box, const QColor &fill, const QColor &border);
} // namespace InputLook

// The border and glow colours of an input box, eased over dur() whenever the state changes.
class FrameColors : public QObject
{
    Q_OBJECT
public:
    FrameColors(QWidget *box, std::function<void()> onChange);

    // New target colours; eases towards them (at once in lite state).
    void setTarget(const QColor &border, const QColor &glow);
    // Shows these colours at once (a theme switch is not a state change).
    void jump(const QColor &border, const QColor &glow);
    QColor border() const;
    QColor glow() const;

private:
    QWidget *m_box;
    Tween *m_tween;
    std::function<void()> m_onChange;
    QColor m_fromBorder, m_toBorder;
    QColor m_fromGlow, m_toGlow;
};

// A ring of `spread` pixels around a rounded box, drawn outside the box's own widget (a widget
// cannot paint beyond its rectangle): a transparent layer in the nearest ancestor that has room
// for it, stacked right above the branch that holds the box, following it as it moves.
class FocusHalo : public QObject
{
    Q_OBJECT
public:
    FocusHalo(QWidget *target, qreal radius, int spread = InputLook::kGlowSpread);
    ~FocusHalo() override;

    // Transparent hides the ring.
    void setColor(const QColor &color);
    QColor color() const { return m_color; }
    // The layer drawing the ring now (tests), null while hidden.
    QWidget *layer() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void place();
    void watch(QWidget *host);
    void unwatch();

    QWidget *m_target;
    qreal m_radius;
    int m_spread;
    QColor m_color = Qt::transparent;
    QPointer<QWidget> m_layer;
    QList<QPointer<QWidget>> m_watched;
    bool m_placing = false;
};
