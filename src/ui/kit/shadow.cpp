/*
 * Paints soft drop shadows under widgets. A ShadowCaster follows one target, climbs past
 * see-through ancestors to the first widget that paints, and registers with that host's single
 * ShadowLayer, a transparent child kept at the bottom of the host and sized to it. The layer
 * paints each live caster's spec at the box placeIn computes. Each shadow is a blurred rounded
 * rectangle from blurredShape, cached in QPixmapCache either as one exact image for small boxes or
 * as a nine-patch reused for any larger size. Casters watch their target and the climbed
 * ancestors, repainting old and new areas on move, resize, show and hide, and reattaching when
 * reparented.
 */
#include "ui/kit/shadow.h"

#include <QEvent>
#include <QImage>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPixmapCache>
#include <QWidget>

#include <array>
#include <typeinfo>
#include <cmath>
#include <vector>

namespace {
// The blur radius of a design tool as a Gaussian sigma (the usual 1/sqrt(3) rule).
qreal sigmaOf(qreal blur)
{
    // Blur 8 gives 8 * 0.57735 + 0.5, about 5.12; blur 0 or below gives 0.
    return blur > 0 ? blur * 0.57735 + 0.5 : 0;
}

// How far a shadow reaches beyond its box, in logical pixels.
int reachOf(qreal blur)
{
    // Three sigmas cover nearly all of a Gaussian; blur 8 gives ceil(15.36) = 16.
    return int(std::ceil(3 * sigmaOf(blur)));
}

// Three box blurs approximate a Gaussian of sigma (in place, one channel).
std::array<int, 3> boxesFor(qreal sigma)
{
    // Chooses odd widths lower and lower + 2 and how many of the three boxes take the smaller, so
    // their combined variance matches sigma. For sigma 5.12: ideal is about 10.29, lower becomes 9
    // once made odd, upper 11, m rounds to 1, giving {9, 11, 11}.
    const qreal ideal = std::sqrt(12 * sigma * sigma / 3 + 1);
    int lower = int(std::floor(ideal));
    if (lower % 2 == 0)
        --lower;
    const int upper = lower + 2;
    const qreal mIdeal = (12 * sigma * sigma - 3 * lower * lower - 12 * lower - 9)
                         / (-4 * lower - 4);
    const int m = int(std::round(mIdeal));
    std::array<int, 3> sizes{};
    for (int i = 0; i < 3; ++i)
        sizes[size_t(i)] = i < m ? lower : upper;
    return sizes;
}

void boxBlurPass(std::vector<int> &src, std::vector<int> &dst, int w, int h, int r, bool horizontal)
{
    // One routine serves both directions: along a row the step is 1 and rows are w apart; down a
    // column the step is w and columns are 1 apart.
    const int len = horizontal ? w : h;
    const int lines = horizontal ? h : w;
    const int stride = horizontal ? 1 : w;
    const int lineStep = horizontal ? w : 1;
    const int div = 2 * r + 1;
    for (int line = 0; line < lines; ++line) {
        const int base = line * lineStep;
        // Samples outside the line count as zero, so edges fade toward transparent; the running
        // sum adds the entering sample and drops the leaving one, so the cost is linear in the
        // line length. With r = 1 each sum of three is divided by 3.
        int acc = 0;
        for (int i = -r; i <= r; ++i)
            if (i >= 0 && i < len)
                acc += src[size_t(base + i * stride)];
        for (int i = 0; i < len; ++i) {
            dst[size_t(base + i * stride)] = acc / div;
            const int out = i - r;
            const int in = i + r + 1;
            if (out >= 0)
                acc -= src[size_t(base + out * stride)];
            if (in < len)
                acc += src[size_t(base + in * stride)];
        }
    }
}

// A rounded rectangle of one colour, blurred: `size` device pixels, the shape at `shape`.
QImage blurredShape(QSize size, const QRectF &shape, qreal radius, qreal sigma, const QColor &color)
{
    // The shape is drawn as an antialiased 8-bit alpha mask, then copied to ints so the blur sums
    // cannot overflow a byte.
    QImage mask(size, QImage::Format_Alpha8);
    mask.fill(0);
    {
        QPainter p(&mask);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::black);
        p.drawRoundedRect(shape, radius, radius);
    }
    const int w = size.width();
    const int h = size.height();
    std::vector<int> a(size_t(w) * size_t(h));
    std::vector<int> b(a.size());
    for (int y = 0; y < h; ++y) {
        const uchar *line = mask.constScanLine(y);
        for (int x = 0; x < w; ++x)
            a[size_t(y * w + x)] = line[x];
    }
    // At sigma 0.3 or less the mask is used unblurred.
    if (sigma > 0.3) {
        for (int box : boxesFor(sigma)) {
            const int r = (box - 1) / 2;
            // Each box blurs horizontally into b and vertically back into a, so after all three
            // the result is in a.
            boxBlurPass(a, b, w, h, r, true);
            boxBlurPass(b, a, w, h, r, false);
        }
    }
    QImage out(size, QImage::Format_ARGB32_Premultiplied);
    const int cr = color.red(), cg = color.green(), cb = color.blue(), ca = color.alpha();
    for (int y = 0; y < h; ++y) {
        auto *line = reinterpret_cast<QRgb *>(out.scanLine(y));
        for (int x = 0; x < w; ++x) {
            // Scales coverage by the colour's alpha and premultiplies the channels as the format
            // requires: coverage 255 with alpha 128 gives alpha 128 and half-strength channels.
            const int alpha = a[size_t(y * w + x)] * ca / 255;
            line[x] = qRgba(cr * alpha / 255, cg * alpha / 255, cb * alpha / 255, alpha);
        }
    }
    return out;
}

