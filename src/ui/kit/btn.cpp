/*
 * Paints the kit's buttons. Btn keeps two tweens: m_hover eases 0 to 1 while hovered or pressed
 * and drives the colours lookFor returns, while m_press eases the scale between 1 and 0.97 and
 * also feeds the shadow. Every option setter goes through relayout, which resets the size policy,
 * geometry, paint and shadow. Being busy adds a spinner, makes isInteractive false, and
 * syncTicking keeps frame ticks running only while busy, visible and with motion enabled. IconBtn
 * is a fixed square that paints a hover background and an icon.
 */
#include "ui/kit/btn.h"

#include "ui/kit/icon.h"
#include "ui/kit/layout.h"
#include "ui/kit/shadow.h"
#include "ui/kit/spinner.h"
#include "ui/motion.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace {
// kIcon and kGap are used both by sizeFor and by paintContent, so widths measured and painted
// agree.
constexpr qreal kRadius = 10;
constexpr int kIcon = 16;
constexpr int kGap = 8;
const QColor kTealStop(0x28, 0x82, 0x81);

struct Look
{
    QBrush fill;
    QColor border; // invalid: none
    QColor ink;
};

// `h` is the hover progress from m_hover, 0 at rest and 1 when hot. The primary fill runs left to
// right, its end stop leaning toward the teal stop by 0.25 in the dark theme and 0.30 in the light
// one.
Look lookFor(BtnKind kind, const QorColors &col, qreal h, const QRectF &r)
{
    const QColor white(Qt::white);
    switch (kind) {
    case BtnKind::primary: {
        const QColor restEnd = mix(col.primary, kTealStop, col.dark ? 0.25 : 0.30);
        QLinearGradient g(r.topLeft(), r.topRight());
        g.setColorAt(0, mix(col.primary, col.primaryHover, h));
        g.setColorAt(1, mix(restEnd, col.primaryHover, h));
        return {QBrush(g), QColor(), white};
    }
    // Secondary and outline buttons share one look.
    case BtnKind::secondary:
    case BtnKind::outline:
        return {QBrush(mix(col.surface, col.surfaceAlt, h)), col.borderStrong, col.ink};
    case BtnKind::ghost:
        return {QBrush(mix(withAlpha(col.surfaceAlt, 0), col.surfaceAlt, h)), QColor(),
                mix(col.muted, col.ink, h)};
    case BtnKind::soft:
        if (col.dark)
            return {QBrush(mix(withAlpha(QColor(0x0F, 0x35, 0x49), 0.6),
                               withAlpha(QColor(0x13, 0x46, 0x60), 0.7), h)),
                    QColor(), QColor(0xD6, 0xE8, 0xF2)};
        return {QBrush(mix(QColor(0xEA, 0xF3, 0xF8), QColor(0xD6, 0xE8, 0xF2), h)), QColor(),
                QColor(0x19, 0x59, 0x7E)};
    }
    // Reached only for a value outside the enum: an empty look.
    return {};
}
} // namespace

Btn::Btn(const QString &label, std::function<void()> onTap, BtnOpts opts, QWidget *parent)
    : Pressable(parent), m_label(label), m_opts(std::move(opts))
{
    m_hover = new Tween(this, [this] { update(); });
    // The press tween starts at 1.0, the rest scale, and refreshes the shadow on every step
    // because the shadow's scale follows it.
    m_press = new Tween(this, [this] {
        update();
        if (m_shadow)
            m_shadow->refresh();
    }, 1.0);
    setRadius(kRadius);
    setSink(true);
    setSemanticLabel(label);
    m_shadow = new ShadowCaster(this, [this] {
        ShadowSpec spec;
        spec.radius = kRadius;
        // Only a primary button in the light theme casts a shadow; other buttons get a spec with
        // no shadows.
        if (m_opts.kind != BtnKind::primary || c(this).dark)
            return spec;
        const bool hot = m_hover->value() > 0.5;
        const QColor blue = QorFixed::brandBlue();
        spec.shadows = {{withAlpha(blue, hot ? 0.32 : 0.20), QPointF(0, 3), hot ? 14.0 : 8.0}};
        spec.opacity = isInteractive() ? 1.0 : 0.5;
        spec.scale = m_press->value();
        // The shadow is punched out whenever it is faded or scaled, i.e. while the button is
        // unusable or not at rest.
        spec.punchOut = spec.opacity < 1.0 || spec.scale != 1.0;
        return spec;
    });
    // A breakpoint change can move minHeight between 40 and 44, so the button relays out.
    onBreakpoint(this, [this] { relayout(); });
    relayout();
    setOnTap(std::move(onTap));
}

