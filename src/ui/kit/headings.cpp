/*
 * Small heading widgets that paint themselves: a side-column heading made of an icon and an
 * upper-cased label, a form section that switches between a stacked and a two-column layout, and a
 * logo made of a mark picture and a three-run word mark. Each widget computes its sizeHint from
 * the same text style and offsets that its paintEvent uses, so the two must change together.
 * SideHead and Logo let mouse events through and are exposed to accessibility as text or as an
 * image. FormSection runs arrange() again on each breakpoint change, and arrange() acts only when
 * the wide or narrow choice flips.
 */
#include "ui/kit/headings.h"

#include "ui/kit/accessibility.h"
#include "ui/kit/icon.h"
#include "ui/kit/layout.h"
#include "ui/kit/text.h"

#include <QBoxLayout>
#include <QPainter>
#include <QPixmapCache>

#include <cmath>

namespace {
TextStyle sideHeadStyle()
{
    return sans(12, {.ls = 0.6, .w = 600});
}
} // namespace

SideHead::SideHead(const QString &label, const QString &icon, QWidget *parent)
    : QWidget(parent), m_label(label), m_icon(icon)
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    kitAccessible(this, KitRole::text, label);
}

QSize SideHead::sizeHint() const
{
    const TextStyle style = sideHeadStyle();
    // Width is the 14-pixel icon, a 6-pixel gap and the upper-cased label, rounded up: a label
    // 50.2 wide gives 71. Height is the taller of the icon and the text line.
    return QSize(int(std::ceil(14 + 6 + textWidth(m_label.toUpper(), style))),
                 int(std::ceil(qMax<qreal>(14, style.lineHeight()))));
}

void SideHead::paintEvent(QPaintEvent *)
{
    const QColor faint = c(this).faint;
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    paintIcon(p, QRectF(0, (height() - 14) / 2.0, 14, 14), m_icon, 14, faint);
    // The label starts at 20, which is the icon's 14 plus the 6-pixel gap counted in sizeHint.
    paintLine(p, QRectF(20, 0, width() - 20, height()), m_label.toUpper(), sideHeadStyle(), faint);
}

// ---------------------------------------------------------------------------------------------

FormSection::FormSection(const QString &title, const QList<QWidget *> &children, QWidget *parent)
    : QWidget(parent)
{
    m_outer = new QBoxLayout(QBoxLayout::TopToBottom, this);
    m_outer->setContentsMargins(0, 24, 0, 24);
    m_title = new Txt(title, display(QColor(), 16, {.height = 1.5, .w = 600}));
    m_fieldBox = new QWidget;
    m_fields = new QVBoxLayout(m_fieldBox);
    m_fields->setContentsMargins(0, 0, 0, 0);
    m_fields->setSpacing(16);
    m_outer->addWidget(m_title, 0, Qt::AlignTop);
    m_outer->addWidget(m_fieldBox, 1);
    for (QWidget *child : children)
        addChild(child);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    kitAccessible(this, KitRole::group, title);
    onBreakpoint(this, [this] { arrange(); });
    arrange();
}

void FormSection::addChild(QWidget *child)
{
    if (child)
        m_fields->addWidget(child);
}

void FormSection::arrange()
{
    // m_wide starts at -1, so the first call always applies one of the two layouts; later calls do
    // nothing until isMd flips.
    const int wide = isMd(this) ? 1 : 0;
    if (wide == m_wide)
        return;
    m_wide = wide;
    if (wide) {
        m_outer->setDirection(QBoxLayout::LeftToRight);
        m_outer->setSpacing(32);
        m_title->setFixedWidth(192);
    } else {
        m_outer->setDirection(QBoxLayout::TopToBottom);
        m_outer->setSpacing(16);
        // Clearing both bounds undoes the fixed 192 width that the wide layout sets.
        m_title->setMinimumWidth(0);
        m_title->setMaximumWidth(QWIDGETSIZE_MAX);
    }
}

void FormSection::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(QRect(0, 0, width(), 1), c(this).border);
}

// ---------------------------------------------------------------------------------------------

namespace {
constexpr qreal kMarkRatio = 260.0 / 293.0;

qreal wordSize(int size)
{
    // For size 32, 0.52 × 32 = 16.64, which is raised to 17; for size 48 it gives 24.96.
    return qMax(17.0, 0.52 * size);
}

TextStyle wordStyle(int size)
{
    return display(QColor(), wordSize(size), {.height = 1.0, .ls = -0.03, .w = 800});
}

// The word mark in three runs; the middle one carries the green.
const QString kRuns[3] = {QStringLiteral("Zan"), QStringLiteral("ve"), QStringLiteral("lo")};

QPixmap markPixmap(int size, qreal dpr)
{
    const QString key = QStringLiteral("kitlogo:%1:%2").arg(size).arg(dpr);
    QPixmap pm;
    if (QPixmapCache::find(key, &pm))
        return pm;
    const QImage source(QStringLiteral(":/assets/logo-mark.png"));
    if (source.isNull())
        return QPixmap();
    // Sized in device pixels, so each size and pixel ratio gets its own cached copy: size 32 at
    // ratio 2 gives 64 × 57. A missing resource yields a null pixmap, which paintEvent skips.
    const QSize dev(int(std::lround(size * dpr)), int(std::lround(size * kMarkRatio * dpr)));
    pm = QPixmap::fromImage(source.scaled(dev, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    pm.setDevicePixelRatio(dpr);
    QPixmapCache::insert(key, pm);
    return pm;
}
} // namespace

Logo::Logo(int size, bool inverse, QWidget *parent)
    : QWidget(parent), m_size(size), m_inverse(inverse)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    kitAccessible(this, KitRole::image, QStringLiteral("Zanvelo"));
}

QSize Logo::sizeHint() const
{
    const TextStyle style = wordStyle(m_size);
    const qreal w = m_size + 8 + textWidth(kRuns[0] + kRuns[1] + kRuns[2], style);
    const qreal h = qMax(m_size * kMarkRatio, style.lineHeight());
    // Width is the mark, the 8-pixel gap and the joined runs, rounded up plus one; height is the
    // taller of the mark and the text line.
    return QSize(int(std::ceil(w)) + 1, int(std::ceil(h)));
}

// Sketch: [mark] Zan|ve|lo — the picture, then the name with its middle run in green.
void Logo::paintEvent(QPaintEvent *)
{
    const QorColors &col = c(this);
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.setRenderHint(QPainter::TextAntialiasing);
    const qreal markH = m_size * kMarkRatio;
    const QPixmap mark = markPixmap(m_size, devicePixelRatioF());
    if (!mark.isNull())
        p.drawPixmap(QPointF(0, (height() - markH) / 2), mark);
    const TextStyle style = wordStyle(m_size);
    // The first colour is used both on inverse panels and in dark themes; the other runs take
    // white only when inverse, and the theme ink otherwise.
    const QColor green = (m_inverse || col.dark) ? QColor(0x3F, 0xB2, 0x7F) : QColor(0x1F, 0x7A, 0x50);
    const QColor other = m_inverse ? QColor(Qt::white) : col.ink;
    const qreal lh = style.lineHeight();
    // Centres the line box vertically, then moves down to the baseline inside it.
    const qreal baseline = (height() - lh) / 2 + baselineIn(style, lh);
    p.setFont(style.font);
    qreal x = m_size + 8;
    for (int i = 0; i < 3; ++i) {
        p.setPen(i == 1 ? green : other);
        p.drawText(QPointF(x, baseline), kRuns[i]);
        // Advancing by each run's width keeps the three runs joined as one word.
        x += textWidth(kRuns[i], style);
    }
}
