/*
 * Draws an indeterminate progress arc and wraps it in a small spinner widget. While the widget is
 * shown and motion is enabled, it subscribes to the shared frame clock and repaints on each tick
 * with the clock's time. When it is not ticking, it passes −1 so that paintSpinner draws a still
 * arc.
 */
#include "ui/kit/spinner.h"

#include "ui/motion.h"

#include <QPainter>

#include <cmath>

void paintSpinner(QPainter &p, const QRectF &box, const QColor &color, qint64 ms)
{
    const QRectF ring = box.adjusted(1, 1, -1, -1); // the 2-pixel stroke stays inside the box
    qreal startDeg = 90;
    qreal sweepDeg = -270;
    if (ms >= 0) {
        // The arc grows and shrinks every 1333 ms while the whole turns steadily.
        constexpr qreal kCycle = 1333;
        // u is the position inside the current cycle, from 0 to 1. For example, ms 333 gives u ≈
        // 0.25, ease(0.5) = 0.5, grow 0.5 and a sweep of −145°.
        const qreal u = std::fmod(qreal(ms), kCycle) / kCycle;
        const auto ease = [](qreal x) { return x * x * (3 - 2 * x); };
        const qreal grow = u < 0.5 ? ease(u * 2) : 1 - ease((u - 0.5) * 2);
        const qreal turn = std::fmod(ms * 0.3, 360.0);
        // In the second half of the cycle the arc shrinks while its start advances up to 250°, so
        // the tail end chases the head.
        const qreal tail = u < 0.5 ? 0 : ease((u - 0.5) * 2) * 250;
        sweepDeg = -(20 + 250 * grow);
        // Each finished cycle adds 250°. This matches the tail at u → 1, so the start does not
        // jump back when a new cycle begins.
        startDeg = 90 - turn - tail - std::floor(ms / kCycle) * 250;
    }
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(color, 2);
    pen.setCapStyle(Qt::FlatCap);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    // QPainter arcs take sixteenths of a degree, and a negative sweep runs clockwise.
    p.drawArc(ring, int(startDeg * 16), int(sweepDeg * 16));
    p.restore();
}

Spinner::Spinner(int size, ColorSpec color, QWidget *parent)
    : QWidget(parent), m_size(size), m_color(color)
{
    setFixedSize(size, size);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void Spinner::setColor(ColorSpec color)
{
    m_color = color;
    update();
}

void Spinner::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Motion is checked only when the spinner is shown. Switching motion later takes effect at the
    // next show.
    m_ticking = Motion::enabled();
    if (m_ticking)
        Motion::frames(this, true);
}

void Spinner::hideEvent(QHideEvent *event)
{
    Motion::frames(this, false);
    m_ticking = false;
    QWidget::hideEvent(event);
}

void Spinner::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    paintSpinner(p, rect(), m_color.resolve(this, c(this).brand), m_ticking ? Motion::nowMs() : -1);
}