// The offset is left out because it only moves the image; the size is included only for exact
// images, so one nine-patch serves every box with the same radius, blur, colour and device ratio.
QString keyOf(const char *kind, qreal radius, const BoxShadow &s, qreal dpr, QSize exact = {})
{
    return QStringLiteral("kitshadow:%1:%2:%3:%4:%5:%6x%7")
        .arg(QLatin1String(kind))
        .arg(radius)
        .arg(s.blur)
        .arg(s.color.rgba(), 0, 16)
        .arg(dpr)
        .arg(exact.width())
        .arg(exact.height());
}

void paintOne(QPainter &p, const QRectF &box, qreal radius, const BoxShadow &s)
{
    if (s.color.alpha() == 0 || box.isEmpty())
        return;
    const qreal dpr = p.device() ? p.device()->devicePixelRatioF() : 1.0;
    const int reach = reachOf(s.blur);
    // The radius is clamped to half the shorter side: 16 on a 40x20 box becomes 10.
    const qreal r = qMin(radius, qMin(box.width(), box.height()) / 2);
    // Whole logical pixels, so the nine pieces meet without seams.
    const QRect outer = box.translated(s.offset)
                            .adjusted(-reach, -reach, reach, reach)
                            .toAlignedRect();
    // Blur 8 and radius 12 give reach 16 and margin 44.
    const int margin = 2 * reach + int(std::ceil(r)); // blurred corner, in logical pixels
    const qreal sigmaDev = sigmaOf(s.blur) * dpr;

    // With margin 44 the outer rectangle must exceed 89 both ways for the nine-patch: a 100x60 box
    // with no offset has outer 132x92 and qualifies.
    if (outer.width() <= 2 * margin + 1 || outer.height() <= 2 * margin + 1) {
        // Too small for a nine-patch: one exact image, cached by size.
        const QString key = keyOf("exact", r, s, dpr, outer.size());
        QPixmap pm;
        if (!QPixmapCache::find(key, &pm)) {
            // Sizes are taken in device pixels so the cached image is sharp at the painter's
            // device ratio.
            const QSize dev(int(std::ceil(outer.width() * dpr)), int(std::ceil(outer.height() * dpr)));
            const QRectF shape(reach * dpr, reach * dpr, (outer.width() - 2 * reach) * dpr,
                               (outer.height() - 2 * reach) * dpr);
            pm = QPixmap::fromImage(blurredShape(dev, shape, r * dpr, sigmaDev, s.color));
            QPixmapCache::insert(key, pm);
        }
        p.drawPixmap(QRectF(outer), pm, QRectF(pm.rect()));
        return;
    }

    const QString key = keyOf("nine", r, s, dpr);
    QPixmap pm;
    const int md = int(std::ceil(margin * dpr)); // margin in device pixels
    if (!QPixmapCache::find(key, &pm)) {
        // The pattern is one pixel wider than two margins, so its centre row and column are a
        // single pixel that is stretched across edges and middle.
        const int side = 2 * md + 1;
        const qreal reachDev = reach * dpr;
        const QRectF shape(reachDev, reachDev, side - 2 * reachDev, side - 2 * reachDev);
        pm = QPixmap::fromImage(blurredShape(QSize(side, side), shape, r * dpr, sigmaDev, s.color));
        QPixmapCache::insert(key, pm);
    }
    const qreal ml = md / dpr; // margin in logical pixels
    const qreal x0 = outer.left(), x1 = outer.left() + ml, x2 = outer.right() + 1 - ml,
                x3 = outer.right() + 1;
    const qreal y0 = outer.top(), y1 = outer.top() + ml, y2 = outer.bottom() + 1 - ml,
                y3 = outer.bottom() + 1;
    // Source slices [0, md], [md, md+1] and [md+1, 2md+1] map onto target bands of width ml, the
    // stretched middle, and ml.
    const qreal s0 = 0, s1 = md, s2 = md + 1, s3 = 2 * md + 1;
    const qreal xs[4] = {x0, x1, x2, x3}, ys[4] = {y0, y1, y2, y3};
    const qreal ss[4] = {s0, s1, s2, s3};
    for (int row = 0; row < 3; ++row) {
        for (int col = 0; col < 3; ++col) {
            const QRectF target(xs[col], ys[row], xs[col + 1] - xs[col], ys[row + 1] - ys[row]);
            const QRectF source(ss[col], ss[row], ss[col + 1] - ss[col], ss[row + 1] - ss[row]);
            if (!target.isEmpty())
                p.drawPixmap(target, pm, source);
        }
    }
}

