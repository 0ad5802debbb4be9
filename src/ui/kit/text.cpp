/*
 * Resolves kit colours, measures text and paints it through a cache of shaped lines, and provides
 * Txt, a plain-text widget. Txt splits its text on newlines, wraps or elides each paragraph for a
 * given width, and caches the result for one width in a Laid. Every setter that changes the
 * geometry calls invalidate(), which drops that cache, tells the layout and repaints. sizeHint,
 * heightForWidth and paintEvent each ask laidFor for the width they need.
 */
#include "ui/kit/text.h"

#include "ui/kit/accessibility.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QCache>
#include <QPainter>
#include <QStaticText>
#include <QTextLayout>

#include <cmath>
#include <vector>

QColor ColorSpec::resolve(const QObject *context, const QColor &fallback) const
{
    // The order of precedence is a fixed colour, then a light/dark pair, then a theme role. The
    // role's opacity applies only to the role case.
    if (m_fixed.isValid())
        return m_fixed;
    if (m_light.isValid())
        return c(context).dark ? m_dark : m_light;
    if (!m_role)
        return fallback;
    QColor col = c(context).*m_role;
    // The opacity multiplies the role's own alpha. For example, a role with alpha 0.8 at m_alpha
    // 0.5 draws at 0.4.
    if (m_alpha < 1.0)
        col.setAlphaF(float(col.alphaF() * m_alpha));
    return col;
}

QColor textInk(const ColorSpec &color, const TextStyle &style, const QObject *context)
{
    // isSet() guarantees that resolve() returns a colour, so its empty fallback is never used
    // here.
    if (color.isSet())
        return color.resolve(context);
    if (style.color && style.color->isValid())
        return *style.color;
    return c(context).ink;
}

QColor withAlpha(QColor color, qreal alpha)
{
    // Opacity is clamped, so 1.4 becomes 1 and −0.2 becomes 0.
    color.setAlphaF(float(qBound(0.0, alpha, 1.0)));
    return color;
}

QColor mix(const QColor &a, const QColor &b, qreal t)
{
    // Each channel is blended linearly. For example, t 0.25 from black to white gives a grey of
    // 0.25 in every channel.
    t = qBound(0.0, t, 1.0);
    const auto lerp = [t](float x, float y) { return x + (y - x) * float(t); };
    return QColor::fromRgbF(lerp(a.redF(), b.redF()), lerp(a.greenF(), b.greenF()),
                            lerp(a.blueF(), b.blueF()), lerp(a.alphaF(), b.alphaF()));
}

namespace {
// Shaping is the dearest part of drawing text, and kit text rarely changes: lines are kept
// shaped (QStaticText) in a small cache keyed by font and text.
void drawShaped(QPainter &p, const QPointF &baselineLeft, const QString &text, const QFont &font)
{
    // With the default cost of 1, the cache holds up to 4000 shaped lines. QCache owns the
    // inserted objects and deletes the ones it evicts.
    static QCache<QString, QStaticText> cache(4000);
    // The separator keeps the font key and the text apart in the cache key.
    const QString key = font.key() + QChar(0x1F) + text;
    QStaticText *st = cache.object(key);
    if (!st) {
        st = new QStaticText(text);
        st->setTextFormat(Qt::PlainText); // never markup, whatever the text looks like
        st->setPerformanceHint(QStaticText::AggressiveCaching);
        st->prepare(QTransform(), font);
        cache.insert(key, st);
    }
    // QStaticText is drawn from its top-left corner, so the baseline point is moved up by the
    // ascent.
    const qreal ascent = QFontMetricsF(font).ascent();
    p.drawStaticText(QPointF(baselineLeft.x(), baselineLeft.y() - ascent), *st);
}
} // namespace

qreal baselineIn(const TextStyle &style, qreal lineBox)
{
    const QFontMetricsF fm(style.font);
    const qreal natural = fm.ascent() + fm.descent();
    // A font with no height has nothing to scale, so the baseline goes to the bottom of the box.
    if (natural <= 0)
        return lineBox;
    // With no style height, the natural line is centred. For example, ascent 12, descent 4 and a
    // box of 24 give (24 − 16) / 2 + 12 = 16, whereas scaling gives 12 × 24 / 16 = 18.
    if (!style.height)
        return (lineBox - natural) / 2 + fm.ascent();
    return fm.ascent() * lineBox / natural;
}

