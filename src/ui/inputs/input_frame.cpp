/*
 * Shared drawing for input boxes: InputLook picks and paints border and glow colours, FrameColors
 * eases from the shown colours to new targets, and FocusHalo draws the glow as a ring on a
 * separate layer widget. A box calls setTarget on a state change and jump on a theme change, and
 * reads border() and glow() while painting. FocusHalo puts its layer in the nearest ancestor with
 * room and stacks it right above the branch holding the box. It re-places the layer whenever the
 * box or an ancestor up to that host moves, resizes, shows, hides or is re-parented.
 */
#include "ui/inputs/input_frame.h"

#include "ui/kit/layout.h"
#include "ui/kit/text.h"
#include "ui/motion.h"

#include <QAbstractScrollArea>
#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWidget>

QColor InputLook::border(const QorColors &col, bool error, bool focused, bool hovered)
{
    if (error)
        return errorBorder();
    if (focused)
        return focusBorder();
    if (hovered)
        return hoverBorder();
    return col.borderStrong;
}

QColor InputLook::glow(bool error, bool focused)
{
    if (!focused)
        return QColor(Qt::transparent);
    return error ? withAlpha(errorBorder(), 0.20) : withAlpha(focusBorder(), 0.35);
}

// The 1-pixel pen is centred on the path, so the rectangle is inset by half a pixel and the radius
// cut by 0.5. Example: a box from 0 to 240 is stroked from 0.5 to 239.5, covering pixels 0 to 239
// exactly, with the outer curve at kRadius.
void InputLook::paintBox(QPainter &p, const QRectF &box, const QColor &fill, const QColor &border)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(border, 1));
    p.setBrush(fill);
    const qreal r = kRadius - 0.5;
    p.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), r, r);
    p.restore();
}

// ---------------------------------------------------------------------------------------------

FrameColors::FrameColors(QWidget *box, std::function<void()> onChange)
    : QObject(box), m_box(box), m_tween(new Tween(this, onChange, 1.0)), m_onChange(onChange)
{
}

void FrameColors::setTarget(const QColor &border, const QColor &glow)
{
    // On the first call m_toBorder is still invalid, so both ends are set and no ease starts; a
    // new box does not fade in from nothing.
    if (!m_toBorder.isValid()) {
        m_fromBorder = m_toBorder = border;
        m_fromGlow = m_toGlow = glow;
        return;
    }
    // Repeating the current target returns early, so a running ease is not restarted.
    if (border == m_toBorder && glow == m_toGlow)
        return;
    // The ease starts from the colour shown right now, so an interrupted fade carries on from
    // where it was.
    m_fromBorder = this->border();
    m_fromGlow = this->glow();
    m_toBorder = border;
    m_toGlow = glow;
    // Fade a glow in or out in its own hue, not through black.
    if (m_fromGlow.alpha() == 0)
        m_fromGlow = withAlpha(m_toGlow, 0);
    if (m_toGlow.alpha() == 0)
        m_toGlow = withAlpha(m_fromGlow, 0);
    m_tween->jump(0);
    m_tween->to(1, dur(m_box));
}

void FrameColors::jump(const QColor &border, const QColor &glow)
{
    // This returns early when the colours are already at rest on these values. Otherwise both ends
    // become equal and the tween goes to 1, so border() and glow() return them at once; onChange
    // repaints because no ease will.
    if (border == m_toBorder && glow == m_toGlow && m_tween->value() == 1)
        return;
    m_fromBorder = m_toBorder = border;
    m_fromGlow = m_toGlow = glow;
    m_tween->jump(1);
    if (m_onChange)
        m_onChange();
}

QColor FrameColors::border() const
{
    return mix(m_fromBorder, m_toBorder, m_tween->value());
}

QColor FrameColors::glow() const
{
    const QColor g = mix(m_fromGlow, m_toGlow, m_tween->value());
    // A fully transparent mix is normalised to Qt::transparent, so FocusHalo::setColor's equality
    // check sees one value for "no glow".
    return g.alpha() == 0 ? QColor(Qt::transparent) : g;
}

// ---------------------------------------------------------------------------------------------