// Widgets the shadow is painted through: motion wrappers, and bare QWidget containers that
// paint nothing themselves (a row of buttons in a layout), so that a shadow is not clipped by a
// container hugging its caster. Any widget that paints (a subclass, or a filled background)
// hosts the layer instead.
bool seeThrough(const QWidget *w)
{
    if (dynamic_cast<const ShadowPassThrough *>(w))
        return true;
    // Only exact QWidget instances qualify; a subclass, a window, or anything that fills its
    // background hosts the shadow instead.
    return typeid(*w) == typeid(QWidget) && !w->isWindow() && !w->autoFillBackground()
           && !w->testAttribute(Qt::WA_OpaquePaintEvent)
           && !w->testAttribute(Qt::WA_StyledBackground);
}

// The transparent layer at the bottom of a host that paints its casters' shadows.
class ShadowLayer : public QWidget
{
public:
    explicit ShadowLayer(QWidget *host) : QWidget(host)
    {
        setObjectName(QStringLiteral("_kitShadowLayer"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
        setGeometry(host->rect());
        host->installEventFilter(this);
        // Lowered beneath the host's other children, so shadows are painted before their casters.
        lower();
        show();
    }

    // One layer per host, found among its children; callers that only need to unregister pass
    // create as false so no layer is made.
    static ShadowLayer *of(QWidget *host, bool create)
    {
        for (QObject *o : host->children()) {
            if (auto *layer = dynamic_cast<ShadowLayer *>(o))
                return layer;
        }
        return create ? new ShadowLayer(host) : nullptr;
    }

    void add(ShadowCaster *caster)
    {
        // Duplicates are refused so a caster is painted once.
        if (!m_casters.contains(caster))
            m_casters.append(caster);
    }
    void remove(ShadowCaster *caster)
    {
        m_casters.removeAll(caster);
        if (m_casters.isEmpty())
            deleteLater(); // nothing left to paint here
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // The filter is installed only on the host; anything else is ignored.
        if (watched != parent())
            return false;
        if (event->type() == QEvent::Resize) {
            setGeometry(parentWidget()->rect());
        } else if (event->type() == QEvent::ParentChange && seeThrough(parentWidget())) {
            // A bare container built before being placed hosted its children's shadows; now
            // placed, it is see-through: the shadows move to the real host. (One filter per
            // host, not one per caster.)
            const QList<QPointer<ShadowCaster>> casters = m_casters;
            // Iterates a copy because each reattach removes its caster from this list and may
            // delete the layer later.
            for (const QPointer<ShadowCaster> &caster : casters)
                if (caster)
                    caster->reattach();
        }
        return false;
    }

    void paintEvent(QPaintEvent *event) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        const QRectF dirty = event->rect();
        // Casters whose pointer went null are skipped; the list does not shrink by itself.
        for (const QPointer<ShadowCaster> &caster : std::as_const(m_casters)) {
            if (!caster)
                continue;
            QRectF box;
            qreal opacity = 1;
            // Casters hidden, not placeable in this host, or fully transparent are skipped.
            if (!caster->placeIn(parentWidget(), &box, &opacity) || opacity <= 0)
                continue;
            const ShadowSpec spec = caster->spec();
            if (spec.scale != 1.0) {
                // Scales the box about its centre: 100x40 at scale 1.05 becomes 105x42 with the
                // same centre.
                const QPointF centre = box.center();
                box = QRectF(centre - QPointF(box.width(), box.height()) * spec.scale / 2,
                             box.size() * spec.scale);
            }
            const QRectF area = shadowBounds(box, spec.shadows);
            if (spec.shadows.isEmpty() || !area.intersects(dirty))
                continue;
            p.save();
            if (spec.punchOut) {
                // Only around the box: a translucent caster must not show its shadow through.
                QPainterPath ring;
                // Odd-even fill of the area plus the rounded box clips to the ring between them.
                ring.setFillRule(Qt::OddEvenFill);
                ring.addRect(area);
                ring.addRoundedRect(box, spec.radius, spec.radius);
                p.setClipPath(ring);
            }
            // Multiplies the opacity gathered by placeIn with the spec's own.
            p.setOpacity(opacity * spec.opacity);
            paintShadows(p, box, spec.radius, spec.shadows);
            p.restore();
        }
    }

private:
    QList<QPointer<ShadowCaster>> m_casters;
};
} // namespace

