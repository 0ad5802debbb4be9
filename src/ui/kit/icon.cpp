/*
 * Renders named SVG icons into square pixmaps tinted in one colour, cached per name, size, colour
 * and pixel ratio so that repeated paints reuse one rendering. paintIcon centres such a pixmap in
 * a box at the painter's device ratio, and Ico is a fixed-size widget that repaints through
 * paintIcon only when its name or colour actually changes.
 */
#include "ui/kit/icon.h"

#include <QPainter>
#include <QPixmapCache>
#include <QSvgRenderer>

#include <cmath>

QPixmap iconPixmap(const QString &name, int size, const QColor &color, qreal dpr)
{
    // An empty name or a non-positive size returns a null pixmap, which paintIcon treats as
    // nothing to draw.
    if (name.isEmpty() || size <= 0)
        return QPixmap();
    const QString key = QStringLiteral("kitico:%1:%2:%3:%4")
                            .arg(name)
                            .arg(size)
                            .arg(color.rgba(), 0, 16)
                            .arg(dpr);
    QPixmap pm;
    if (QPixmapCache::find(key, &pm))
        return pm;
    QSvgRenderer svg(QStringLiteral(":/assets/icons/%1.svg").arg(name));
    if (!svg.isValid())
        return QPixmap();
    // Rounded up to whole device pixels: size 14 at ratio 1.5 gives 21.
    const int side = int(std::ceil(size * dpr));
    QImage img(side, side, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    {
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        svg.render(&p, QRectF(0, 0, side, side));
        // Tint every drawn pixel, whatever colour the file uses.
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        // SourceIn keeps each pixel's coverage from the SVG and replaces its colour.
        p.fillRect(img.rect(), color);
    }
    // The painter's scope has ended, so the image is complete before it is converted.
    pm = QPixmap::fromImage(img);
    pm.setDevicePixelRatio(dpr);
    QPixmapCache::insert(key, pm);
    return pm;
}

void paintIcon(QPainter &p, const QRectF &box, const QString &name, int size, const QColor &color)
{
    // A painter without a device falls back to ratio 1.
    const qreal dpr = p.device() ? p.device()->devicePixelRatioF() : 1.0;
    const QPixmap pm = iconPixmap(name, size, color, dpr);
    if (pm.isNull())
        return;
    const QPointF at(box.center().x() - size / 2.0, box.center().y() - size / 2.0);
    p.drawPixmap(QRectF(at, QSizeF(size, size)), pm, QRectF(pm.rect()));
}

Ico::Ico(const QString &name, int size, ColorSpec color, QWidget *parent)
    : QWidget(parent), m_name(name), m_size(size), m_color(color)
{
    setFixedSize(size, size);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void Ico::setName(const QString &name)
{
    if (name == m_name)
        return;
    m_name = name;
    update();
}

void Ico::setColor(ColorSpec color)
{
    if (color == m_color)
        return;
    m_color = color;
    update();
}

void Ico::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    paintIcon(p, rect(), m_name, m_size, m_color.resolve(this, c(this).ink));
}