namespace {
// Sketch: a rounded ring `spread` wide around `box`, nothing inside the box.
class HaloLayer : public QWidget
{
public:
    // The layer ignores mouse events and never takes focus, so it does not get in the way of the
    // box or its neighbours.
    explicit HaloLayer(QWidget *host) : QWidget(host)
    {
        setObjectName(QStringLiteral("_inputHalo"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
    }

    // box is the target's rectangle in this layer's coordinates, set by FocusHalo::place.
    QRectF box;
    qreal radius = InputLook::kRadius;
    int spread = InputLook::kGlowSpread;
    QColor color;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath outer;
        // The outer radius grows by spread so the ring stays concentric. Parts of the ring outside
        // a layer clipped to its host are simply cut.
        outer.addRoundedRect(box.adjusted(-spread, -spread, spread, spread), radius + spread,
                             radius + spread);
        QPainterPath inner;
        inner.addRoundedRect(box, radius, radius);
        p.fillPath(outer.subtracted(inner), color);
    }
};

// place stops climbing at a widget for which this is true.
bool isViewport(const QWidget *w)
{
    const auto *area = w->parentWidget()
                           ? qobject_cast<const QAbstractScrollArea *>(w->parentWidget())
                           : nullptr;
    return area && area->viewport() == w;
}
} // namespace

FocusHalo::FocusHalo(QWidget *target, qreal radius, int spread)
    : QObject(target), m_target(target), m_radius(radius), m_spread(spread)
{
}

FocusHalo::~FocusHalo()
{
    // Filters are removed first, so no watched widget keeps calling into a destroyed object. The
    // layer is a child of the host, not of this object, so it is deleted here. The QPointer is
    // null if the host already deleted it.
    unwatch();
    delete m_layer;
}

QWidget *FocusHalo::layer() const
{
    return m_layer && m_layer->isVisible() ? m_layer.data() : nullptr;
}

void FocusHalo::setColor(const QColor &color)
{
    // Equal colours skip re-placing the layer.
    if (color == m_color)
        return;
    m_color = color;
    place();
}

void FocusHalo::unwatch()
{
    // Watched widgets may already be gone, hence the QPointer null check.
    for (const QPointer<QWidget> &w : std::as_const(m_watched))
        if (w)
            w->removeEventFilter(this);
    m_watched.clear();
}

void FocusHalo::watch(QWidget *host)
{
    // If the chain already ends at this host, it is kept as it is.
    if (!m_watched.isEmpty() && m_watched.last() == host)
        return;
    unwatch();
    // This filters the target and every ancestor up to and including the host, because a move or
    // resize of any of them shifts the box within the host.
    for (QWidget *w = m_target; w; w = w->parentWidget()) {
        w->installEventFilter(this);
        m_watched.append(w);
        if (w == host)
            break;
    }
}

void FocusHalo::place()
{
    // m_placing blocks re-entry from events raised while placing. Every return path clears it,
    // either through hide or at the end.
    if (m_placing)
        return;
    m_placing = true;
    const auto hide = [this] {
        unwatch();
        if (m_layer)
            m_layer->hide();
        m_placing = false;
    };
    // A transparent colour hides the layer and drops all filters, so an unfocused box watches
    // nothing.
    if (m_color.alpha() == 0)
        return hide();
    if (!m_target->isVisible() || !m_target->parentWidget()) {
        // Placed once the box is shown.
        hide();
        // Only the target is watched then, and its Show or ParentChange event calls place again.
        m_target->installEventFilter(this);
        m_watched.append(m_target);
        return;
    }
    // The nearest ancestor with room for the ring (a scroll area's viewport at most: beyond it
    // the ring would float over the scroll bars).
    const QRect ring = QRect(QPoint(0, 0), m_target->size())
                           .adjusted(-m_spread, -m_spread, m_spread, m_spread);
    QWidget *branch = m_target;
    QWidget *host = m_target->parentWidget();
    // The loop climbs until the host is a window, a viewport, or fully contains the ring in its
    // own coordinates; branch stays the host's child on the target's path. Example: a 240×44 box
    // filling a 240×44 parent has the ring (-3,-3, 246×50), which does not fit, so the grandparent
    // is tried.
    while (!host->isWindow() && !isViewport(host)
           && !host->rect().contains(ring.translated(m_target->mapTo(host, QPoint(0, 0))))) {
        branch = host;
        host = host->parentWidget();
    }
    // A layer left in another host is deleted and its filters dropped, so a new one is built in
    // the new host with a fresh chain.
    if (m_layer && m_layer->parentWidget() != host) {
        delete m_layer;
        unwatch();
    }
    if (!m_layer)
        m_layer = new HaloLayer(host);
    watch(host);

    auto *layer = static_cast<HaloLayer *>(m_layer.data());
    const QPoint at = m_target->mapTo(host, QPoint(0, 0));
    // The layer covers only the part of the ring inside the host, and box is then made relative to
    // the layer. Example: the target at (2,10) gives the ring at (-1,7), clipped to (0,7), so box
    // lands at (2,3).
    const QRect area = ring.translated(at) & host->rect();
    layer->setGeometry(area);
    layer->box = QRectF(QRect(at - area.topLeft(), m_target->size()));
    layer->radius = m_radius;
    layer->spread = m_spread;
    layer->color = m_color;
    // Right above the branch: over the box's neighbours' backgrounds, under later siblings.
    const QObjectList &kids = host->children();
    // Children order is stacking order, bottom to top. The layer moves only when it is not right
    // after branch: stackUnder(branch) and then branch->stackUnder(layer) leave it directly above.
    if (kids.indexOf(layer) != kids.indexOf(branch) + 1) {
        layer->stackUnder(branch);
        branch->stackUnder(layer);
    }
    layer->show();
    layer->update();
    m_placing = false;
}

bool FocusHalo::eventFilter(QObject *, QEvent *event)
{
    switch (event->type()) {
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::ParentChange:
        place();
        break;
    default:
        break;
    }
    // Events are never consumed; only geometry, visibility and parent changes re-place the ring.
    return false;
}