void paintShadows(QPainter &p, const QRectF &box, qreal radius, const QList<BoxShadow> &shadows)
{
    for (const BoxShadow &s : shadows)
        paintOne(p, box, radius, s);
}

QRectF shadowBounds(const QRectF &box, const QList<BoxShadow> &shadows)
{
    // With no shadows the result stays empty, so nothing is repainted.
    QRectF area;
    for (const BoxShadow &s : shadows) {
        // Reaches one pixel beyond the painted reach around the offset box: 17 on each side for
        // blur 8.
        const int reach = reachOf(s.blur) + 1;
        area = area.united(box.translated(s.offset).adjusted(-reach, -reach, reach, reach));
    }
    return area;
}

// ---------------------------------------------------------------------------------------------

ShadowCaster::ShadowCaster(QWidget *target, std::function<ShadowSpec()> spec)
    : QObject(target), m_target(target), m_spec(std::move(spec))
{
    attach();
}

ShadowCaster::~ShadowCaster()
{
    detach();
}

void ShadowCaster::detach()
{
    for (const QPointer<QWidget> &w : std::as_const(m_watched))
        if (w)
            w->removeEventFilter(this);
    m_watched.clear();
    if (m_host) {
        if (ShadowLayer *layer = ShadowLayer::of(m_host, false)) {
            layer->remove(this);
            // The last painted area is invalidated so the removed shadow disappears.
            if (!m_lastArea.isEmpty())
                layer->update(m_lastArea.toAlignedRect());
        }
    }
    m_host = nullptr;
    m_lastArea = QRectF();
}

void ShadowCaster::attach()
{
    // Detaching first drops old filters and the old registration before climbing again.
    detach();
    m_target->installEventFilter(this);
    m_watched.append(m_target);
    QWidget *w = m_target->parentWidget();
    // Each see-through ancestor is watched too, since its moves shift the shadow; the first
    // painting ancestor becomes the host, and if parents run out there is no host and nothing is
    // drawn.
    while (w && seeThrough(w)) {
        w->installEventFilter(this);
        m_watched.append(w);
        w = w->parentWidget();
    }
    m_host = w;
    if (m_host) {
        ShadowLayer::of(m_host, true)->add(this);
        repaintArea();
    }
}

bool ShadowCaster::placeIn(const QWidget *host, QRectF *box, qreal *opacity) const
{
    if (!host || !m_target->isVisibleTo(host))
        return false;
    QPointF at(0, 0);
    qreal op = 1;
    const QWidget *w = m_target;
    // Sums positions up to the host: a pass-through wrapper adds its shown child position and
    // multiplies its shown opacity, the host or a see-through parent adds the widget's pos, and
    // any other parent means the target cannot be placed here.
    while (w != host) {
        const QWidget *parent = w->parentWidget();
        if (!parent)
            return false;
        if (const auto *wrapper = dynamic_cast<const ShadowPassThrough *>(parent)) {
            at += wrapper->shownChildPos();
            op *= wrapper->shownChildOpacity();
        } else if (parent == host || seeThrough(parent)) {
            at += w->pos();
        } else {
            return false;
        }
        w = parent;
    }
    *box = QRectF(at, QSizeF(m_target->size()));
    *opacity = op;
    return true;
}

void ShadowCaster::repaintArea()
{
    if (!m_host)
        return;
    ShadowLayer *layer = ShadowLayer::of(m_host, false);
    if (!layer)
        return;
    QRectF box;
    qreal opacity = 1;
    QRectF area;
    if (placeIn(m_host, &box, &opacity))
        area = shadowBounds(box, spec().shadows);
    // Uniting the last and new areas clears where the shadow was and paints where it is; an
    // unplaceable caster has an empty new area, so only the old one is cleared.
    const QRectF dirty = m_lastArea.united(area);
    m_lastArea = area;
    if (!dirty.isEmpty())
        layer->update(dirty.toAlignedRect());
}

void ShadowCaster::refresh()
{
    repaintArea();
}

void ShadowCaster::reattach()
{
    attach();
}

bool ShadowCaster::eventFilter(QObject *, QEvent *event)
{
    switch (event->type()) {
    case QEvent::ParentChange:
        // A new parent may mean a new host, so the climb is redone.
        attach();
        break;
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::Hide:
        repaintArea();
        break;
    default:
        break;
    }
    return false;
}
