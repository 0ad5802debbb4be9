#pragma once

#include <QColor>
#include <QList>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QRectF>

#include <functional>

class QPainter;
class QWidget;

// A drop shadow as designers write it: colour (with its opacity), offset and blur radius.
struct BoxShadow
{
    QColor color;
    QPointF offset;
    qreal blur = 0;
};

// What a widget casts right now: its corner radius, its shadows, and an overall opacity.
struct ShadowSpec
{
    qreal radius = 0;
    QList<BoxShadow> shadows;
    qreal opacity = 1.0;
    qreal scale = 1.0; // about the box's centre (a pressed button shrinks with its shadow)
    // The caster is not opaque now (faded, shrinking): keep the shadow off its own area so it
    // does not show through. Costs a clip, so opaque casters leave it off.
    bool punchOut = false;
};

// Paints the shadows of a rounded box from cached, pre-blurred nine-patch pixmaps (one per
// radius, blur, colour and pixel ratio), so a list of cards never blurs anything per frame.
void paintShadows(QPainter &p, const QRectF &box, qreal radius, const QList<BoxShadow> &shadows);
// The area the shadows of `box` can touch.
QRectF shadowBounds(const QRectF &box, const QList<BoxShadow> &shadows);

// Wrappers that move or fade their child (Reveal, ShakeBox) implement this so that painted
// shadows follow what is shown: the child's extra shift and opacity, and where the child
// appears (its real position may be parked out of sight during a snapshot animation).
class ShadowPassThrough
{
public:
    virtual ~ShadowPassThrough() = default;
    // Top-left corner where the child appears, in the wrapper's coordinates.
    virtual QPointF shownChildPos() const = 0;
    virtual qreal shownChildOpacity() const = 0;
};

// Casts the painted shadow of one widget. A widget cannot paint outside its own rectangle, so
// its shadow is drawn by a transparent layer at the bottom of the nearest ancestor that paints
// something (skipping pass-through wrappers and bare QWidget containers; one layer per such
// ancestor, shared by all its casters): the shadow sits under every sibling, as in a designer's
// mock-up, and no QGraphicsEffect is involved.
class ShadowCaster : public QObject
{
    Q_OBJECT
public:
    // The caster lives as long as `target`; `spec` is asked at paint time (it may read the
    // theme and the hover state).
    ShadowCaster(QWidget *target, std::function<ShadowSpec()> spec);
    ~ShadowCaster() override;

    QWidget *target() const { return m_target; }
    ShadowSpec spec() const { return m_spec ? m_spec() : ShadowSpec(); }
    // Call when the spec changes (hover, theme): repaints the shadow area.
    void refresh();
    // Finds the host again (its layer calls this when the host turned out to be see-through).
    void reattach();

    // The box and opacity the target shows inside `host`, following pass-through wrappers;
    // false when it is not shown.
    bool placeIn(const QWidget *host, QRectF *box, qreal *opacity) const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void attach();
    void detach();
    void repaintArea();

    QWidget *m_target;
    std::function<ShadowSpec()> m_spec;
    QPointer<QWidget> m_host;
    QList<QPointer<QWidget>> m_watched; // the target and the wrappers up to the host
    QRectF m_lastArea;
};
