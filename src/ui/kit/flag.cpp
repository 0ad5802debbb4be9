/*
 * Renders country flags from SVG resources. paintFlag converts the target box to device pixels and
 * gets a cover-fitted pixmap from flagCover, which caches renders by code and pixel size. It then
 * clips the pixmap to a rounded rectangle and strokes a faint outline. Flag resolves any country
 * value to an ISO code and sizes itself to 1.5 × its height, or to nothing when the country is
 * unknown.
 */
#include "ui/kit/flag.h"

#include "core/countries.h"
#include "ui/kit/accessibility.h"
#include "ui/kit/layout.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmapCache>
#include <QSvgRenderer>

#include <cmath>

namespace {
// The flag picture scaled to cover a box of `size` device pixels.
QPixmap flagCover(const QString &code, QSize size)
{
    // The size is part of the key, so each code is rendered and cached separately for each
    // device-pixel size.
    const QString key = QStringLiteral("kitflag:%1:%2x%3").arg(code).arg(size.width()).arg(size.height());
    QPixmap pm;
    if (QPixmapCache::find(key, &pm))
        return pm;
    QSvgRenderer svg(QStringLiteral(":/assets/flags/%1.svg").arg(code));
    // A missing resource or an empty box gives a null pixmap, which is not cached. paintFlag then
    // draws only the outline.
    if (!svg.isValid() || size.isEmpty())
        return QPixmap();
    QSizeF natural = svg.defaultSize();
    if (natural.isEmpty())
        natural = QSizeF(4, 3);
    // Cover: scale so both sides fill the box, centre, crop.
    const qreal k = qMax(size.width() / natural.width(), size.height() / natural.height());
    // Example: a 640 × 480 picture in an 18 × 12 box gives k = max(0.028, 0.025) = 0.028 and a
    // drawn size of 18 × 13.5. It is placed at y −0.75, so 0.75 is cropped at the top and at the
    // bottom.
    const QSizeF drawn = natural * k;
    QImage img(size, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    {
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        svg.render(&p, QRectF(QPointF((size.width() - drawn.width()) / 2,
                                      (size.height() - drawn.height()) / 2),
                              drawn));
    }
    pm = QPixmap::fromImage(img);
    QPixmapCache::insert(key, pm);
    return pm;
}
} // namespace

void paintFlag(QPainter &p, const QRectF &box, const QString &isoCode)
{
    // Example: an 18 × 12 box at a device pixel ratio of 2 asks for a 36 × 24 pixmap. That pixmap
    // is drawn back into the 18 × 12 box, so it stays sharp.
    const qreal dpr = p.device() ? p.device()->devicePixelRatioF() : 1.0;
    const QSize dev(int(std::ceil(box.width() * dpr)), int(std::ceil(box.height() * dpr)));
    const QPixmap pm = flagCover(isoCode, dev);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addRoundedRect(box, 3, 3);
    p.setClipPath(clip, Qt::IntersectClip);
    if (!pm.isNull())
        p.drawPixmap(box, pm, QRectF(pm.rect()));
    // The outline is drawn with clipping off, so the rounded clip does not cut its stroke. restore
    // brings back the painter's earlier clip.
    p.setClipping(false);
    p.setPen(QPen(QColor(0, 0, 0, 20), 0.8));
    p.setBrush(Qt::NoBrush);
    // The box is inset by half the 0.8 pen and the radius is 3 − 0.4 = 2.6, so the outline follows
    // the clipped edge.
    p.drawRoundedRect(box.adjusted(0.4, 0.4, -0.4, -0.4), 2.6, 2.6);
    p.restore();
}

Flag::Flag(const QString &country, int height, QWidget *parent) : QWidget(parent), m_height(height)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setCountry(country);
}

void Flag::setCountry(const QString &country)
{
    const std::optional<Country> known = findCountry(country);
    m_code = known ? known->code : QString();
    if (known) {
        // At the default height of 16 this is 24 × 16, the same size sizeHint returns.
        setFixedSize(int(std::lround(m_height * 1.5)), m_height);
        kitAccessible(this, KitRole::image, known->name());
    } else {
        setFixedSize(0, 0);
        kitAccessible(this, KitRole::image, QString());
    }
    // An unknown country takes no room, not even a layout gap.
    setCollapsed(this, !known);
    update();
}

QSize Flag::sizeHint() const
{
    return m_code.isEmpty() ? QSize(0, 0) : QSize(int(std::lround(m_height * 1.5)), m_height);
}

void Flag::paintEvent(QPaintEvent *)
{
    if (m_code.isEmpty())
        return;
    QPainter p(this);
    paintFlag(p, rect(), m_code);
}
