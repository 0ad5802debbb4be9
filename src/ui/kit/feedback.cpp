/*
 * Builds three feedback widgets. Notice lays out an icon column beside a text label; restyle gives
 * both one ink and sets the icon name and alert from m_ok, while paintEvent draws the tinted frame
 * from a fixed base colour. EmptyState stacks an emblem, a title, optional text and an optional
 * button in one column over a dashed panel. PendingHint follows Net::pending and rewrites its
 * count text on each change.
 */
#include "ui/kit/feedback.h"

#include "core/l10n.h"
#include "data/net.h"
#include "ui/kit/accessibility.h"
#include "ui/kit/btn.h"
#include "ui/kit/icon.h"
#include "ui/kit/layout.h"
#include "ui/kit/text.h"
#include "ui/motion.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace {
const QColor kErrorRed(0xDC, 0x26, 0x26);
} // namespace

Notice::Notice(const QString &text, bool ok, QWidget *parent) : QWidget(parent), m_ok(ok)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(12, 8, 12, 8);
    row->setSpacing(8);
    auto *iconColumn = new QVBoxLayout;
    iconColumn->setContentsMargins(0, 2, 0, 0); // the icon sits 2 pixels down
    m_icon = new Ico(QString(), 16);
    iconColumn->addWidget(m_icon);
    // The stretch below the icon keeps it at the top when the text wraps onto several lines.
    iconColumn->addStretch();
    row->addLayout(iconColumn);
    m_text = new Txt(text, sans(14, {.height = 1.4}));
    row->addWidget(m_text, 1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // restyle runs last because it reads m_icon and m_text, which must already exist.
    restyle();
}

void Notice::setText(const QString &text)
{
    // Only the text changes here; the tone stays whatever setOk last chose.
    m_text->setText(text);
    kitAccessible(this, KitRole::alert, text);
}

QString Notice::text() const
{
    return m_text->text();
}

void Notice::setOk(bool ok)
{
    m_ok = ok;
    restyle();
}

void Notice::restyle()
{
    m_icon->setName(m_ok ? QStringLiteral("circle-check") : QStringLiteral("circle-alert"));
    // The error text is a fixed red per theme: pale on dark, deep on light.
    const ColorSpec ink = m_ok ? ColorSpec(&QorColors::okInk)
                               : ColorSpec::themed(QColor(0x99, 0x1B, 0x1B), QColor(0xFC, 0xA5, 0xA5));
    m_icon->setColor(ink);
    m_text->setColor(ink);
    kitAccessible(this, KitRole::alert, m_text->text());
    update();
}

// Sketch: ╭ ⚠ Message text… ╮ tinted box with a stronger tinted hairline.
void Notice::paintEvent(QPaintEvent *)
{
    // Unlike the text ink, the tint does not follow the theme. The same base colour is used at 40
    // % for the border and 10 % for the fill.
    const QColor base = m_ok ? QorFixed::success() : kErrorRed;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(withAlpha(base, 0.40), 1));
    p.setBrush(withAlpha(base, 0.10));
    // 9.5 is the radius 10 less the half-pixel inset that keeps the 1-pixel border crisp.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 9.5, 9.5);
}

// ---------------------------------------------------------------------------------------------

EmptyState::EmptyState(const QString &title, const QString &text, const QString &actionLabel,
                       std::function<void()> onAction, QWidget *parent)
    : QWidget(parent)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 40, 24, 40);
    column->setSpacing(0);
    column->addWidget(new DiamondMark(40, &QorColors::borderStrong), 0, Qt::AlignLeft);
    column->addSpacing(12);
    column->addWidget(new Txt(title, display(QColor(), 16, {.height = 1.5, .w = 600})));
    // The spacing is added together with the text, so a missing text leaves no gap under the
    // title.
    if (!text.isEmpty()) {
        column->addSpacing(4);
        auto *body = new Txt(text, sans(14, {.height = 1.45}), &QorColors::muted);
        body->setMaximumWidth(384);
        column->addWidget(body);
    }
    // The button needs both a label and a callback; otherwise m_action stays null.
    if (!actionLabel.isEmpty() && onAction) {
        column->addSpacing(16);
        m_action = new Btn(actionLabel, std::move(onAction));
        column->addWidget(m_action, 0, Qt::AlignLeft);
    }
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    kitAccessible(this, KitRole::group, QString());
}

// Sketch: ┌╌╌╌╌╌╌╌╌┐ surface panel, dashed strong-border outline, content at the start.
void EmptyState::paintEvent(QPaintEvent *)
{
    const QorColors &col = c(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(col.surface);
    p.drawRoundedRect(QRectF(rect()), 14, 14);
    Motif::paintDashFrame(p, rect(), col.borderStrong);
}

// ---------------------------------------------------------------------------------------------

PendingHint::PendingHint(QWidget *parent) : QWidget(parent)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 12, 0, 0);
    m_text = new Txt(QString(), sans(12), &QorColors::faint);
    column->addWidget(m_text);
    Net::pending.listen(this, [this] { refresh(); });
    refresh();
}

QString PendingHint::text() const
{
    // While the count is 0 or less this returns an empty string, even though the label still holds
    // a "0 …" string.
    return Net::pending.get() > 0 ? m_text->text() : QString();
}

void PendingHint::refresh()
{
    const int n = Net::pending.get();
    m_text->setText(QString::number(n) + QLatin1Char(' ') + t(QStringLiteral("sync.pending")));
    // Collapsed is set from n <= 0 on every refresh, so the state follows each change of the
    // count.
    setCollapsed(this, n <= 0);
}