qreal textWidth(const QString &text, const TextStyle &style)
{
    return QFontMetricsF(style.font).horizontalAdvance(text);
}

void paintLine(QPainter &p, const QRectF &box, const QString &text, const TextStyle &style,
               const QColor &color, Qt::Alignment align)
{
    if (text.isEmpty() || box.width() <= 0)
        return;
    const QFontMetricsF fm(style.font);
    // The half-pixel slack keeps text that fits up to rounding from being elided.
    const QString shown = fm.elidedText(text, Qt::ElideRight, box.width() + 0.5);
    const qreal w = fm.horizontalAdvance(shown);
    const qreal lh = style.lineHeight();
    qreal x = box.left();
    if (align & Qt::AlignHCenter)
        x = box.left() + (box.width() - w) / 2;
    else if (align & Qt::AlignRight)
        x = box.right() - w;
    // The line box is centred vertically in the given box, and the baseline is placed within that
    // line box.
    const qreal top = box.top() + (box.height() - lh) / 2;
    p.save();
    p.setFont(style.font);
    p.setPen(color);
    drawShaped(p, QPointF(x, top + baselineIn(style, lh)), shown, style.font);
    p.restore();
}

// ---------------------------------------------------------------------------------------------

struct Txt::Laid
{
    // A width of −1 marks a layout without a width limit, which is what sizeHint asks for.
    int width = -1;
    struct Line
    {
        QString text;
        qreal width = 0;
    };
    std::vector<Line> lines;
    // The width of the widest line, used for sizeHint.
    qreal naturalWidth = 0;
};

Txt::Txt(const QString &text, const TextStyle &style, ColorSpec color, QWidget *parent)
    : QWidget(parent), m_text(text), m_style(style), m_color(color)
{
    QSizePolicy sp(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // With this flag set, layouts call heightForWidth, so a wrapped Txt grows taller when it is
    // made narrower.
    sp.setHeightForWidth(true);
    setSizePolicy(sp);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    kitAccessible(this, KitRole::text, text);
}

Txt::~Txt() = default;

void Txt::setText(const QString &text)
{
    // Equal text returns early, which skips the relayout and the accessibility update.
    if (text == m_text)
        return;
    m_text = text;
    kitAccessible(this, KitRole::text, text);
    invalidate();
}

void Txt::setStyle(const TextStyle &style)
{
    m_style = style;
    invalidate();
}

void Txt::setColor(ColorSpec color)
{
    if (color == m_color)
        return;
    m_color = color;
    update();
}

void Txt::setMaxLines(int lines)
{
    // Negative limits become 0, which means no limit.
    m_maxLines = qMax(0, lines);
    invalidate();
}

void Txt::setWrap(bool wrap)
{
    m_wrap = wrap;
    QSizePolicy sp = sizePolicy();
    // The policy flag follows m_wrap, the same as hasHeightForWidth().
    sp.setHeightForWidth(wrap);
    setSizePolicy(sp);
    invalidate();
}

void Txt::setAlignment(Qt::Alignment align)
{
    m_align = align;
    update();
}

void Txt::invalidate()
{
    // Only one width is cached, and any change to the text, style, wrap or line limit makes it
    // stale.
    m_laid.reset();
    updateGeometry();
    update();
}

const Txt::Laid &Txt::laidFor(int width) const
{
    // The cached layout is reused only for the same width. Alternating widths, such as sizeHint's
    // −1 and the real width, lay the text out again.
    if (m_laid && m_laid->width == width)
        return *m_laid;
    auto laid = std::make_unique<Laid>();
    laid->width = width;
    const QFontMetricsF fm(m_style.font);
    const QStringList paragraphs = m_text.split(QLatin1Char('\n'));
    const bool unlimited = width < 0 || !m_wrap;
    const int limit = m_maxLines > 0 ? m_maxLines : INT_MAX;
    // The outer loop stops once the line limit is reached, so later paragraphs are not laid out.
    for (int pi = 0; pi < paragraphs.size() && int(laid->lines.size()) < limit; ++pi) {
        const QString &para = paragraphs[pi];
        // Without wrapping, each paragraph is one line, and an empty paragraph still takes a blank
        // line.
        if (unlimited || para.isEmpty()) {
            laid->lines.push_back({para, fm.horizontalAdvance(para)});
            continue;
        }
        QTextLayout layout(para, m_style.font);
        QTextOption opt;
        // Words that are wider than the line are broken anywhere instead of overflowing.
        opt.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(opt);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            QString part = para.mid(line.textStart(), line.textLength());
            // Trailing spaces at a wrap point are dropped from the drawn text.
            while (!part.isEmpty() && part.back().isSpace())
                part.chop(1);
            laid->lines.push_back({part, line.naturalTextWidth()});
            if (int(laid->lines.size()) >= limit) {
                // Elide the rest of the text into the last allowed line.
                const bool more = line.textStart() + line.textLength() < para.size()
                                  || pi + 1 < paragraphs.size();
                if (more) {
                    QString rest = para.mid(line.textStart());
                    for (int rp = pi + 1; rp < paragraphs.size(); ++rp)
                        rest += QLatin1Char(' ') + paragraphs[rp];
                    Laid::Line &last = laid->lines.back();
                    last.text = fm.elidedText(rest.simplified(), Qt::ElideRight, width);
                    last.width = fm.horizontalAdvance(last.text);
                }
                break;
            }
        }
        layout.endLayout();
    }
    // Without wrapping, a known width still elides each overlong paragraph line on its own.
    if (!m_wrap && width >= 0 && !laid->lines.empty()) {
        // One line per paragraph, each elided to the width.
        for (Laid::Line &line : laid->lines) {
            if (line.width > width) {
                line.text = fm.elidedText(line.text, Qt::ElideRight, width);
                line.width = fm.horizontalAdvance(line.text);
            }
        }
    }
    for (const Laid::Line &line : laid->lines)
        laid->naturalWidth = qMax(laid->naturalWidth, line.width);
    m_laid = std::move(laid);
    return *m_laid;
}