bool Btn::isInteractive() const
{
    // Busy makes the button unusable even when it has an onTap.
    return Pressable::isInteractive() && !m_opts.busy;
}

void Btn::relayout()
{
    setSizePolicy(m_opts.expand ? QSizePolicy::Expanding : QSizePolicy::Maximum,
                  QSizePolicy::Fixed);
    updateGeometry();
    update();
    m_shadow->refresh();
}

void Btn::setLabel(const QString &label)
{
    m_label = label;
    setSemanticLabel(label);
    relayout();
}

void Btn::setIcon(const QString &icon)
{
    m_opts.icon = icon;
    relayout();
}

void Btn::setTrailing(const QString &icon)
{
    m_opts.trailing = icon;
    relayout();
}

void Btn::setKind(BtnKind kind)
{
    m_opts.kind = kind;
    relayout();
}

void Btn::setSize(BtnSize size)
{
    m_opts.size = size;
    relayout();
}

void Btn::setExpand(bool expand)
{
    m_opts.expand = expand;
    relayout();
}

void Btn::setBusy(bool busy)
{
    // Returning early skips refreshing interactivity, ticking and layout when nothing changes.
    if (busy == m_opts.busy)
        return;
    m_opts.busy = busy;
    refreshInteractive();
    syncTicking();
    relayout();
}

int Btn::minHeight() const
{
    // Heights: 36 for sm; md is 40 where isMd holds and 44 otherwise.
    if (m_opts.size == BtnSize::sm)
        return 36;
    return isMd(this) ? 40 : 44;
}

qreal Btn::padding() const
{
    return m_opts.size == BtnSize::sm ? 12 : 16;
}

TextStyle Btn::labelStyle() const
{
    return sans(m_opts.size == BtnSize::sm ? 13 : 14, {.height = 1.25, .w = 600});
}

qreal Btn::scale() const
{
    return m_press->value();
}

QSize Btn::sizeFor(qreal labelWidth) const
{
    // Example: md padding 16, a 60-pixel label and a leading icon give 32 + 60 + 24 = 116; a
    // trailing icon adds another 24 for 140. With a 17.5-pixel line height the text needs
    // ceil(33.5) = 34, so the 44 minimum wins.
    qreal w = 2 * padding() + labelWidth;
    if (m_opts.busy || !m_opts.icon.isEmpty())
        w += kIcon + kGap;
    if (!m_opts.trailing.isEmpty())
        w += kGap + kIcon;
    const int h = qMax(minHeight(), int(std::ceil(labelStyle().lineHeight() + 16)));
    return QSize(int(std::ceil(w)), h);
}

QSize Btn::sizeHint() const
{
    return sizeFor(textWidth(m_label, labelStyle()));
}

QSize Btn::minimumSizeHint() const
{
    // The label may shrink to a couple of letters and an ellipsis.
    const TextStyle style = labelStyle();
    // Taking the smaller width keeps a label shorter than "Ab…" from getting a larger minimum than
    // its preferred size.
    return sizeFor(qMin(textWidth(m_label, style), textWidth(QStringLiteral("Ab…"), style)));
}

void Btn::onStateChanged()
{
    // Pressed also counts as hot, so the colours stay hovered during a press without hover.
    const bool hot = hovered() || pressed();
    m_hover->to(hot ? 1 : 0, dur(this));
    // In lite state the target stays 1.0 and with motion off or lite the duration is 0, so the
    // scale never animates.
    const qreal target = pressed() && !Motion::lite() ? 0.97 : 1.0;
    m_press->to(target, Motion::enabled() && !Motion::lite() ? Motion::scaled(90) : 0);
    m_shadow->refresh();
    update();
}

void Btn::showEvent(QShowEvent *event)
{
    Pressable::showEvent(event);
    syncTicking();
}

void Btn::hideEvent(QHideEvent *event)
{
    Pressable::hideEvent(event);
    // Frames are stopped unconditionally and m_ticking reset, so the syncTicking on the next show
    // starts them again.
    Motion::frames(this, false);
    m_ticking = false;
}

