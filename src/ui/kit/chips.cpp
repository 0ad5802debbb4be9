/*
 * Draws small labelled boxes: QorChip with its TagChip variant, the passive QorBadge, and
 * CountryChip with its CountryAll variant. Each widget's sizeHint uses the same padding, icon and
 * gap constants as its paint code, so the space a layout grants fits what is drawn. Chips paint in
 * paintContent as Pressables, while the badge paints its own paintEvent. Label setters call
 * updateGeometry before update, so layouts measure the new text again before it is drawn.
 */
#include "ui/kit/chips.h"

#include "core/countries.h"
#include "core/l10n.h"
#include "ui/kit/accessibility.h"
#include "ui/kit/flag.h"
#include "ui/kit/icon.h"
#include "ui/kit/links.h"

#include <QPainter>

#include <cmath>

namespace {
// Icon box side and the gap after it. sizeHint adds kChipIcon + kChipGap = 20 to the width, and
// paintContent shifts the label right by the same 20, so the two must change together.
constexpr int kChipIcon = 14;
constexpr int kChipGap = 6;
} // namespace

QorChip::QorChip(const QString &label, std::function<void()> onTap, ChipOpts opts, QWidget *parent)
    : Pressable(parent), m_label(label), m_opts(std::move(opts))
{
    setRadius(10);
    setSemanticLabel(label);
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    setOnTap(std::move(onTap));
}

void QorChip::setLabel(const QString &label)
{
    m_label = label;
    setSemanticLabel(label);
    updateGeometry();
    update();
}

void QorChip::setSelected(bool selected)
{
    m_opts.selected = selected;
    update();
}

TextStyle QorChip::labelStyle() const
{
    return m_opts.mono ? mono(QColor(), m_opts.fontSize, {.height = 1.33, .w = 500})
                       : sans(m_opts.fontSize, {.height = 1.33, .w = 500});
}

QSize QorChip::sizeHint() const
{
    const TextStyle style = labelStyle();
    // Example with the default padding of 12 on each side, a label 40 wide and an icon: 24 + 40 +
    // 20 = 84.
    qreal w = m_opts.padding.left() + m_opts.padding.right() + textWidth(m_label, style);
    if (!m_opts.icon.isEmpty())
        w += kChipIcon + kChipGap;
    // Height is the padding plus the taller of the text line and the icon. With padding 6 + 6 and
    // a line height of 17.3, h = 29.3, which ceil turns into 30.
    const qreal h = m_opts.padding.top() + m_opts.padding.bottom()
                    + qMax<qreal>(style.lineHeight(), m_opts.icon.isEmpty() ? 0 : kChipIcon);
    return QSize(int(std::ceil(w)), int(std::ceil(h)));
}

QSize QorChip::minimumSizeHint() const
{
    const QSize full = sizeHint();
    const TextStyle style = labelStyle();
    // The minimum width gives up however much wider the label is than "ab…". A label narrower than
    // that gives a shrink of 0, so the minimum equals the full hint.
    const int shrink = int(qMax<qreal>(0, textWidth(m_label, style) - textWidth(QStringLiteral("ab…"), style)));
    return QSize(full.width() - shrink, full.height());
}

// Sketch: [ icon label ] radius 8, brand blue when selected, chip fill otherwise.
void QorChip::paintContent(QPainter &p)
{
    const QorColors &col = c(this);
    const QColor blue = QorFixed::brandBlue();
    QColor fill, border, ink;
    if (m_opts.selected) {
        fill = blue;
        border = blue;
        ink = Qt::white;
    } else {
        // Hover styling applies only while the chip is interactive, so a chip without a tap never
        // changes on hover. A selected chip ignores hover altogether.
        const bool hot = hovered() && isInteractive();
        fill = col.chipFill;
        border = hot ? col.borderStrong : col.border;
        ink = hot ? col.ink : col.chipInk;
    }
    // Insetting by half a pixel puts the 1-pixel pen on pixel centres. The radius 7.5 is 8 minus
    // that half pixel.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(border, 1));
    p.setBrush(fill);
    p.drawRoundedRect(r, 7.5, 7.5);

    // The content box is the rect minus the padding. The icon is centred vertically in it, and the
    // label then starts kChipIcon + kChipGap further right.
    QRectF inner = QRectF(rect()).marginsRemoved(QMarginsF(m_opts.padding));
    if (!m_opts.icon.isEmpty()) {
        paintIcon(p, QRectF(inner.left(), inner.center().y() - kChipIcon / 2.0, kChipIcon, kChipIcon),
                  m_opts.icon, kChipIcon, ink);
        inner.setLeft(inner.left() + kChipIcon + kChipGap);
    }
    paintLine(p, inner.adjusted(0, 0, 1, 0), m_label, labelStyle(), ink);
}

TagChip::TagChip(const QString &tag, std::function<void(const QString &)> onTap, QWidget *parent)
    : QorChip(tag,
              onTap ? std::function<void()>([onTap, tag] { onTap(tag); }) : std::function<void()>(),
              ChipOpts{.mono = true, .fontSize = 11.5, .padding = QMargins(8, 2, 8, 2)}, parent)
{
}

// ---------------------------------------------------------------------------------------------

namespace {
TextStyle badgeStyle()
{
    return mono(QColor(), 11, {.height = 1.45, .ls = 0.275, .w = 500});
}
} // namespace