QSize Txt::sizeHint() const
{
    // Without a width, the hint is the widest paragraph by the number of lines kept, with at least
    // one line.
    const Laid &laid = laidFor(-1);
    const int lines = qMax<int>(1, int(laid.lines.size()));
    return QSize(int(std::ceil(laid.naturalWidth)), int(std::ceil(lines * m_style.lineHeight())));
}

QSize Txt::minimumSizeHint() const
{
    // A small minimum width lets layouts squeeze the text. For example, a size of 14 allows 56 px
    // when wrapping and 42 px when not, unless the text is narrower.
    if (m_wrap)
        return QSize(qMin(sizeHint().width(), int(m_style.size() * 4)),
                     int(std::ceil(m_style.lineHeight())));
    return QSize(qMin(sizeHint().width(), int(m_style.size() * 3)),
                 int(std::ceil(m_style.lineHeight())));
}

int Txt::heightForWidth(int width) const
{
    // Layouts may ask for a width beyond our maximum (an aligned item); we will not get it.
    const Laid &laid = laidFor(qMin(width, maximumWidth()));
    // Empty text still reserves the height of one line.
    const int lines = qMax<int>(1, int(laid.lines.size()));
    return int(std::ceil(lines * m_style.lineHeight()));
}

void Txt::paintEvent(QPaintEvent *)
{
    if (m_text.isEmpty())
        return;
    const Laid &laid = laidFor(m_wrap ? width() : width());
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setFont(m_style.font);
    p.setPen(textInk(m_color, m_style, this));
    const qreal lh = m_style.lineHeight();
    const qreal base = baselineIn(m_style, lh);
    // total is the height of the laid lines, used for vertical alignment. Without vertical
    // centring or bottom alignment, the text starts at the top.
    const qreal total = laid.lines.size() * lh;
    qreal y = 0;
    if (m_align & Qt::AlignVCenter)
        y = (height() - total) / 2;
    else if (m_align & Qt::AlignBottom)
        y = height() - total;
    for (const Laid::Line &line : laid.lines) {
        qreal x = 0;
        if (m_align & Qt::AlignHCenter)
            x = (width() - line.width) / 2;
        else if (m_align & Qt::AlignRight)
            x = width() - line.width;
        drawShaped(p, QPointF(x, y + base), line.text, m_style.font);
        y += lh;
    }
}

void Txt::changeEvent(QEvent *event)
{
    // A font or style change can alter measurements, so the cached layout is dropped.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        invalidate();
    QWidget::changeEvent(event);
}