void Btn::syncTicking()
{
    const bool tick = m_opts.busy && isVisible() && Motion::enabled();
    // m_ticking mirrors the last request, so frames() is called only on a change.
    if (tick != m_ticking)
        Motion::frames(this, tick);
    m_ticking = tick;
}

// Sketch: ( [◌|icon] Label [→] ) a radius-10 pill-ish box, fill or gradient by kind, content
// centred; the whole scaled about the centre while pressed, at half opacity when unusable.
void Btn::paintContent(QPainter &p)
{
    const QorColors &col = c(this);
    const QRectF r = rect();
    // Opacity is set before anything is drawn so the fill, icons and label all fade together.
    if (!isInteractive())
        p.setOpacity(0.5);
    const qreal s = m_press->value();
    // Scaling about the centre: move the origin to the centre, scale, then move back.
    if (s != 1.0) {
        p.translate(r.center());
        p.scale(s, s);
        p.translate(-r.center());
    }
    const Look look = lookFor(m_opts.kind, col, m_hover->value(), r);
    p.setPen(Qt::NoPen);
    p.setBrush(look.fill);
    p.drawRoundedRect(r, kRadius, kRadius);
    // An invalid border colour means no border; the half-pixel inset keeps the 1-pixel pen on
    // whole pixels.
    if (look.border.isValid()) {
        p.setPen(QPen(look.border, 1));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), kRadius - 0.5, kRadius - 0.5);
    }

    const TextStyle style = labelStyle();
    const bool lead = m_opts.busy || !m_opts.icon.isEmpty();
    const bool trail = !m_opts.trailing.isEmpty();
    const qreal extras = (lead ? kIcon + kGap : 0) + (trail ? kGap + kIcon : 0);
    // Room never drops below 0, and the label is clipped to it.
    const qreal room = qMax<qreal>(0, r.width() - 2 * padding() - extras);
    const qreal labelW = qMin(room, textWidth(m_label, style));
    const qreal contentW = labelW + extras;
    // Content is centred but never starts inside the padding: 200 wide with 100 of content starts
    // at 50; content wider than the room starts at the padding.
    qreal x = r.left() + qMax(padding(), (r.width() - contentW) / 2);
    const qreal cy = r.center().y();
    if (lead) {
        const QRectF box(x, cy - kIcon / 2.0, kIcon, kIcon);
        // The spinner gets the current time only while frames tick, and -1 otherwise.
        if (m_opts.busy)
            paintSpinner(p, box, look.ink, m_ticking ? Motion::nowMs() : -1);
        else
            paintIcon(p, box, m_opts.icon, kIcon, look.ink);
        x += kIcon + kGap;
    }
    paintLine(p, QRectF(x, r.top(), labelW + 1, r.height()), m_label, style, look.ink);
    x += labelW;
    if (trail)
        paintIcon(p, QRectF(x + kGap, cy - kIcon / 2.0, kIcon, kIcon), m_opts.trailing, kIcon,
                  look.ink);
}

// ---------------------------------------------------------------------------------------------

IconBtn::IconBtn(const QString &icon, const QString &tooltip, std::function<void()> onTap,
                 IconBtnOpts opts, QWidget *parent)
    : Pressable(parent), m_icon(icon), m_opts(opts)
{
    // A fixed square of `box` pixels with the kit's radius of 10.
    setRadius(10);
    setFixedSize(opts.box, opts.box);
    setTip(tooltip);
    setOnTap(std::move(onTap));
}

void IconBtn::setIcon(const QString &icon)
{
    m_icon = icon;
    update();
}

void IconBtn::setColor(ColorSpec color)
{
    m_opts.color = color;
    update();
}

void IconBtn::setTip(const QString &tooltip)
{
    // One text serves as both tooltip and accessible name.
    setTooltip(tooltip);
    setSemanticLabel(tooltip);
}

void IconBtn::paintContent(QPainter &p)
{
    const QorColors &col = c(this);
    if (hovered()) {
        p.setPen(Qt::NoPen);
        p.setBrush(col.surfaceAlt);
        p.drawRoundedRect(QRectF(rect()), 10, 10);
    }
    // Hover overrides the configured colour with ink; at rest the colour falls back to muted.
    const QColor ink = hovered() ? col.ink : m_opts.color.resolve(this, col.muted);
    paintIcon(p, rect(), m_icon, m_opts.size, ink);
}