QorBadge::QorBadge(const QString &text, bool ok, bool warn, QWidget *parent)
    : QWidget(parent), m_text(text), m_ok(ok), m_warn(warn)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Mouse events pass through the badge to the widget beneath it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    kitAccessible(this, KitRole::text, text);
}

void QorBadge::setText(const QString &text)
{
    m_text = text;
    kitAccessible(this, KitRole::text, text);
    updateGeometry();
    update();
}

void QorBadge::setTone(bool ok, bool warn)
{
    m_ok = ok;
    m_warn = warn;
    update();
}

QSize QorBadge::sizeHint() const
{
    const TextStyle style = badgeStyle();
    // Measures the upper-cased text, which is the form paintEvent draws. The 16 is 8 pixels on
    // each side, and the 4 is 2 above and 2 below.
    return QSize(int(std::ceil(textWidth(m_text.toUpper(), style) + 16)),
                 int(std::ceil(style.lineHeight() + 4)));
}

void QorBadge::paintEvent(QPaintEvent *)
{
    const QorColors &col = c(this);
    QColor fill, border, ink;
    // Warn is checked first, so a badge with both flags set shows the amber tone.
    if (m_warn) {
        fill = withAlpha(QorFixed::warning(), 0.12);
        border = withAlpha(QorFixed::warning(), 0.40);
        ink = col.warnInk;
    } else if (m_ok) {
        fill = withAlpha(QorFixed::success(), 0.10);
        border = withAlpha(QorFixed::success(), 0.30);
        ink = col.okInk;
    } else {
        fill = col.surfaceAlt;
        border = col.border;
        ink = col.muted;
    }
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(border, 1));
    p.setBrush(fill);
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 7.5, 7.5);
    paintLine(p, QRectF(rect()).adjusted(8, 2, -7, -2), m_text.toUpper(), badgeStyle(), ink);
}

// ---------------------------------------------------------------------------------------------

namespace {
constexpr int kFlagH = 12;
constexpr QMargins kCountryPad(8, 4, 8, 4);

TextStyle countryStyle()
{
    return sans(12, {.w = 500});
}
} // namespace

CountryChip::CountryChip(const QString &country, bool link, QWidget *parent)
    : Pressable(parent), m_country(country)
{
    setRadius(8);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    const std::optional<Country> known = findCountry(country);
    // countryName supplies text for any value. A country that findCountry recognises then replaces
    // it with its localized name and provides the ISO code for the flag.
    m_text = countryName(country);
    if (known) {
        m_code = known->code;
        m_text = known->name();
    }
    // A route and a tap handler exist only when link is requested and the country is known.
    // Anything else becomes inert text, and route() stays empty.
    if (link && known) {
        m_route = QStringLiteral("/espaces/") + known->slug;
        setSemanticLabel(known->name());
        setOnTap([route = m_route] { openRoute(route); });
    } else {
        setInertRole(KitRole::text);
        setAccessibleName(m_text);
    }
}

// Used by CountryAll. No country value or code is stored, and m_all is set, so sizing and painting
// take the globe branch.
CountryChip::CountryChip(QWidget *parent, const QString &text)
    : Pressable(parent), m_text(text), m_all(true)
{
    setRadius(8);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setInertRole(KitRole::text);
    setAccessibleName(text);
}

QSize CountryChip::sizeHint() const
{
    // Example with text 50 wide: with a flag, 8 + 8 + 50 + 18 + 6 = 90; with the globe instead, 8
    // + 8 + 50 + 12 + 6 = 84; with neither, 66.
    qreal w = kCountryPad.left() + kCountryPad.right() + textWidth(m_text, countryStyle());
    // A flag is 1.5 × its height wide; the globe of CountryAll is square.
    if (!m_code.isEmpty())
        w += kFlagH * 1.5 + 6;
    else if (m_all)
        w += kFlagH + 6;
    const qreal h = kCountryPad.top() + kCountryPad.bottom()
                    + qMax<qreal>(kFlagH, countryStyle().lineHeight());
    return QSize(int(std::ceil(w)), int(std::ceil(h)));
}

// Sketch: [ ▦ Sénégal ] a small rounded box, flag (or globe) then the name.
void CountryChip::paintContent(QPainter &p)
{
    const QorColors &col = c(this);
    p.setPen(QPen(col.border, 1));
    p.setBrush(col.surfaceAlt);
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 7.5, 7.5);
    QRectF inner = QRectF(rect()).marginsRemoved(QMarginsF(kCountryPad));
    const qreal cy = inner.center().y();
    if (!m_code.isEmpty()) {
        // The flag takes an 18 × 12 box centred on the content's vertical middle. The name then
        // starts 24 pixels further right, which matches sizeHint.
        paintFlag(p, QRectF(inner.left(), cy - kFlagH / 2.0, kFlagH * 1.5, kFlagH), m_code);
        inner.setLeft(inner.left() + kFlagH * 1.5 + 6);
    } else if (m_all) {
        paintIcon(p, QRectF(inner.left(), cy - kFlagH / 2.0, kFlagH, kFlagH),
                  QStringLiteral("globe"), kFlagH, col.brandInk);
        inner.setLeft(inner.left() + kFlagH + 6);
    }
    paintLine(p, inner.adjusted(0, 0, 1, 0), m_text, countryStyle(), col.muted);
}

CountryAll::CountryAll(QWidget *parent) : CountryChip(parent, t(QStringLiteral("ctry.all"))) {}
