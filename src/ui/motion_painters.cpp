/*
 * Paints the identity motifs onto a caller's QPainter. Each paint function takes an area, saves
 * the painter state, draws fixed shapes placed or scaled from that area, and restores the state,
 * so the caller's pen, brush, clip and render hints survive. paintBackdrop is the only one that
 * moves: its value t becomes an angle a = 2πt that drives sines and cosines for every halo and
 * diamond position. The two gradient builders return brushes instead of painting, which leaves
 * filling and clipping to the caller. The functions share no state, so they can be called in any
 * order.
 */
#include "ui/motion_painters.h"

#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <cmath>
#include <numbers>

namespace Motif {

void paintKente(QPainter &p, const QRectF &area)
{
    struct Stripe
    {
        int width;
        QColor color;
    };
    const Stripe stripes[] = {{18, blue()}, {8, green()}, {8, gold()}, {4, orange()}, {10, teal()}};
    p.save();
    p.setClipRect(area, Qt::IntersectClip);
    p.setPen(Qt::NoPen);
    qreal x = area.left();
    // The outer loop repeats the pattern, and the inner check stops partway through it once x
    // passes the right edge; the clip set above trims the stripe that crosses the edge. Example:
    // for an area 100 wide, two repeats reach 96, and the blue stripe from 96 to 114 is cut at
    // 100. A zero-width area draws nothing.
    while (x < area.right()) {
        for (const Stripe &s : stripes) {
            if (x >= area.right())
                break;
            p.fillRect(QRectF(x, area.top(), s.width, area.height()), s.color);
            x += s.width;
        }
    }
    p.restore();
}

void paintDashFrame(QPainter &p, const QRectF &area, const QColor &color, qreal radius)
{
    // Insetting by half a pixel centres a 1-pixel stroke on whole pixels, so it does not blur
    // across two. An area of one pixel or less in either direction leaves nothing to draw.
    const QRectF r = area.adjusted(0.5, 0.5, -0.5, -0.5);
    if (r.width() <= 0 || r.height() <= 0)
        return;
    QPainterPath outline;
    outline.addRoundedRect(r, radius, radius);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // Dash lengths are in pen widths; at width 1 they are pixels: 4 drawn, 3 skipped, from the
    // outline's start point, the last dash cut where the outline ends.
    QPen pen(color, 1);
    // Flat caps keep each dash exactly 4 long; square or round caps would extend dashes into the
    // gaps.
    pen.setCapStyle(Qt::FlatCap);
    pen.setDashPattern({4, 3});
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawPath(outline);
    p.restore();
}

void paintDiamond(QPainter &p, const QRectF &area, const QColor &color)
{
    // Only the width sets the scale, so a non-square area still gets a square emblem anchored at
    // its top-left. Example: width 20 gives k = 0.5, so the tip (20,2) lands at left + 10, top +
    // 1, and the pen is 0.75 wide.
    const qreal k = area.width() / 40.0;
    const auto at = [&](qreal x, qreal y) { return QPointF(area.left() + x * k, area.top() + y * k); };
    QPolygonF outer({at(20, 2), at(38, 20), at(20, 38), at(2, 20)});
    QPolygonF inner({at(20, 12), at(28, 20), at(20, 28), at(12, 20)});
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(color, 1.5 * k);
    pen.setJoinStyle(Qt::MiterJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawPolygon(outer);
    // The inner diamond has no stroke and is always gold, whatever `color` is.
    p.setPen(Qt::NoPen);
    p.setBrush(gold());
    p.drawPolygon(inner);
    p.restore();
}

namespace {
// Replaces the alpha rather than multiplying it, so alpha(c, 0) is fully transparent even for a
// colour that was already translucent.
QColor alpha(QColor c, qreal a)
{
    c.setAlphaF(float(a));
    return c;
}

void halo(QPainter &p, QPointF centre, qreal radius, const QColor &color)
{
    // A zero or negative radius, which a collapsed area produces, draws nothing.
    if (radius <= 0)
        return;
    // The gradient fades to the same hue at zero alpha, so the halo has no visible rim. The pen is
    // left as the caller set it; paintBackdrop sets NoPen first.
    QRadialGradient g(centre, radius);
    g.setColorAt(0, color);
    g.setColorAt(1, alpha(color, 0));
    p.setBrush(g);
    p.drawEllipse(centre, radius, radius);
}
} // namespace

void paintBackdrop(QPainter &p, const QRectF &area, qreal t)
{
    // Example: t = 0.25 gives a = π/2, which moves the first halo's centre from 0.18 w to 0.24 w
    // across the area.
    const qreal a = 2 * std::numbers::pi * t;
    const qreal w = area.width();
    const qreal h = area.height();
    // Halo radii follow the shorter side, so on a wide band the halos stay round and keep to the
    // band's height.
    const qreal s = qMin(w, h);
    const qreal x0 = area.left();
    const qreal y0 = area.top();
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    halo(p, QPointF(x0 + (0.18 + 0.06 * std::sin(a)) * w, y0 + (0.25 + 0.08 * std::cos(a)) * h),
         0.7 * s, alpha(green(), 0.28));
    halo(p, QPointF(x0 + (0.85 + 0.05 * std::cos(a)) * w, y0 + (0.8 + 0.06 * std::sin(a)) * h),
         0.8 * s, alpha(gold(), 0.18));
    halo(p, QPointF(x0 + (0.6 + 0.07 * std::sin(a + 1.5)) * w, y0 + (0.1 + 0.05 * std::cos(a)) * h),
         0.55 * s, alpha(lightBlue(), 0.16));

    struct D
    {
        qreal fx, fy, r;
    };
    const D diamonds[] = {{0.12, 0.78, 26}, {0.9, 0.18, 34}, {0.72, 0.62, 18}, {0.4, 0.9, 22},
                          {0.28, 0.12, 16}};
    const QPen stroke(alpha(Qt::white, 0.12), 1.4);
    const QColor fill = alpha(gold(), 0.35);
    for (int i = 0; i < 5; ++i) {
        const D &d = diamonds[i];
        // The drift is in pixels, not fractions of the area, so it looks the same on any size of
        // band. Adding i to the angle puts each diamond at its own phase, so they do not move in
        // step.
        const QPointF c(x0 + d.fx * w + 10 * std::sin(a + i), y0 + d.fy * h + 12 * std::cos(i + 1.3 * a));
        // Builds a diamond with half-diagonal r around c (top, right, bottom, left). It is drawn
        // twice: the outline at d.r, then a gold fill at 0.38 of that size.
        const auto diamond = [&](qreal r) {
            return QPolygonF({c + QPointF(0, -r), c + QPointF(r, 0), c + QPointF(0, r),
                              c + QPointF(-r, 0)});
        };
        p.setPen(stroke);
        p.setBrush(Qt::NoBrush);
        p.drawPolygon(diamond(d.r));
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawPolygon(diamond(0.38 * d.r));
    }
    p.restore();
}

QLinearGradient backdropGradient(const QRectF &area)
{
    // The gradient runs corner to corner, so its direction follows the area's aspect ratio rather
    // than a fixed 45°.
    QLinearGradient g(area.topLeft(), area.bottomRight());
    g.setColorAt(0, QColor(0x0A, 0x24, 0x33));
    g.setColorAt(0.5, QColor(0x13, 0x46, 0x60));
    g.setColorAt(1, QColor(0x14, 0x56, 0x6B));
    return g;
}

QLinearGradient shimmerGradient(const QRectF &bounds, qreal slide, qreal peak)
{
    // The span is exactly one width, shifted by `slide` widths. Slide 0 puts the peak at the
    // centre, −0.5 at the left edge, and 1 a full width to the right, off the bounds. Both y
    // values are 0, so the gradient varies only horizontally.
    const qreal dx = slide * bounds.width();
    QLinearGradient g(QPointF(bounds.left() + dx, 0), QPointF(bounds.right() + dx, 0));
    // Pad spread holds the transparent end stops beyond the shifted span, so a single highlight
    // shows instead of a repeating one.
    g.setSpread(QGradient::PadSpread);
    g.setColorAt(0, alpha(Qt::white, 0));
    g.setColorAt(0.5, alpha(Qt::white, peak));
    g.setColorAt(1, alpha(Qt::white, 0));
    return g;
}

} // namespace Motif
