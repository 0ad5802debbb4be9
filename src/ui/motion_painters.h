#pragma once

#include <QColor>
#include <QLinearGradient>
#include <QRectF>

class QPainter;

// The hand-painted motifs of the visual identity. Each is a plain function of its area (and
// its colour or animation value), so widgets and tests can paint them anywhere.
namespace Motif {

// Fixed colours of the motifs.
inline QColor blue() { return QColor(0x18, 0x73, 0xA1); }
inline QColor green() { return QColor(0x27, 0x91, 0x60); }
inline QColor gold() { return QColor(0xEB, 0x9F, 0x2F); }
inline QColor orange() { return QColor(0xDC, 0x72, 0x2D); }
inline QColor teal() { return QColor(0x28, 0x82, 0x81); }
inline QColor lightBlue() { return QColor(0x7F, 0xB2, 0xCF); }

// Kente cloth: vertical stripes 18 blue, 8 green, 8 gold, 4 orange, 10 teal (48 per repeat),
// from the left edge to the right one, each the full height; the last stripe is clipped.
void paintKente(QPainter &p, const QRectF &area);
constexpr int kKenteRepeat = 48;

// A dashed rounded rectangle, inset half a pixel: radius 14, stroke 1, dashes 4 and gaps 3
// along the outline from its start point, the last dash cut at the end.
void paintDashFrame(QPainter &p, const QRectF &area, const QColor &color, qreal radius = 14);

// The diamond emblem on a 40 × 40 grid scaled to the area's width: the outer diamond through
// (20,2) (38,20) (20,38) (2,20) stroked 1.5 units in `color`, the inner one through
// (20,12) (28,20) (20,28) (12,20) filled gold.
void paintDiamond(QPainter &p, const QRectF &area, const QColor &color);

// The moving layer of the hero backdrop at animation value t (0…1): three drifting halos and
// five drifting diamonds.
void paintBackdrop(QPainter &p, const QRectF &area, qreal t);

// The still layer under it: a top-left to bottom-right gradient #0A2433, #134660, #14566B.
QLinearGradient backdropGradient(const QRectF &area);

// Skeleton shimmer: transparent, white at `peak` opacity, transparent (stops 0, 0.5, 1) across
// `bounds`, shifted horizontally by `slide` × its width (the slide gradient transform).
QLinearGradient shimmerGradient(const QRectF &bounds, qreal slide, qreal peak);

} // namespace Motif

// Easing curves the motions use, as plain functions of t in 0…1.
namespace Ease {
inline qreal outCubic(qreal t)
{
    const qreal u = 1 - t;
    return 1 - u * u * u;
}
// Ease-out with a slight overshoot (the usual back constant 1.70158).
inline qreal outBack(qreal t)
{
    constexpr qreal s = 1.70158;
    const qreal u = t - 1;
    return 1 + (s + 1) * u * u * u + s * u * u;
}
} // namespace Ease
